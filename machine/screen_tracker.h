#pragma once
// The composed screen kept up to date with what a machine shows, composed again only where
// something it shows changed. It keeps a copy of what it last composed from (the shown page's
// planes, the colours of the palette, the shown text cells, the cursor cell, the line mode,
// the display switch and the blink phase) and compares against that on every update: the
// devices are written from many places (ports, BIOS calls, EMS and memory copies, pattern
// drawing), and a comparison of the sources, an eighth of the composed screen's size, cannot
// miss one of them. A write of the same value, a change of the hidden page and a blink phase
// with nothing blinking on screen change nothing. The graphics page is only compared when its
// stamp says it was written since (or another page is shown): it is the largest source.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "machine/graphics.h"
#include "machine/screen.h"
#include "machine/text_memory.h"

namespace pc98 {

class Font;
class Machine;

// A rectangle for each text row of the screen (rows text_row_height() pixels high, as many as
// the screen shows), each on text-cell boundaries; empty where nothing is.
using ScreenRows = std::array<ScreenRect, TextMemory::kRows>;

class ScreenTracker {
 public:
  explicit ScreenTracker(const Font& font) : font_(font) {}

  // Brings screen() up to what the sources show now: observe(), then compose().
  ScreenRect update(const ScreenSources& sources) {
    observe(sources);
    return compose();
  }
  ScreenRect update(const Machine& machine);

  // Takes in what the sources show now, composing nothing yet: a caller that wants only the
  // last of many screens composes once at the end. Returns where this changed the screen.
  ScreenRect observe(const ScreenSources& sources);
  ScreenRect observe(const Machine& machine);
  // Composes what was observed since the last compose, the rectangles of composed_rows().
  // Returns the rectangle around them, on text-cell boundaries, outside which no pixel
  // changed since then (the whole screen the first time); empty when nothing the screen
  // shows changed. Pixels inside may be unchanged too (a palette entry no pixel uses): the
  // caller compares there when it needs to be exact.
  ScreenRect compose() { return compose_into(screen_, ScreenRect{}); }
  // The same into a screen of the caller's, and all of `also` besides: the caller's screen
  // must show what this one last composed outside composed_rows() then. screen() is not
  // brought up to date: a caller composes into one or the other.
  ScreenRect compose_into(Screen& target, const ScreenRect& also);
  // The same as colour numbers, with the table they mean now: only where the sources changed,
  // so that new colours alone compose no numbers. The caller's screen must hold the numbers
  // this one last composed outside the rows composed, and the rectangle returned is around
  // those rows.
  ScreenRect compose_into(IndexedScreen& target, const ScreenRect& also);
  // Composes what compose() would, a text row at a time into a buffer of its own that stays
  // in the caches, and calls each with the row's rectangle and its lines (whole, 640 pixels
  // each, from the rectangle's first). screen() is not brought up to date: a caller composes
  // with this or with the others.
  ScreenRect compose_lines(
      const std::function<void(const ScreenRect&, const uint32_t* lines)>& each);

  // The screen as last composed (black before the first compose).
  const Screen& screen() const {
    if (screen_.pixels.empty())
      screen_.pixels.resize(static_cast<size_t>(Screen::kWidth) * Screen::kHeight);
    return screen_;
  }
  // What the last compose composed, text row by text row: changes that lie apart (letters
  // falling on both sides of the logo) are their own rectangles, not one around them all.
  const ScreenRows& composed_rows() const { return composed_; }
  // Counts the composes that found something changed.
  uint64_t generation() const { return generation_; }

 private:
  static constexpr int kTextBytes = TextMemory::kCells * 2;  // one plane's shown cells

  // Add where the shown page and the text differ from what was observed last to rows.
  void compare_graphics(const Graphics& gfx, int row_h, ScreenRows& rows);
  void compare_text(const ScreenSources& s, int lines, int row_h, bool phase_shown,
                    ScreenRows& rows);
  void remember_all(const ScreenSources& s);
  ScreenInputs observed_inputs() const;  // for composing
  template <typename Target>
  ScreenRect compose_pending_into(Target& target, const ScreenRect& also);

  const Font& font_;
  // Made on first use: a tracker that composes only into its callers' screens never touches
  // the pages of its own.
  mutable Screen screen_{std::vector<uint32_t>{}};
  uint64_t generation_ = 0;
  bool observed_ = false;
  ScreenRows pending_;               // observed, not yet composed
  ScreenRows numbers_pending_;       // the same for colour numbers: not what new colours change
  ScreenRows composed_;              // by the last compose
  std::vector<uint32_t> row_lines_;  // compose_lines' buffer: one text row

  // What the screen is composed from: the devices as last observed.
  int lines_ = 25;
  bool display_on_ = true;
  std::array<uint32_t, 16> rgb_{};
  Graphics::Page page_{};
  int page_shown_ = -1;      // the page page_ is a copy of
  uint64_t page_stamp_ = 0;  // and its stamp then
  std::array<uint8_t, kTextBytes> chars_{}, attrs_{};
  int cursor_cell_ = -1;
  bool phase_shown_ = true;
};

}  // namespace pc98
