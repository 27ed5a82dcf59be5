/*
 * Runs console output byte by byte through a small state machine and turns it into changes of text
 * memory, the cursor or the mode. The state, a pending lead byte and the parameters are members,
 * so an escape sequence or double-byte character may arrive spread over several calls. A finished
 * ESC[ sequence goes to run_escape, which applies the collected parameters. Cursor limits and
 * scrolling follow rows(), which changes with lines and fkey_line_shown. Input runs separately:
 * keystrokes become bytes, with the rest of a key definition kept in pending_ between reads.
 */
#include "machine/console.h"

#include <algorithm>
#include <cstddef>

#include "machine/machine.h"
#include "machine/shift_jis.h"

namespace pc98 {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr int kCols = TextMemory::kCols;

// ANSI colour numbers (bit 0 red, bit 1 green, bit 2 blue) as PC-9801 attribute colour bits.
constexpr uint8_t colour_bits(int ansi) {
  // ANSI 3 (binary 011) gives kRed | kGreen, which is yellow.
  return static_cast<uint8_t>(((ansi & 1) ? TextMemory::kRed : 0) |
                              ((ansi & 2) ? TextMemory::kGreen : 0) |
                              ((ansi & 4) ? TextMemory::kBlue : 0));
}

}  // namespace

void Console::power_on(Machine& m) {
  lines = std::clamp(m.config().text_lines, 1, TextMemory::kRows);
  fkey_line_shown = m.config().fkey_line;
  cursor_visible = true;
  attribute = kDefaultAttribute;
  state_ = State::text;
  lead_ = 0;
  saved_x_ = saved_y_ = 0;
  // Comes last: the function-key line it draws is placed by lines and fkey_line_shown.
  clear_screen(m);
}

void Console::put(Machine& m, std::string_view bytes) {
  for (char c : bytes) put(m, static_cast<uint8_t>(c));
}

void Console::put(Machine& m, uint8_t byte) {
  switch (state_) {
    case State::text:
      break;
    case State::escape:
      state_ = State::text;
      switch (byte) {
        case '[':
          state_ = State::csi;
          private_ = false;
          // -1 marks a parameter without digits, so param() can tell an omitted one from an
          // explicit 0.
          params_.fill(-1);
          nparams_ = 0;
          break;
        case '*':
          clear_screen(m);
          break;
        case '=':
          state_ = State::locate_row;
          break;
        case 'D':
          line_feed(m);
          break;
        case 'E':
          cursor_x = 0;
          line_feed(m);
          break;
        case 'M':
          cursor_y = std::max(cursor_y - 1, 0);
          break;
        default:
          break;  // unknown: swallowed
      }
      return;
    case State::csi:
      if (byte == '>' && nparams_ == 0 && params_[0] < 0) {
        private_ = true;
      } else if (byte >= '0' && byte <= '9') {
        // While digits arrive nparams_ is the index of the current parameter; the final byte turns
        // it into a count. For ESC[31;7m it goes 0, 1, then 2.
        int& p = params_[static_cast<std::size_t>(nparams_)];
        // Starts from 0 when the slot still holds -1; the cap keeps a long run of digits from
        // overflowing the int.
        p = std::min(std::max(p, 0) * 10 + (byte - '0'), 9999);
      } else if (byte == ';') {
        // The index stops at the last slot, so extra separators cannot run past params_.
        if (nparams_ + 1 < static_cast<int>(params_.size())) ++nparams_;
      } else if (byte >= 0x40 && byte <= 0x7E) {
        ++nparams_;
        state_ = State::text;
        run_escape(m, byte);
      } else if (byte < 0x20) {
        // The state must change before the recursive call, or put would land in this branch again
        // without end.
        state_ = State::text;  // a control code breaks the sequence off and acts as usual
        put(m, byte);
      }
      return;
    case State::locate_row:
      // May go negative for bytes below 20h; set_cursor clamps it once the column is known.
      locate_row_ = byte - 0x20;
      state_ = State::locate_col;
      return;
    case State::locate_col:
      state_ = State::text;
      set_cursor(byte - 0x20, locate_row_);
      return;
  }

  // Tested before ESC and the control codes: whatever follows a lead byte is its second half.
  if (lead_ != 0) {
    const uint16_t jis = sjis_to_jis(lead_, byte);
    lead_ = 0;
    // The left cell holds the JIS high byte less 20h, the right cell the same with bit 7 set:
    // 82A8h is JIS 242Ah, stored as 04h 2Ah and 84h 2Ah.
    const auto left = static_cast<uint8_t>((jis >> 8) - 0x20);
    const auto j2 = static_cast<uint8_t>(jis);
    if (cursor_x + 2 > kCols) {  // a double-byte character never splits across rows
      cursor_x = 0;
      line_feed(m);
    }
    put_char(m, left, j2);
    put_char(m, static_cast<uint8_t>(left | 0x80), j2);
    // The lead byte was already passed on by its own call, so only the second one is sent here.
    m.console_output(std::string_view(reinterpret_cast<const char*>(&byte), 1));
    return;
  }

  if (byte == kEsc) {
    state_ = State::escape;
    return;
  }
  switch (byte) {
    case '\r':
      cursor_x = 0;
      break;
    case '\n':
      line_feed(m);
      break;
    case 0x08:
      if (cursor_x > 0) --cursor_x;
      break;
    case '\t':
      // Moves to the next multiple of 8, even from a tab stop: 3 goes to 8, 8 to 16, and 72 to 79
      // wrap.
      cursor_x = (cursor_x / 8 + 1) * 8;
      if (cursor_x >= kCols) {
        cursor_x = 0;
        line_feed(m);
      }
      break;
    case 0x07:
      break;  // the bell leaves no mark on the screen
    case 0x1A:
      clear_screen(m);
      break;
    case 0x1E:
      cursor_x = cursor_y = 0;
      break;
    default:
      if (is_sjis_lead_byte(byte)) {
        lead_ = byte;
      } else {
        put_char(m, byte, 0);
      }
      break;
  }
  m.console_output(std::string_view(reinterpret_cast<const char*>(&byte), 1));
}

