#pragma once
// The machine trace: one event per platform operation, port write and service call, in call order.
// Off by default; when off, emitting costs one branch.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pc98 {

struct TraceEvent {
  using Value = std::variant<int64_t, std::string>;
  uint64_t t_us = 0;   // machine time since power-on
  uint32_t vsync = 0;  // vertical retraces since power-on
  int depth = 0;       // 0: called by the program; 1 and more: made by the kit on its behalf
  std::string op;      // operation name as in the platform interface, or "out" / "int"
  std::vector<std::pair<std::string, Value>> args;

  // Argument by name; nullptr when absent or not of that type.
  const int64_t* num(std::string_view name) const;
  const std::string* str(std::string_view name) const;
};

// One JSON object, no line end: {"t":..,"vsync":..,"op":"..",...args}. Strings are written as
// UTF-8 when they decode as Shift-JIS, byte-escaped otherwise; "depth" only when not 0.
std::string to_json(const TraceEvent& ev);

class Trace {
 public:
  using Sink = std::function<void(const TraceEvent&)>;
  bool on() const { return static_cast<bool>(sink_); }
  void set_sink(Sink sink) { sink_ = std::move(sink); }
  void emit(TraceEvent ev) {
    if (sink_) {
      ev.depth = depth_;
      sink_(ev);
    }
  }
  int depth() const { return depth_; }
  void enter() { ++depth_; }
  void leave() { --depth_; }

 private:
  Sink sink_;
  int depth_ = 0;
};

}  // namespace pc98
