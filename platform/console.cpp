// The kit's console operations: text and escape sequences through MS-DOS character output.
#include <string>

#include "platform/kit_op.h"
#include "platform/platform.h"

namespace {

void put_char(uint8_t c) {
  Regs r;
  r.ax = 0x0200;
  r.set_dl(c);
  int21(r);
}

void put_string(const char* s) {
  for (; *s != 0; ++s) put_char(static_cast<uint8_t>(*s));
}

// A kit operation that is nothing but a console escape sequence.
void escape_op(const char* name, const char* sequence) {
  const kx98::kit::KitOp op(name);
  put_string(sequence);
}

}  // namespace

void con_print(const char* s) {
  const kx98::kit::KitOp op("con_print", {{"s", kx98::kit::text_arg(s)}});
  if (s == nullptr) return;
  for (; *s != 0; ++s) {
    if (*s == '\n') put_char('\r');
    put_char(static_cast<uint8_t>(*s));
  }
}

void console_clear() {
  escape_op("console_clear", "\x1b[2J");
}
void fkey_line_hide() {
  escape_op("fkey_line_hide", "\x1b[>1h");
}
void fkey_line_show() {
  escape_op("fkey_line_show", "\x1b[>1l");
}
