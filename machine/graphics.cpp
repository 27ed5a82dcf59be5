/*
 * Keeps pixels as four bit planes per page and turns port writes into page, mode and display
 * settings. Drawing goes through a PageWrite on the page that draw_page selects, and the page gets
 * its new stamp when that object ends. Clearing and filling work on whole bytes, one plane at a
 * time, with bit k of the colour deciding plane k.
 */
#include "machine/graphics.h"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace pc98 {

// For x = 10, y = 0 the byte is 1 and the bit is 7 - 2 = 5; plane k supplies bit k of the result.
// No range check is made on x and y.
uint8_t Graphics::pixel(int page, int x, int y) const {
  const int offset = y * kBytesPerLine + (x >> 3);
  const int bit = 7 - (x & 7);
  const Page& p = pages_[page & 1];
  uint8_t c = 0;
  for (int k = 0; k < 4; ++k) c |= static_cast<uint8_t>(((p[k][offset] >> bit) & 1) << k);
  return c;
}

bool Graphics::port_write(uint16_t port, uint8_t value) {
  switch (port) {
    case kPortGdcCommand:
      // Other commands change nothing but still return true, since the port itself belongs to this
      // device.
      if (value == kGdcStart) display_on = true;
      if (value == kGdcStop) display_on = false;
      return true;
    case kPortShowPage:
      display_page = value & 1;
      return true;
    case kPortDrawPage:
      draw_page = value & 1;
      return true;
    case kPortModeFlipFlop:
      if (value == kMode16Colour) analog = true;
      if (value == kMode8Colour) analog = false;
      return true;
    default:
      return false;
  }
}

uint64_t Graphics::next_stamp() {
  // The counter is shared by all Graphics objects. The first stamp handed out is 1, so 0 stays
  // reserved for pages never written. Relaxed order is enough because only uniqueness matters.
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void Graphics::clear_draw_page(uint8_t colour) {
  PageWrite w = write_page(draw_page);
  for (int k = 0; k < 4; ++k) {
    Plane& plane = w.page()[k];
    std::memset(plane.data(), ((colour >> k) & 1) ? 0xFF : 0x00, plane.size());
  }
}

namespace {

// n bytes (1 to 16) at p become all 0 or all 1 bits: two stores of a fixed size that may
// overlap, not a call of memset, for the narrow boxes (a 16-pixel tile is 2 bytes wide) that
// most fills are.
void fill_narrow(uint8_t* p, size_t n, bool ones) {
  const uint64_t v = ones ? ~uint64_t{0} : 0;
  // For n = 11 the stores cover bytes 0-7 and 3-10; the overlap is harmless because both write the
  // same value.
  if (n >= 8) {
    std::memcpy(p, &v, 8);
    std::memcpy(p + n - 8, &v, 8);
  } else if (n >= 4) {
    std::memcpy(p, &v, 4);
    std::memcpy(p + n - 4, &v, 4);
  } else if (n >= 2) {
    std::memcpy(p, &v, 2);
    std::memcpy(p + n - 2, &v, 2);
  } else {
    *p = static_cast<uint8_t>(v);
  }
}

}  // namespace

void Graphics::fill_bytes(int x1, int y1, int x2, int y2, uint8_t colour) {
  const size_t width = static_cast<size_t>(x2 - x1 + 1);
  PageWrite w = write_page(draw_page);
  for (int k = 0; k < 4; ++k) {
    const bool ones = (colour >> k) & 1;
    uint8_t* row = w.page()[k].data() + y1 * kBytesPerLine + x1;
    // Two 8-byte stores reach at most 16 bytes, so wider rows need memset.
    if (width <= 16) {
      for (int y = y1; y <= y2; ++y, row += kBytesPerLine) fill_narrow(row, width, ones);
    } else {
      for (int y = y1; y <= y2; ++y, row += kBytesPerLine) std::memset(row, ones ? 0xFF : 0, width);
    }
  }
}

}  // namespace pc98
