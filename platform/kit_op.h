#pragma once
// Inside the kit: the bound machine and the trace frame of one platform operation. A kit
// operation emits its event first and then runs its body inside a KitScope, so that what it
// does on the program's behalf (nested operations, port writes, service calls) is traced one
// level deeper.
#include <cstdio>
#include <cstdlib>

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

class KitScope {
 public:
  explicit KitScope(pc98::Machine& m) : trace_(m.trace) { trace_.enter(); }
  ~KitScope() { trace_.leave(); }
  KitScope(const KitScope&) = delete;
  KitScope& operator=(const KitScope&) = delete;

 private:
  pc98::Trace& trace_;
};

// PaletteTable := the 16 default colours in the 8-bit form, PaletteTone := 100 (palette.cpp).
void load_default_palette();

}  // namespace kx98::kit
