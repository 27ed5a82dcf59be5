#pragma once
// The machine's screen drawn for a terminal by chafa: in kitty's graphics, iTerm2's inline
// images or sixel, or in character cells (block symbols: half blocks and quadrants) in the
// terminal's colours. A picture is sent whole in the graphics modes, and in character cells
// only the rows of cells that differ from those on the terminal.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/terminal/capabilities.h"
#include "frontend/terminal/fit.h"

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
  // The bytes that put pixels (640 x 400, 0x00RRGGBB) on the terminal: "" when nothing
  // changed there.
  std::string draw(const std::vector<uint32_t>& pixels);
  // What the end sends to take the pictures off (kitty keeps images of its own).
  std::string leave() const;
  const Fit& fit() const { return fit_; }

 private:
  struct Chafa;
  std::string symbols(const std::string& printed);
  std::string graphics(const std::string& printed);

  const PixelMode mode_;
  const Colors colors_;
  Fit fit_;
  CellSize cell_;
  std::unique_ptr<Chafa> chafa_;
  std::vector<uint8_t> rgba_;
  std::vector<std::string> rows_;  // on the terminal, in symbols mode
};

}  // namespace kx98
