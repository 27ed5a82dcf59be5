/*
 * Finds which part of each text row changed by comparing the devices with copies of what they held
 * before, and composes only those rectangles again. observe() updates the copies and adds the
 * changes to two pending sets, one for RGB pixels and one for colour numbers. The compose
 * functions then draw from the copies, not from the devices, so several observations may come
 * before one compose. Composing to any kind of target empties both sets, which is why a caller has
 * to keep to one kind.
 */
#include "machine/screen_tracker.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "machine/console.h"
#include "machine/machine.h"
#include "machine/palette.h"

namespace pc98 {

namespace {

constexpr int kLineBytes = Graphics::kBytesPerLine;

// Columns and pixel bounds are both inclusive: columns 2 to 3 of row 1 at height 20 give (16, 20)
// to (31, 39).
ScreenRect cell_rect(int col0, int col1, int row, int row_h) {
  return ScreenRect{col0 * 8, row * row_h, col1 * 8 + 7, row * row_h + row_h - 1};
}

// Comparing resolved colours means that a palette write or a mode switch counts only if one of the
// sixteen results differs.
std::array<uint32_t, 16> colours_of(const Palette& palette, bool analog) {
  std::array<uint32_t, 16> rgb{};
  for (int i = 0; i < 16; ++i) rgb[static_cast<size_t>(i)] = palette.rgb(i, analog);
  return rgb;
}

// Bytes k of the words at p and q, loaded as a little-endian machine holds them: byte 0 lowest.
uint64_t differing_bytes(const uint8_t* p, const uint8_t* q) {
  uint64_t a, b;
  // memcpy loads the word without asking for an aligned address.
  std::memcpy(&a, p, 8);
  std::memcpy(&b, q, 8);
  // The swap puts the byte at the lowest address into the lowest bits, which the zero counts in
  // compare_plane rely on to tell left from right.
  if constexpr (std::endian::native == std::endian::big) {
    a = __builtin_bswap64(a);
    b = __builtin_bswap64(b);
  }
  return a ^ b;
}

// Where plane `now` differs from `was` (whose copy it then becomes), in pixels, added to the
// rectangle of each text row (row_h lines) it falls in.
void compare_plane(const Graphics::Plane& now, Graphics::Plane& was, int row_h, ScreenRows& rows) {
  // Whole words must tile a line, 80 / 8 = 10 of them, or the last load would run into the next
  // line.
  static_assert(kLineBytes % 8 == 0);
  if (std::memcmp(now.data(), was.data(), now.size()) == 0) return;
  for (int y0 = 0, row = 0; y0 < Graphics::kHeight; y0 += row_h, ++row) {
    const int y1 = std::min(Graphics::kHeight, y0 + row_h);
    const size_t from = static_cast<size_t>(y0) * kLineBytes;
    const size_t bytes = static_cast<size_t>(y1 - y0) * kLineBytes;
    if (std::memcmp(now.data() + from, was.data() + from, bytes) == 0) continue;
    // A word at a time, from each end, only as far as the row's bounds so far.
    int left = kLineBytes, right = -1;
    // The first line is searched in full, since the bounds start out crossed; later lines only
    // look for something further out than what was found.
    for (int y = y0; y < y1; ++y) {
      const uint8_t* p = now.data() + static_cast<size_t>(y) * kLineBytes;
      const uint8_t* q = was.data() + static_cast<size_t>(y) * kLineBytes;
      for (int x = 0; x < left; x += 8)
        if (const uint64_t d = differing_bytes(p + x, q + x)) {
          // Trailing zero bits divided by 8 give the first differing byte: with x = 16 and 24 zero
          // bits, byte 19.
          left = std::min(left, x + std::countr_zero(d) / 8);
          break;
        }
      // Ends by itself at the left edge: after x = 0 comes -8, and -8 + 7 is not greater than the
      // starting right of -1.
      for (int x = kLineBytes - 8; x + 7 > right; x -= 8)
        if (const uint64_t d = differing_bytes(p + x, q + x)) {
          // Leading zero bits count equal bytes from the right: with x = 72 and 16 zero bits, the
          // last differing byte is 79 - 2 = 77.
          right = std::max(right, x + 7 - std::countl_zero(d) / 8);
          break;
        }
    }
    // Copying the row makes the next comparison start from here, so one change is reported once.
    std::memcpy(was.data() + from, now.data() + from, bytes);
    rows[static_cast<size_t>(row)].add(ScreenRect{left * 8, y0, right * 8 + 7, y1 - 1});
  }
}

ScreenRect bounds_of(const ScreenRows& rows) {
  ScreenRect r;
  for (const ScreenRect& row : rows) r.add(row);
  return r;
}

ScreenSources sources_of(const Machine& machine) {
  return ScreenSources{machine.gfx, machine.palette, machine.tvram, machine.console,
                       machine.vsync_count()};
}

}  // namespace

ScreenRect ScreenTracker::update(const Machine& machine) {
  return update(sources_of(machine));
}

ScreenRect ScreenTracker::observe(const Machine& machine) {
  return observe(sources_of(machine));
}

ScreenRect ScreenTracker::observe(const ScreenSources& s) {
  const int lines = shown_lines(s.console);
  const int row_h = text_row_height(lines);
  const bool phase_shown = blink_phase_shown(s.vsync);
  const bool on = s.gfx.display_on;
  // What changes every pixel at once: taken in whole. New colours alone leave the colour
  // numbers as they are but where the sources changed too.
  const bool same_frame = observed_ && lines == lines_ && on == display_on_;
  // With the display stopped, neither colours nor graphics are compared. Switching it on makes
  // same_frame false, and remember_all() then takes in both.
  const bool new_colours = same_frame && on && colours_of(s.palette, s.gfx.analog) != rgb_;
  ScreenRows dirty{};
  if (!same_frame) {
    remember_all(s);
    observed_ = true;
    for (int row = 0; row < lines; ++row)
      dirty[static_cast<size_t>(row)] = cell_rect(0, TextMemory::kCols - 1, row, row_h);
  } else {
    if (new_colours) rgb_ = colours_of(s.palette, s.gfx.analog);
    if (on) compare_graphics(s.gfx, row_h, dirty);
    compare_text(s, lines, row_h, phase_shown, dirty);
  }
  for (size_t row = 0; row < dirty.size(); ++row) numbers_pending_[row].add(dirty[row]);
  if (!same_frame || new_colours) {
    // Replaced, not added to: after a change from 25 lines to 20, rows 20 to 24 would otherwise
    // keep rectangles of the old height.
    pending_ = ScreenRows{};
    for (int row = 0; row < lines; ++row)
      pending_[static_cast<size_t>(row)] = cell_rect(0, TextMemory::kCols - 1, row, row_h);
    return ScreenRect::whole_screen();
  }
  for (size_t row = 0; row < dirty.size(); ++row) pending_[row].add(dirty[row]);
  // Covers this observation alone; pending_ may also hold earlier ones not yet composed.
  return bounds_of(dirty);
}

ScreenRect ScreenTracker::compose_lines(
    const std::function<void(const ScreenRect&, const uint32_t* lines)>& each) {
  const ScreenRect r = bounds_of(pending_);
  // Set even when nothing is pending, so composed_rows() is then empty too.
  composed_ = std::exchange(pending_, ScreenRows{});
  numbers_pending_ = ScreenRows{};
  if (r.empty()) return r;
  const ScreenInputs inputs = observed_inputs();
  // Sized for the taller rows of 20-line mode, 640 * 20 pixels, which also holds the 16-pixel
  // rows.
  row_lines_.resize(static_cast<size_t>(Screen::kWidth) * text_row_height(20));
  for (const ScreenRect& row : composed_) {
    if (row.empty()) continue;
    compose_region_lines(inputs, font_, row, row_lines_.data());
    // The next row overwrites the buffer, so the callback has to use the lines before it returns.
    each(row, row_lines_.data());
  }
  ++generation_;
  return r;
}

ScreenRect ScreenTracker::compose_into(Screen& target, const ScreenRect& also) {
  return compose_pending_into(target, also);
}

ScreenRect ScreenTracker::compose_into(IndexedScreen& target, const ScreenRect& also) {
  return compose_pending_into(target, also);
}

template <typename Target>
ScreenRect ScreenTracker::compose_pending_into(Target& target, const ScreenRect& also) {
  constexpr bool kNumbers = std::is_same_v<Target, IndexedScreen>;
  ScreenRows& rows = kNumbers ? numbers_pending_ : pending_;
  // also, split into the text rows it crosses.
  if (!also.empty()) {
    const int row_h = text_row_height(lines_);
    // With 16-pixel rows, y from 10 to 40 becomes 10-15, 16-31 and 32-40 in rows 0 to 2. The
    // rectangle must lie on the screen, as row is the index into the array.
    for (int row = also.y0 / row_h; row <= also.y1 / row_h; ++row) {
      ScreenRect part = also;
      part.y0 = std::max(also.y0, row * row_h);
      part.y1 = std::min(also.y1, row * row_h + row_h - 1);
      rows[static_cast<size_t>(row)].add(part);
    }
  }
  const ScreenRect r = bounds_of(rows);
  const ScreenInputs inputs = observed_inputs();
  // The table of colour numbers is the one observed, whatever was composed.
  if constexpr (kNumbers) compose_region(inputs, font_, ScreenRect{}, target);
  // New colours alone bring a numbers target here: no pixel is composed and generation_ stays as
  // it is.
  if (r.empty()) {
    composed_ = pending_ = numbers_pending_ = ScreenRows{};
    return r;
  }
  for (const ScreenRect& row : rows) compose_region(inputs, font_, row, target);
  composed_ = std::exchange(rows, ScreenRows{});
  pending_ = numbers_pending_ = ScreenRows{};
  ++generation_;
  return r;
}

// The pointers lead into this tracker's own copies, so the next observation changes what they
// show.
ScreenInputs ScreenTracker::observed_inputs() const {
  return ScreenInputs{display_on_,
                      rgb_.data(),
                      {page_[0].data(), page_[1].data(), page_[2].data(), page_[3].data()},
                      chars_.data(),
                      attrs_.data(),
                      lines_,
                      cursor_cell_,
                      phase_shown_};
}

void ScreenTracker::compare_graphics(const Graphics& gfx, int row_h, ScreenRows& rows) {
  // The page compared last, not written since: nothing to look at.
  const int shown_page = gfx.display_page & 1;
  if (shown_page == page_shown_ && gfx.stamp(shown_page) == page_stamp_) return;
  const Graphics::Page& shown = gfx.page(shown_page);
  // When another page is shown it is still compared with the old copy, so flipping between pages
  // of equal content marks nothing.
  for (size_t k = 0; k < shown.size(); ++k) compare_plane(shown[k], page_[k], row_h, rows);
  page_shown_ = shown_page;
  page_stamp_ = gfx.stamp(shown_page);
}

void ScreenTracker::compare_text(const ScreenSources& s, int lines, int row_h, bool phase_shown,
                                 ScreenRows& rows) {
  const uint8_t* chars = s.tvram.bytes.data();
  const uint8_t* attrs = chars + TextMemory::kAttrOffset;
  constexpr int kRowBytes = TextMemory::kCols * 2;
  const auto add = [&](int col0, int col1, int row) {
    rows[static_cast<size_t>(row)].add(cell_rect(col0, col1, row, row_h));
  };
  for (int row = 0; row < lines; ++row) {
    const size_t at = static_cast<size_t>(row) * kRowBytes;
    const bool same_chars = std::memcmp(chars + at, chars_.data() + at, kRowBytes) == 0;
    const bool same_attrs = std::memcmp(attrs + at, attrs_.data() + at, kRowBytes) == 0;
    if (same_chars && same_attrs) continue;
    auto cell_differs = [&](int col) {
      const size_t c = at + static_cast<size_t>(col) * 2;
      return chars[c] != chars_[c] || chars[c + 1] != chars_[c + 1] || attrs[c] != attrs_[c] ||
             attrs[c + 1] != attrs_[c + 1];
    };
    // Neither search needs a bound, because the row is known to differ in at least one cell.
    int left = 0, right = TextMemory::kCols - 1;
    while (!cell_differs(left)) ++left;
    while (!cell_differs(right)) --right;
    add(left, right, row);
    std::memcpy(chars_.data() + at, chars + at, kRowBytes);
    std::memcpy(attrs_.data() + at, attrs + at, kRowBytes);
  }

  const int cursor = cursor_cell(s.console, lines, phase_shown);
  // Both cells are marked, the old one to erase the cursor and the new one to draw it. Cell 510 is
  // column 30 of row 6; a negative cell has no place on the screen.
  if (cursor != cursor_cell_) {
    for (int c : {cursor, cursor_cell_})
      if (c >= 0) {
        const int col = c % TextMemory::kCols;
        add(col, col, c / TextMemory::kCols);
      }
    cursor_cell_ = cursor;
  }

  // A new blink phase shows or hides every blinking character on screen, and nothing else.
  if (phase_shown != phase_shown_) {
    // Both bits are needed, since a cell without kShown looks the same in either phase. attrs_
    // already holds the new attributes here, and cells that just changed were marked above.
    constexpr uint8_t kBlinking = TextMemory::kShown | TextMemory::kBlink;
    for (int row = 0; row < lines; ++row)
      for (int col = 0; col < TextMemory::kCols; ++col)
        if ((attrs_[static_cast<size_t>(row * kRowBytes + col * 2)] & kBlinking) == kBlinking)
          add(col, col, row);
    phase_shown_ = phase_shown;
  }
}

// Fills every field that observed_inputs() hands out, without comparing. lines_ and phase_shown_
// have to be set before cursor_cell_, which is worked out from them.
void ScreenTracker::remember_all(const ScreenSources& s) {
  lines_ = shown_lines(s.console);
  display_on_ = s.gfx.display_on;
  rgb_ = colours_of(s.palette, s.gfx.analog);
  page_ = s.gfx.page(s.gfx.display_page);
  page_shown_ = s.gfx.display_page & 1;
  page_stamp_ = s.gfx.stamp(page_shown_);
  std::memcpy(chars_.data(), s.tvram.bytes.data(), kTextBytes);
  std::memcpy(attrs_.data(), s.tvram.bytes.data() + TextMemory::kAttrOffset, kTextBytes);
  phase_shown_ = blink_phase_shown(s.vsync);
  cursor_cell_ = cursor_cell(s.console, lines_, phase_shown_);
}

}  // namespace pc98