// Wraps as soon as the last column is filled, so a character in the bottom right cell scrolls at
// once.
void Console::put_char(Machine& m, uint8_t b0, uint8_t b1) {
  const long cell = static_cast<long>(cursor_y) * kCols + cursor_x;
  m.tvram.put_char(cell, b0, b1);
  m.tvram.put_attr(cell, attribute);
  ++cursor_x;
  if (cursor_x >= kCols) {
    cursor_x = 0;
    line_feed(m);
  }
}

void Console::line_feed(Machine& m) {
  ++cursor_y;
  if (cursor_y >= rows()) {
    scroll_up(m);
    cursor_y = std::max(rows() - 1, 0);
  }
}

void Console::scroll_up(Machine& m) {
  // Rows below rows() are not touched, which keeps the function-key line in place. With a single
  // text line and that line shown, nothing is left to scroll.
  const int n = rows();
  if (n <= 0) return;
  m.tvram.move_cells(0, kCols, static_cast<long>(kCols) * (n - 1));
  m.tvram.blank(static_cast<long>(kCols) * (n - 1), kCols, kDefaultAttribute);
}

void Console::clear_screen(Machine& m) {
  m.tvram.blank(0, TextMemory::kCells, kDefaultAttribute);
  cursor_x = cursor_y = 0;
  // The blanking above covers all cells, the labels included, so they have to be drawn again.
  if (fkey_line_shown) redraw_fkey_line(m);
}

void Console::erase_line(Machine& m, int mode) {
  const long row_start = static_cast<long>(cursor_y) * kCols;
  switch (mode) {
    case 0:
      m.tvram.blank(row_start + cursor_x, kCols - cursor_x, kDefaultAttribute);
      break;
    case 1:
      // The cell under the cursor is erased too, hence the + 1.
      m.tvram.blank(row_start, cursor_x + 1, kDefaultAttribute);
      break;
    case 2:
      m.tvram.blank(row_start, kCols, kDefaultAttribute);
      break;
    default:
      break;
  }
}

void Console::erase_screen(Machine& m, int mode) {
  const long cursor = static_cast<long>(cursor_y) * kCols + cursor_x;
  // Ends above the function-key line, so mode 0 spares the labels. Modes 0 and 1 leave the cursor
  // where it is; mode 2 sends it home.
  const long end = static_cast<long>(rows()) * kCols;
  switch (mode) {
    case 0:
      m.tvram.blank(cursor, end - cursor, kDefaultAttribute);
      break;
    case 1:
      m.tvram.blank(0, cursor + 1, kDefaultAttribute);
      break;
    case 2:
      clear_screen(m);
      break;
    default:
      break;
  }
}

void Console::set_fkey_line(Machine& m, bool shown) {
  if (shown) {
    // Runs while fkey_line_shown is still false, so scroll_up moves all the lines. In 25-line mode
    // a cursor on row 24 ends on row 23. With the cursor higher up nothing scrolls and the labels
    // overwrite the last row.
    if (!fkey_line_shown && cursor_y >= lines - 1) {
      // The last row is about to be taken: the console text moves up out of its way.
      scroll_up(m);
      cursor_y = std::max(lines - 2, 0);
    }
    fkey_line_shown = true;
    redraw_fkey_line(m);
  } else {
    // If the line was already hidden, the last row holds console text and must not be blanked.
    if (fkey_line_shown)
      m.tvram.blank(static_cast<long>(lines - 1) * kCols, kCols, kDefaultAttribute);
    fkey_line_shown = false;
  }
}

