#pragma once
// The DOS console (CON): character output at the cursor, CR, LF, scrolling and the escape
// sequences of the PC-9801 console; and the CRT state it shares with the BIOS: cursor, line
// mode and function-key line.
#include <cstdint>

namespace pc98 {

class Machine;

class Console {
 public:
  int cursor_x = 0, cursor_y = 0;  // cell of the console cursor
  bool cursor_visible = true;
  bool fkey_line_shown = true;     // function-key line on the last text row
  int lines = 25;                  // 20 or 25 text lines
};

}  // namespace pc98
