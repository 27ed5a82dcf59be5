#pragma once
// Text-layer glyphs from GNU Unifont's Japanese glyph set (Debian package "unifont"), read at run
// time; characters converted from JIS / Shift-JIS to Unicode through iconv.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace pc98 {

class Font {
 public:
  // Loads the hex files; on failure returns nullptr and sets error to a message naming the
  // package to install.
  static std::unique_ptr<Font> load(std::string* error);
  static std::unique_ptr<Font> load_from(const std::string& jp_hex, const std::string& base_hex,
                                         std::string* error);
  // The process-wide font, loaded on first use; nullptr (with error) when missing.
  static const Font* shared(std::string* error = nullptr);

  // 8x16 glyph of a single-byte character (ASCII / JIS X 0201), a row per byte, bit 7 leftmost.
  const std::array<uint8_t, 16>& half(uint8_t code) const;
  // 16x16 glyph of a JIS X 0208 character (row-major, 2 bytes a line, bit 15 leftmost).
  const std::array<uint16_t, 16>& full(uint16_t jis) const;

  ~Font();

 private:
  Font();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc98