void Console::redraw_fkey_line(Machine& m) {
  if (fkey_line_shown && lines > 0) m.fkeys.render_line(m.tvram, lines - 1);
}

void Console::set_lines(Machine& m, int n) {
  if (n < 1 || n > TextMemory::kRows || n == lines) return;
  lines = n;
  clear_screen(m);
}

void Console::set_cursor(int x, int y) {
  cursor_x = std::clamp(x, 0, kCols - 1);
  // The inner max keeps the upper bound from dropping below 0 when rows() is 0, as std::clamp
  // needs ordered bounds.
  cursor_y = std::clamp(y, 0, std::max(rows() - 1, 0));
}

int Console::param(int i, int fallback) const {
  if (i >= nparams_) return fallback;
  const int p = params_[static_cast<std::size_t>(i)];
  return p < 0 ? fallback : p;
}

void Console::run_escape(Machine& m, uint8_t final_byte) {
  if (private_) {
    if (final_byte != 'h' && final_byte != 'l') return;
    const bool set = final_byte == 'h';
    switch (param(0, 0)) {
      case 1:
        set_fkey_line(m, !set);
        break;
      case 3:
        set_lines(m, set ? 20 : 25);
        break;
      case 5:
        cursor_visible = !set;
        break;
      default:
        break;
    }
    return;
  }
  // An omitted count and an explicit 0 both move by one.
  const int n = std::max(param(0, 1), 1);
  switch (final_byte) {
    case 'H':
    case 'f':
      // Row comes first and both count from 1: ESC[5;10H sets x 9, y 4.
      set_cursor(param(1, 1) - 1, param(0, 1) - 1);
      break;
    case 'A':
      set_cursor(cursor_x, cursor_y - n);
      break;
    case 'B':
      set_cursor(cursor_x, cursor_y + n);
      break;
    case 'C':
      set_cursor(cursor_x + n, cursor_y);
      break;
    case 'D':
      set_cursor(cursor_x - n, cursor_y);
      break;
    case 'J':
      erase_screen(m, param(0, 0));
      break;
    case 'K':
      erase_line(m, param(0, 0));
      break;
    case 'm':
      select_attributes();
      break;
    case 's':
      saved_x_ = cursor_x;
      saved_y_ = cursor_y;
      break;
    case 'u':
      set_cursor(saved_x_, saved_y_);
      break;
    default:
      break;
  }
}

void Console::select_attributes() {
  // At least one pass, so a bare ESC[m reads the fallback 0 and resets the attribute.
  for (int i = 0; i < std::max(nparams_, 1); ++i) {
    const int p = param(i, 0);
    if (p == 0) {
      attribute = kDefaultAttribute;
    } else if (p == 4) {
      attribute |= TextMemory::kUnderline;
    } else if (p == 5) {
      attribute |= TextMemory::kBlink;
    } else if (p == 7) {
      attribute |= TextMemory::kReverse;
    } else if (p == 8) {
      // Later colour codes keep this bit cleared; in this function only 0 sets it again.
      attribute = static_cast<uint8_t>(attribute & ~TextMemory::kShown);
    } else if (p >= 30 && p <= 37) {
      // Keeps the low five bits and replaces the three colour bits.
      attribute = static_cast<uint8_t>((attribute & 0x1F) | colour_bits(p - 30));
    } else if (p >= 40 && p <= 47) {
      // A cell has one colour, so a background is that colour in reverse and replaces the
      // foreground: ESC[32;41m ends as reversed red.
      attribute =
          static_cast<uint8_t>((attribute & 0x1F) | colour_bits(p - 40) | TextMemory::kReverse);
    }
  }
}

}  // namespace pc98

namespace pc98 {

bool Console::key_byte_waiting(const Machine& m) const {
  return pending_at_ < pending_n_ || !m.keyboard.empty();
}

// Drains pending_ before taking a new keystroke. A key without an entry in the table returns its
// own code; a three-byte definition returns its first byte and leaves two for the next calls.
int Console::read_key_byte(Machine& m) {
  while (true) {
    if (pending_at_ < pending_n_) return pending_[static_cast<std::size_t>(pending_at_++)];
    // Rewinds the buffer so the next definition is stored from index 0.
    pending_n_ = pending_at_ = 0;
    if (m.keyboard.empty()) return -1;
    const Keyboard::Entry e = m.keyboard.pop();
    const FunctionKeys::Key* key = m.fkeys.for_scan(e.scan);
    if (key == nullptr) return e.code;
    if (key->length == 0) continue;  // an undefined key delivers nothing
    const int n = std::min<int>(key->length, static_cast<int>(key->definition.size()));
    for (int i = 1; i < n; ++i)
      pending_[static_cast<std::size_t>(pending_n_++)] =
          key->definition[static_cast<std::size_t>(i)];
    return key->definition[0];
  }
}

}  // namespace pc98
