#pragma once
// Graphics VRAM: two pages of four 32,000-byte bit planes (B, R, G, I), the display-page and
// drawing-page registers, the colour mode and the display switch.
#include <array>
#include <cstdint>

namespace pc98 {

class Graphics {
 public:
  static constexpr int kWidth = 640, kHeight = 400, kBytesPerLine = 80;
  static constexpr int kPlaneBytes = kBytesPerLine * kHeight;  // 32,000

  static constexpr uint16_t kPortGdcCommand = 0xA2;  // graphics GDC command
  static constexpr uint16_t kPortShowPage = 0xA4;
  static constexpr uint16_t kPortDrawPage = 0xA6;
  static constexpr uint16_t kPortModeFlipFlop = 0x6A;
  static constexpr uint8_t kGdcStart = 0x0D, kGdcStop = 0x0C;
  static constexpr uint8_t kMode8Colour = 0x00, kMode16Colour = 0x01;

  using Plane = std::array<uint8_t, kPlaneBytes>;
  using Page = std::array<Plane, 4>;  // [plane]; bit 7 of a byte is the left pixel

  // A page, for writing while this lives (to the end of the full expression, for a
  // temporary); when it ends, the page gets a new stamp.
  class PageWrite {
   public:
    Page& page() { return g_.pages_[p_]; }
    ~PageWrite() { g_.stamps_[p_] = next_stamp(); }
    PageWrite(const PageWrite&) = delete;
    PageWrite& operator=(const PageWrite&) = delete;

   private:
    friend class Graphics;
    PageWrite(Graphics& g, int p) : g_(g), p_(p & 1) {}
    Graphics& g_;
    const int p_;
  };

  const Page& page(int p) const { return pages_[p & 1]; }
  const std::array<Page, 2>& pages() const { return pages_; }
  // The pages are written only through here, so that a reader can tell whether a page
  // changed from its stamp alone: every write, once done, stamps the page with a number no
  // other write in the process had. Equal stamps, even of two copies, mean equal pages.
  PageWrite write_page(int p) { return PageWrite(*this, p); }
  uint64_t stamp(int p) const { return stamps_[p & 1]; }

  uint8_t display_page = 0;  // port A4h
  uint8_t draw_page = 0;     // port A6h
  bool analog = false;       // 16-colour (analog) mode; false: 8-colour (digital)
  bool display_on = true;    // graphics display started

  // Palette index of one pixel of a page.
  uint8_t pixel(int page, int x, int y) const;

  // The ports of the graphics side: A2h (only the start and stop commands act), A4h, A6h
  // (bit 0 selects the page) and the mode flip-flop 6Ah (00h 8 colours, 01h 16 colours; the
  // other flip-flops of that port are not modelled). Returns false for any other port.
  bool port_write(uint16_t port, uint8_t value);

  // The drawing page, whole, to one colour.
  void clear_draw_page(uint8_t colour = 0);
  // Byte columns x1 … x2 and lines y1 … y2 (inclusive, already inside the page) to a colour.
  void fill_bytes(int x1, int y1, int x2, int y2, uint8_t colour);

 private:
  static uint64_t next_stamp();

  std::array<Page, 2> pages_{};
  std::array<uint64_t, 2> stamps_{};  // 0: as it came, all zero
};

}  // namespace pc98
