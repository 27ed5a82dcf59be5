#include "machine/screen_tracker.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "machine/console.h"
#include "machine/machine.h"
#include "machine/palette.h"

namespace pc98 {

namespace {

constexpr int kLineBytes = Graphics::kBytesPerLine;

ScreenRect cell_rect(int col0, int col1, int row, int row_h) {
  return ScreenRect{col0 * 8, row * row_h, col1 * 8 + 7, row * row_h + row_h - 1};
}

std::array<uint32_t, 16> colours_of(const Palette& palette, bool analog) {
  std::array<uint32_t, 16> rgb{};
  for (int i = 0; i < 16; ++i) rgb[static_cast<size_t>(i)] = palette.rgb(i, analog);
  return rgb;
}

// Bytes k of the words at p and q, loaded as a little-endian machine holds them: byte 0 lowest.
uint64_t differing_bytes(const uint8_t* p, const uint8_t* q) {
  uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, q, 8);
  if constexpr (std::endian::native == std::endian::big) {
    a = __builtin_bswap64(a);
    b = __builtin_bswap64(b);
  }
  return a ^ b;
}

// Where plane `now` differs from `was` (whose copy it then becomes), in pixels.
ScreenRect compare_plane(const Graphics::Plane& now, Graphics::Plane& was) {
  static_assert(kLineBytes % 8 == 0);
  ScreenRect r;
  if (std::memcmp(now.data(), was.data(), now.size()) == 0) return r;
  auto line_differs = [&](int y) {
    const size_t at = static_cast<size_t>(y) * kLineBytes;
    return std::memcmp(now.data() + at, was.data() + at, kLineBytes) != 0;
  };
  int first = 0, last = Graphics::kHeight - 1;
  while (!line_differs(first)) ++first;
  while (!line_differs(last)) --last;
  // A word at a time: the lines between may all differ (a page drawn whole).
  int left = kLineBytes, right = -1;
  for (int y = first; y <= last; ++y) {
    const uint8_t* p = now.data() + static_cast<size_t>(y) * kLineBytes;
    const uint8_t* q = was.data() + static_cast<size_t>(y) * kLineBytes;
    for (int x = 0; x < left; x += 8)
      if (const uint64_t d = differing_bytes(p + x, q + x)) {
        left = std::min(left, x + std::countr_zero(d) / 8);
        break;
      }
    for (int x = kLineBytes - 8; x + 7 > right; x -= 8)
      if (const uint64_t d = differing_bytes(p + x, q + x)) {
        right = std::max(right, x + 7 - std::countl_zero(d) / 8);
        break;
      }
  }
  const size_t from = static_cast<size_t>(first) * kLineBytes;
  std::memcpy(was.data() + from, now.data() + from,
              static_cast<size_t>(last - first + 1) * kLineBytes);
  return ScreenRect{left * 8, first, right * 8 + 7, last};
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
  // What changes every pixel at once: taken in whole.
  if (!observed_ || lines != lines_ || on != display_on_ ||
      (on && colours_of(s.palette, s.gfx.analog) != rgb_)) {
    remember_all(s);
    observed_ = true;
    pending_ = ScreenRect::whole_screen();
    return pending_;
  }

  ScreenRect dirty = on ? compare_graphics(s.gfx) : ScreenRect{};
  dirty.add(compare_text(s, lines, row_h, phase_shown));
  if (dirty.empty()) return dirty;
  // Out to whole text cells, so that every cell in the rectangle is drawn again whole.
  dirty.y0 = dirty.y0 / row_h * row_h;
  dirty.y1 = std::min(Screen::kHeight - 1, (dirty.y1 / row_h + 1) * row_h - 1);
  pending_.add(dirty);
  return dirty;
}

ScreenRect ScreenTracker::compose_into(Screen& target, const ScreenRect& also) {
  ScreenRect r = pending_;
  r.add(also);
  if (r.empty()) return r;
  const ScreenInputs inputs{display_on_,
                            rgb_.data(),
                            {page_[0].data(), page_[1].data(), page_[2].data(), page_[3].data()},
                            chars_.data(),
                            attrs_.data(),
                            lines_,
                            cursor_cell_,
                            phase_shown_};
  compose_region(inputs, font_, r, target);
  pending_ = ScreenRect{};
  ++generation_;
  return r;
}

ScreenRect ScreenTracker::compare_graphics(const Graphics& gfx) {
  ScreenRect r;
  const Graphics::Page& shown = gfx.pages[gfx.display_page & 1];
  for (size_t k = 0; k < shown.size(); ++k) r.add(compare_plane(shown[k], page_[k]));
  return r;
}

ScreenRect ScreenTracker::compare_text(const ScreenSources& s, int lines, int row_h,
                                       bool phase_shown) {
  ScreenRect r;
  const uint8_t* chars = s.tvram.bytes.data();
  const uint8_t* attrs = chars + TextMemory::kAttrOffset;
  constexpr int kRowBytes = TextMemory::kCols * 2;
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
    int left = 0, right = TextMemory::kCols - 1;
    while (!cell_differs(left)) ++left;
    while (!cell_differs(right)) --right;
    r.add(cell_rect(left, right, row, row_h));
    std::memcpy(chars_.data() + at, chars + at, kRowBytes);
    std::memcpy(attrs_.data() + at, attrs + at, kRowBytes);
  }

  const int cursor = cursor_cell(s.console, lines, phase_shown);
  if (cursor != cursor_cell_) {
    for (int c : {cursor, cursor_cell_})
      if (c >= 0) {
        const int col = c % TextMemory::kCols;
        r.add(cell_rect(col, col, c / TextMemory::kCols, row_h));
      }
    cursor_cell_ = cursor;
  }

  // A new blink phase shows or hides every blinking character on screen, and nothing else.
  if (phase_shown != phase_shown_) {
    constexpr uint8_t kBlinking = TextMemory::kShown | TextMemory::kBlink;
    for (int row = 0; row < lines; ++row)
      for (int col = 0; col < TextMemory::kCols; ++col)
        if ((attrs_[static_cast<size_t>(row * kRowBytes + col * 2)] & kBlinking) == kBlinking)
          r.add(cell_rect(col, col, row, row_h));
    phase_shown_ = phase_shown;
  }
  return r;
}

void ScreenTracker::remember_all(const ScreenSources& s) {
  lines_ = shown_lines(s.console);
  display_on_ = s.gfx.display_on;
  rgb_ = colours_of(s.palette, s.gfx.analog);
  page_ = s.gfx.pages[s.gfx.display_page & 1];
  std::memcpy(chars_.data(), s.tvram.bytes.data(), kTextBytes);
  std::memcpy(attrs_.data(), s.tvram.bytes.data() + TextMemory::kAttrOffset, kTextBytes);
  phase_shown_ = blink_phase_shown(s.vsync);
  cursor_cell_ = cursor_cell(s.console, lines_, phase_shown_);
}

}  // namespace pc98
