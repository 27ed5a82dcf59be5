#pragma once
// The composed screen: what the monitor shows at this moment, 640 x 400 RGB, or as the number of
// the colour each pixel shows with the table of what the numbers mean.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc98 {

class Machine;
class Font;

struct Screen {
  static constexpr int kWidth = 640, kHeight = 400;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kWidth * kHeight);  // 0x00RRGGBB
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * kWidth + x]; }
};

// The same screen as a byte a pixel: the colour in effect there, 0-15 the graphics palette's
// entries, 16-23 the text colours (16 + the attribute's colour bits: 1 blue, 2 red, 4 green),
// and what each of them means now. A stopped display shows 16, black. A palette change changes
// the table, not the bytes: two screens are alike where their pixels mean the same colours.
struct IndexedScreen {
  static constexpr int kColours = 24;
  static constexpr uint8_t kText = 16;  // the first text colour, black
  std::vector<uint8_t> indices = std::vector<uint8_t>(Screen::kWidth * Screen::kHeight);
  std::array<uint32_t, kColours> colours{};  // 0x00RRGGBB

  uint32_t at(int x, int y) const {
    return colours[indices[static_cast<size_t>(y) * Screen::kWidth + x]];
  }
};

// A rectangle of the screen, corners inclusive; empty when x1 < x0.
struct ScreenRect {
  int x0 = Screen::kWidth, y0 = Screen::kHeight, x1 = -1, y1 = -1;

  bool empty() const { return x1 < x0; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
  // Grows to hold r too.
  void add(const ScreenRect& r);
  static ScreenRect whole_screen() {
    return ScreenRect{0, 0, Screen::kWidth - 1, Screen::kHeight - 1};
  }
  bool operator==(const ScreenRect&) const = default;
};

// The displayed graphics page through the palette, under the text layer (attributes, blink
// phase of the machine's clock, full-width characters, cursor).
void compose_screen(const Machine& machine, const Font& font, Screen& out);

class Graphics;
class Palette;
class TextMemory;
class Console;

// The devices a screen is composed from, for hosts and tests that hold them apart from a Machine.
struct ScreenSources {
  const Graphics& gfx;
  const Palette& palette;
  const TextMemory& tvram;
  const Console& console;
  uint32_t vsync;  // retraces since power-on: the blink phase
};
void compose_screen(const ScreenSources& sources, const Font& font, Screen& out);
// Only r of it (on text cells, as compose_region wants), into lines as compose_region_lines.
void compose_sources_lines(const ScreenSources& sources, const Font& font, const ScreenRect& r,
                           uint32_t* lines);

// What a screen is composed from, read out of the devices (or out of a copy of them).
struct ScreenInputs {
  bool display_on;
  const uint32_t* rgb;                   // the 16 palette indices as the monitor shows them
  std::array<const uint8_t*, 4> planes;  // B, R, G, I of the shown page
  const uint8_t* chars;                  // character cells (2 bytes a cell) of the shown rows
  const uint8_t* attrs;                  // attribute cells, laid out alike
  int lines;                             // 20 or 25
  int cursor_cell;                       // 80·row+col where the cursor shows now, or -1
  bool phase_shown;                      // blinking characters show in this phase
};
// Composes only the pixels inside r, which starts and ends on text cells (x on multiples of 8,
// y on multiples of the row height); the rest of out stays as it was.
void compose_region(const ScreenInputs& inputs, const Font& font, const ScreenRect& r, Screen& out);
// The same as colour numbers; out's table becomes the one the inputs show with, which the rest
// of out must have been composed with.
void compose_region(const ScreenInputs& inputs, const Font& font, const ScreenRect& r,
                    IndexedScreen& out);
// The same into lines of the caller's: `lines` holds the screen's lines r.y0 … r.y1, whole
// (640 pixels each, one after the other), so that a band of lines can be composed into a
// buffer small enough to stay in the caches.
void compose_region_lines(const ScreenInputs& inputs, const Font& font, const ScreenRect& r,
                          uint32_t* lines);

// The parts of those inputs that the console and the clock decide.
int shown_lines(const Console& console);
bool blink_phase_shown(uint32_t vsync);
int cursor_cell(const Console& console, int lines, bool phase_shown);

// Blinking characters and the cursor show for this many retraces, then hide for as many
// (about 0.9 Hz at 56.42 Hz), starting shown at retrace 0.
inline constexpr uint32_t kBlinkRetraces = 32;
// Text rows are 16 pixels high in 25-line mode and 20 in 20-line mode, the glyph in the top 16
// lines; the underline is the glyph's bottom line (15), the cursor inverts its two bottom lines,
// and a reversed cell is coloured over the whole row height.
inline constexpr int text_row_height(int lines) {
  return lines == 20 ? 20 : 16;
}

}  // namespace pc98
