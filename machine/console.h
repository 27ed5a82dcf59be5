#pragma once
// The DOS console (CON): character output at the cursor, CR, LF, scrolling and the escape
// sequences of the PC-9801 console; and the CRT state it shares with the BIOS: cursor, line
// mode and function-key line.
//
// The console area is the text rows above the function-key line: 25 or 20 rows, one fewer
// while the function-key line is shown on the last row. Printed text gets the console's
// attribute (E1h, white, until ESC[m changes it); every erase blanks cells with E1h.
//
// Escape sequences understood (others are swallowed): ESC[2J (and ESC[J, ESC[1J, ESC*) clear,
// ESC[K / ESC[1K / ESC[2K erase in the line, ESC[row;colH and ESC[row;colf, ESC=rc (row and
// column + 20h), ESC[nA/B/C/D, ESC[s / ESC[u, ESC[...m attributes, ESC[>1h / ESC[>1l
// function-key line hidden / shown, ESC[>3h / ESC[>3l 20 / 25 lines, ESC[>5h / ESC[>5l cursor
// hidden / shown. Control codes: CR, LF, BS, TAB, BEL (no mark), 1Ah clear, 1Eh home.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pc98 {

class Machine;

class Console {
 public:
  int cursor_x = 0, cursor_y = 0;  // cell of the console cursor
  bool cursor_visible = true;
  bool fkey_line_shown = true;  // function-key line on the last text row
  int lines = 25;               // 20 or 25 text lines

  static constexpr uint8_t kDefaultAttribute = 0xE1;
  uint8_t attribute = kDefaultAttribute;  // of printed text

  // Line mode and function-key line from the machine's profile; screen cleared, cursor home.
  void power_on(Machine& m);

  // One byte of MS-DOS character output: acts on the text screen and passes the printed bytes
  // (not those of escape sequences) on to the host through m.console_output.
  void put(Machine& m, uint8_t byte);
  void put(Machine& m, std::string_view bytes);

  // Rows the console writes and scrolls in.
  int rows() const { return lines - (fkey_line_shown ? 1 : 0); }

  // The operations behind the escape sequences, for the BIOS and the DOS extension too.
  void clear_screen(Machine& m);               // every cell blank, cursor home
  void set_fkey_line(Machine& m, bool shown);  // shows (labels drawn) or hides (row blank)
  void redraw_fkey_line(Machine& m);           // after the key table changed
  void set_lines(Machine& m, int n);           // 20 or 25; clears the screen on a change
  void set_cursor(int x, int y);               // clamped to the console area

  // Keyboard input as MS-DOS reads it: the next byte, function and editing keys replaced by
  // their definitions (a longer definition comes byte by byte, a key without one delivers
  // nothing). -1 when nothing is waiting.
  int read_key_byte(Machine& m);
  bool key_byte_waiting(const Machine& m) const;
  void drop_key_bytes() { pending_n_ = pending_at_ = 0; }  // with the keyboard flush

 private:
  void put_char(Machine& m, uint8_t b0, uint8_t b1);  // at the cursor, which moves on
  void line_feed(Machine& m);
  void scroll_up(Machine& m);
  void erase_line(Machine& m, int mode);
  void erase_screen(Machine& m, int mode);
  void run_escape(Machine& m, uint8_t final_byte);
  void select_attributes();
  int param(int i, int fallback) const;

  enum class State : uint8_t { text, escape, csi, locate_row, locate_col };
  State state_ = State::text;
  uint8_t lead_ = 0;      // first byte of a double-byte character awaiting its second
  bool private_ = false;  // ESC[> sequence
  std::array<int, 8> params_{};
  int nparams_ = 0;
  int locate_row_ = 0;
  int saved_x_ = 0, saved_y_ = 0;
  std::array<uint8_t, 16> pending_{};  // rest of a key definition DOS input still delivers
  int pending_n_ = 0, pending_at_ = 0;
};

}  // namespace pc98
