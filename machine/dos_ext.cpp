// INT DCh, the PC-9801 extension of MS-DOS: the programmable key table and the console cursor.
#include "machine/dos_ext.h"

#include <algorithm>

#include "machine/machine.h"

namespace pc98 {

namespace key_table {

void encode(const FunctionKeys::Key& key, uint8_t* entry) {
  entry[0] = key.length;
  std::copy(key.definition.begin(), key.definition.end(), entry + 1);
  std::copy(key.label.begin(), key.label.end(), entry + 17);
  entry[23] = 0;
}

FunctionKeys::Key decode(const uint8_t* entry) {
  FunctionKeys::Key key;
  key.length = std::min<uint8_t>(entry[0], static_cast<uint8_t>(key.definition.size()));
  std::copy(entry + 1, entry + 17, key.definition.begin());
  std::copy(entry + 17, entry + 23, key.label.begin());
  return key;
}

}  // namespace key_table

void Machine::intdc(Regs& r) {
  catch_up();
  switch (r.cl()) {
    case key_table::kRead:
    case key_table::kWrite: {
      if (r.ptr == nullptr) return;
      int first = 1, last = FunctionKeys::kLastKey;
      if (r.ax != 0) {
        if (r.ax > FunctionKeys::kLastKey) return;
        first = last = r.ax;
      }
      if (r.cl() == key_table::kRead) {
        // DS:DX names memory the service writes; the register image carries it as const.
        auto* out = static_cast<uint8_t*>(const_cast<void*>(r.ptr));
        for (int k = first; k <= last; ++k)
          key_table::encode(fkeys.keys[static_cast<size_t>(k)],
                            out + key_table::entry_offset(k - first + 1));
      } else {
        const auto* in = static_cast<const uint8_t*>(r.ptr);
        for (int k = first; k <= last; ++k)
          fkeys.keys[static_cast<size_t>(k)] =
              key_table::decode(in + key_table::entry_offset(k - first + 1));
        // MS-DOS redraws the function-key line when new labels arrive.
        if (console.fkey_line_shown) console.redraw_fkey_line(*this);
      }
      return;
    }
    case key_table::kConsole:
      if (r.ah() == 0x03) {
        console.set_cursor(r.dl(), r.dh());
      }
      return;
    default:
      return;
  }
}

}  // namespace pc98
