#pragma once
// Inside the kit: the bound machine and the trace frame of one platform operation. Every kit
// operation opens a KitOp first thing: its trace event, then what it does on the program's
// behalf (nested operations, port writes, service calls) traced one level deeper.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "machine/machine.h"
#include "platform/runtime.h"

namespace kx98::kit {

// The machine the operation acts on. Calling the kit with none bound is a host bug.
inline pc98::Machine& machine() {
  pc98::Machine* m = bound_machine();
  if (m == nullptr) {
    std::fputs("kx98: a platform operation was called with no machine bound\n", stderr);
    std::abort();
  }
  return *m;
}

using TraceArgs = std::initializer_list<std::pair<std::string_view, pc98::TraceEvent::Value>>;

// A text argument as the trace shows it; no text is an empty one.
inline std::string text_arg(const char* s) {
  return s != nullptr ? s : "";
}

class KitOp {
 public:
  // The operation's event now; what follows until the frame ends is one level deeper.
  explicit KitOp(std::string_view op, TraceArgs args = {}) : m_(kit::machine()) {
    m_.trace_op(op, args);
    m_.trace.enter();
  }

  // For an operation whose event reports its result (pattern_define, key_poll): the frame
  // opens without an event, and report() closes it and emits the event, after the body.
  struct ReportsResult {};
  explicit KitOp(ReportsResult) : m_(kit::machine()) { m_.trace.enter(); }
  void report(std::string_view op, TraceArgs args) {
    close();
    m_.trace_op(op, args);
  }

  ~KitOp() { close(); }
  KitOp(const KitOp&) = delete;
  KitOp& operator=(const KitOp&) = delete;

  pc98::Machine& machine() const { return m_; }

 private:
  void close() {
    if (open_) m_.trace.leave();
    open_ = false;
  }
  pc98::Machine& m_;
  bool open_ = true;
};

// A software interrupt (18h, 21h, 67h or DCh) on the bound machine, a kit operation traced as
// "int" with its registers. The program's int18/int21 and the kit's own calls go through here.
void call_int(int number, pc98::Regs& r);

// PaletteTable := the 16 default colours in the 8-bit form, PaletteTone := 100 (palette.cpp).
void load_default_palette();

}  // namespace kx98::kit
