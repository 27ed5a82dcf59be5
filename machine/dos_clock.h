#pragma once
// MS-DOS time of day (INT 21h function 2Ch), derived from the machine clock: the time set at
// power-on plus the machine time since then, so that a new second begins exactly when machine
// time reaches it (in virtual time: at the retrace whose time crosses the second boundary).
#include <cstdint>

namespace pc98 {

struct Config;

class DosClock {
 public:
  struct Time {
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
  };
  static constexpr uint32_t kSecondsPerDay = 24 * 3600;

  void power_on(const Config& config);
  // Sets the time of day at machine time now_ns (function 2Dh).
  void set(uint64_t now_ns, Time t);
  // The time of day at machine time now_ns (never earlier than the last set or power-on).
  Time at(uint64_t now_ns) const;

 private:
  uint32_t start_s_ = 12 * 3600 + 30;  // time of day at start_ns_
  uint8_t start_cs_ = 0;               // hundredths at start_ns_
  uint64_t start_ns_ = 0;
};

}  // namespace pc98
