#pragma once
// The machine's screen drawn for a terminal by chafa: in kitty's graphics, iTerm2's inline
// images or sixel, or in character cells (block symbols: half blocks and quadrants) in the
// terminal's colours. Only what changed is drawn again and sent (chafa drawing it as a picture
// of its own, from the pixels it covers): in character cells, in each row of cells, the cells
// from the first to the last whose pixels changed since they were drawn; in the images the
// rectangle of cells over the machine's changed rectangle, in sixel with as many rows more as
// make whole bands of 6 pixel rows (which rows of cells need not end on), or down to the
// picture's bottom.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/terminal/capabilities.h"
#include "frontend/terminal/fit.h"
#include "machine/screen.h"

namespace kx98 {

class TerminalPicture {
 public:
  TerminalPicture(PixelMode mode, Colors colors);
  ~TerminalPicture();
  TerminalPicture(const TerminalPicture&) = delete;
  TerminalPicture& operator=(const TerminalPicture&) = delete;

  // A new place and size (the start, a resize): the next picture is sent whole.
  void place(const Fit& fit, CellSize cell);
  // What the terminal should have in place of what it shows: forgets it.
  void invalidate();
  // The bytes that put pixels (640 x 400, 0x00RRGGBB) on the terminal, where they changed
  // within changed (pixels of the screen) since the last draw; all of them after place() and
  // invalidate().
  std::string draw(const std::vector<uint32_t>& pixels, const pc98::ScreenRect& changed);
  // What the end sends to take the pictures off (kitty keeps images of its own).
  std::string leave() const;
  const Fit& fit() const { return fit_; }

 private:
  struct Chafa;
  // Cells [c0, c1) x [r0, r1) of the picture.
  struct Cells {
    int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
  };
  Cells cells_over(const pc98::ScreenRect& changed);
  void to_rgba(const std::vector<uint32_t>& pixels, int x0, int y0, int x1, int y1);
  std::string draw_symbols(const std::vector<uint32_t>& pixels, const pc98::ScreenRect& changed);
  // Cells [c0, c1) of row r, unless the terminal has them so already.
  std::string draw_row(const std::vector<uint32_t>& pixels, int r, int c0, int c1);

  const PixelMode mode_;
  const Colors colors_;
  Fit fit_;
  CellSize cell_;
  std::unique_ptr<Chafa> chafa_;
  std::vector<uint8_t> rgba_;
  std::vector<uint32_t> drawn_;  // in symbols mode, the pixels the cells were last drawn from
  bool whole_ = true;            // the next draw is of the whole picture
  int kitty_parts_ = 0;          // drawn since the whole picture
  // In symbols mode, what was last sent of each row: its cells [c0, c1) as chafa printed them.
  struct Sent {
    int c0 = 0, c1 = 0;
    std::string text;
  };
  std::vector<Sent> sent_rows_;
};

}  // namespace kx98
