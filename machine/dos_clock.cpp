/*
 * Works out the time of day on demand from a start time and the machine time at which it held, so
 * nothing has to tick.
 */
#include "machine/dos_clock.h"

#include "machine/config.h"

namespace pc98 {

namespace {
constexpr uint64_t kNsPerCentisecond = 10'000'000;
}

void DosClock::power_on(const Config& config) {
  start_s_ =
      (static_cast<uint32_t>(config.clock_h) * 3600 + config.clock_m * 60u + config.clock_s) %
      kSecondsPerDay;
  start_cs_ = 0;
  start_ns_ = 0;
}

void DosClock::set(uint64_t now_ns, Time t) {
  start_s_ = (t.hour * 3600u + t.minute * 60u + t.second) % kSecondsPerDay;
  start_cs_ = static_cast<uint8_t>(t.hundredths % 100);
  start_ns_ = now_ns;
}

DosClock::Time DosClock::at(uint64_t now_ns) const {
  // A now_ns before the start counts as nothing elapsed; the unsigned difference would wrap.
  const uint64_t elapsed_cs = (now_ns > start_ns_ ? now_ns - start_ns_ : 0) / kNsPerCentisecond;
  // Added before the split so hundredths carry: 50 + 150 = 200 gives 2 s.
  const uint64_t cs = start_cs_ + elapsed_cs;
  const uint64_t s = (start_s_ + cs / 100) % kSecondsPerDay;
  Time t;
  t.hour = static_cast<uint8_t>(s / 3600);
  t.minute = static_cast<uint8_t>(s / 60 % 60);
  t.second = static_cast<uint8_t>(s % 60);
  t.hundredths = static_cast<uint8_t>(cs % 100);
  return t;
}

}  // namespace pc98
