#pragma once
// What a terminal can show: the best way to draw a picture on it (kitty's graphics, iTerm2's
// inline images, sixel, or character cells), its colours and its cell's pixel size. Found from
// its answers to queries (the primary device attributes, which list sixel and which every
// terminal answers, so the last of the queries; kitty's graphics query; the window and cell
// sizes in pixels), from TERM, COLORTERM and TERM_PROGRAM and from chafa's database of
// terminals; each can be overridden on the command line.
#include <optional>
#include <string>
#include <string_view>

#include "frontend/terminal/fit.h"

namespace kx98 {

enum class PixelMode { kitty, iterm, sixel, symbols };
enum class Colors { truecolor, c256, c16, c2 };

// By their command-line names ("kitty", "truecolor", "256"); none for another name.
std::optional<PixelMode> pixel_mode_named(std::string_view name);
std::optional<Colors> colors_named(std::string_view name);
const char* pixel_mode_name(PixelMode mode);
const char* colors_name(Colors colors);

// What the terminal's answers to the queries said.
struct QueryReplies {
  bool answered = false;         // the device attributes came: every answer there is has come
  bool sixel = false;            // device attributes list 4
  bool kitty = false;            // kitty's query came back OK
  std::optional<CellSize> cell;  // CSI 16 t
  std::optional<std::pair<int, int>> text_area;  // CSI 14 t: width, height in pixels
  // DECRQM of sixel display mode (80): set, images go to the screen's top-left corner rather
  // than the cursor; the player resets it while it draws, and sets it again at the end.
  bool sixel_display_mode = false;
};

// The queries, as one write.
std::string capability_queries();

// Takes the answers out of bytes read from the terminal after the queries; what is left (keys
// typed meanwhile) stays in bytes for the key decoder. Answers cut off at the end stay too,
// to be completed by the next read.
void take_replies(std::string& bytes, QueryReplies& replies);

// What the environment and chafa's database say.
struct TermEnvironment {
  std::string term, colorterm, term_program;
  bool db_kitty = false, db_iterm = false, db_sixel = false, db_truecolor = false, db_256 = false;
};

struct Capabilities {
  PixelMode mode = PixelMode::symbols;
  Colors colors = Colors::c16;
  CellSize cell;
  bool cell_known = false;          // from the terminal, not assumed
  bool sixel_display_mode = false;  // as QueryReplies has it
};

// The best of what the terminal offers; cols and rows for a cell size from the text area.
Capabilities choose_capabilities(const QueryReplies& replies, const TermEnvironment& env, int cols,
                                 int rows);

}  // namespace kx98

namespace kx98 {

class Tty;

// Asks the terminal (waiting for its answers up to timeout_ms) and looks at the environment
// and chafa's database. Keys typed meanwhile are left in typed.
Capabilities detect_capabilities(Tty& tty, int timeout_ms, std::string& typed);

}  // namespace kx98
