/*
 * Connects the devices to port I/O and drives them all from one clock. Port accesses first catch
 * up with events that are due; moving time forward goes through advance_to, which stops at each
 * retrace to deliver keys and run the interrupt handler and listener. In real time the wall clock
 * sets the target, while in virtual time only waits and charged operations move it. Keys from
 * other threads wait in a locked list until the machine's thread hands them to the keyboard.
 */
#include "machine/machine.h"

#include <algorithm>
#include <cstddef>

namespace pc98 {

namespace {
constexpr uint16_t kPortImr = 0x02;      // master 8259A mask register (OCW1)
constexpr uint16_t kPortSystemC = 0x37;  // system port, port C bit set/reset
constexpr uint16_t kPortTimerCounter1 = 0x3FDB;
constexpr uint16_t kPortTimerMode = 0x3FDF;
constexpr uint16_t kPortTimerCounter0 = 0x3FD9;

bool is_palette_port(uint16_t port) {
  return port == Palette::kPortIndex || port == Palette::kPortGreen || port == Palette::kPortRed ||
         port == Palette::kPortBlue;
}
}  // namespace

Machine::Machine(const Config& config) : config_(config) {
  console.lines = config.text_lines;
  console.fkey_line_shown = config.fkey_line;
  console.power_on(*this);
  dos_clock.power_on(config_);
  ems.power_on(config_);
  conventional.power_on(config_);
  crt.power_on(config_);
  if (config_.clock == ClockMode::real_time) clock.anchor_wall_clock();
}

void Machine::out(uint16_t port, uint8_t value) {
  // Due retraces must run before the write takes effect, so their handlers and listener still see
  // the old register values.
  catch_up();
  if (trace.on()) trace_op("out", {{"port", int64_t{port}}, {"value", int64_t{value}}});
  if (port == kPortImr) {
    interrupts.master_mask = value;
  } else if (is_palette_port(port)) {
    // The same four ports reach different palettes, depending on the colour mode set last.
    if (gfx.analog) {
      palette.port_write(port, value);
    } else {
      palette.digital_write(port, value);
    }
  } else if (gfx.port_write(port, value)) {
    // graphics register
  } else if (port == kPortSystemC || port == kPortTimerCounter0 || port == kPortTimerCounter1 ||
             port == kPortTimerMode) {
    beeper.port_write(port, value);
  }
}

uint8_t Machine::in(uint16_t port) {
  catch_up();
  if (port == kPortImr) return interrupts.master_mask;
  if (is_palette_port(port))
    return gfx.analog ? palette.port_read(port) : palette.digital_read(port);
  return 0xFF;  // nothing answers: the bus floats high
}

// Keys come first so the handler can already find them in the buffer. The listener comes last and
// sees what the handler changed, even when the interrupt is masked and no handler ran.
void Machine::on_retrace() {
  clock.count_retrace();
  deliver_keys();
  if (interrupts.retrace_enabled()) {
    const auto& handler = interrupts.handlers[Interrupts::kRetraceVector];
    if (handler) handler();
  }
  if (retrace_listener_) retrace_listener_(*this);
}

void Machine::advance_to(uint64_t t_ns) {
  // A jump over several retraces stops at each one, so the clock reads that retrace's own time
  // while its handler runs.
  for (uint64_t next = clock.next_retrace_ns(); next <= t_ns; next = clock.next_retrace_ns()) {
    clock.advance_to(next);
    on_retrace();
  }
  clock.advance_to(t_ns);
  // A limit of 0 means no limit, and reaching the limit exactly does not throw. Retraces up to
  // t_ns have already run by then.
  if (config_.run_limit_ns != 0 && clock.now_ns() > config_.run_limit_ns) {
    throw RunLimitReached{config_.run_limit_ns};
  }
  // Picks up keys that fell due after the last retrace on the way.
  deliver_keys();
}

void Machine::wait_retrace() {
  if (config_.clock == ClockMode::real_time) {
    catch_up();
    const uint64_t next = clock.next_retrace_ns();
    clock.sleep_until(next);
    advance_to(next);
  } else {
    advance_to(clock.next_retrace_ns());
  }
}

void Machine::charge_op() {
  if (config_.clock == ClockMode::real_time) {
    catch_up();
  } else if (config_.op_cost_us != 0) {
    // Microseconds to nanoseconds: a cost of 20 advances the clock by 20,000.
    advance_to(clock.now_ns() + uint64_t{config_.op_cost_us} * 1000);
  } else if (!queued_keys_.empty() || async_pending_.load(std::memory_order_relaxed)) {
    deliver_keys();
  }
}

void Machine::catch_up() {
  if (config_.clock == ClockMode::real_time) {
    advance_to(clock.wall_now_ns());
  } else if (!queued_keys_.empty() || async_pending_.load(std::memory_order_relaxed)) {
    deliver_keys();
  }
}

void Machine::deliver_keys() {
  if (async_pending_.load(std::memory_order_acquire)) {
    std::vector<QueuedKey> pressed;
    {
      // The swap keeps the lock short. Clearing the flag under the same lock means a key pressed
      // afterwards sets it again and is not overlooked.
      std::lock_guard<std::mutex> lock(async_mutex_);
      pressed.swap(async_keys_);
      async_pending_.store(false, std::memory_order_relaxed);
    }
    for (const QueuedKey& k : pressed) keyboard.push(k.scan, k.code);
  }
  const uint64_t now = clock.now_ns();
  size_t due = 0;
  // The queue is sorted by time, so the due keys form a prefix that one erase removes. A key the
  // full keyboard refuses is removed too.
  while (due < queued_keys_.size() && queued_keys_[due].t_ns <= now) {
    keyboard.push(queued_keys_[due].scan, queued_keys_[due].code);
    ++due;
  }
  if (due != 0)
    queued_keys_.erase(queued_keys_.begin(), queued_keys_.begin() + static_cast<long>(due));
}

void Machine::queue_key_at(uint64_t t_ns, uint8_t scan, uint8_t code) {
  // upper_bound finds the place after all entries of equal time: 5 inserted into 3, 5, 8 goes just
  // before 8.
  const auto at = std::upper_bound(queued_keys_.begin(), queued_keys_.end(), t_ns,
                                   [](uint64_t t, const QueuedKey& k) { return t < k.t_ns; });
  queued_keys_.insert(at, QueuedKey{t_ns, scan, code});
}

void Machine::press_key_async(uint8_t scan, uint8_t code) {
  std::lock_guard<std::mutex> lock(async_mutex_);
  // The time 0 is a filler; deliver_keys passes these keys on without looking at it.
  async_keys_.push_back(QueuedKey{0, scan, code});
  async_pending_.store(true, std::memory_order_release);
}

void Machine::console_output(std::string_view bytes) {
  if (console_sink_) console_sink_(bytes);
}

void Machine::trace_op(std::string_view op,
                       std::initializer_list<std::pair<std::string_view, TraceEvent::Value>> args) {
  if (!trace.on()) return;
  TraceEvent ev;
  ev.t_us = now_us();
  ev.vsync = vsync_count();
  ev.op = op;
  ev.args.reserve(args.size());
  for (const auto& [key, value] : args) ev.args.emplace_back(std::string(key), value);
  trace.emit(std::move(ev));
}

}  // namespace pc98
