#include "machine/shift_jis.h"

#include <iconv.h>

#include <cerrno>

#include "machine/cp932.h"

namespace pc98 {

uint16_t sjis_to_jis(uint8_t lead, uint8_t trail) {
  // Each lead byte covers two JIS rows; trail bytes from 9Fh on select the second of them.
  int row = lead <= 0x9F ? (lead - 0x81) * 2 + 0x21 : (lead - 0xE0) * 2 + 0x5F;
  int col;
  if (trail >= 0x9F) {
    ++row;
    col = trail - 0x7E;
  } else if (trail >= 0x80) {
    col = trail - 0x20;  // 7Fh is not a trail byte, so 80h follows 7Eh
  } else {
    col = trail - 0x1F;
  }
  return static_cast<uint16_t>(((row & 0xFF) << 8) | (col & 0xFF));
}

void jis_to_sjis(int row, int cell, char out[2]) {
  const int s1 = ((row + 1) >> 1) + (row <= 0x5E ? 0x70 : 0xB0);
  int s2;
  if (row & 1)
    s2 = cell + (cell >= 0x60 ? 0x20 : 0x1F);
  else
    s2 = cell + 0x7E;
  out[0] = static_cast<char>(s1);
  out[1] = static_cast<char>(s2);
}

namespace {

// One iconv descriptor, reset before each text. Descriptors carry state and are costly to
// open, so each thread keeps one per direction.
class Converter {
 public:
  // Opens to <- from, or to <- fallback where iconv lacks from.
  Converter(const char* to, const char* from, const char* fallback = nullptr)
      : cd_(iconv_open(to, from)) {
    if (!ok() && fallback) cd_ = iconv_open(to, fallback);
  }
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<std::string> convert(std::string_view text) {
    if (!ok()) return std::nullopt;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char buf[256];
    for (;;) {
      // Once the input is used up, a last call writes what the descriptor still holds.
      const bool flush = in_left == 0;
      char* dst = buf;
      size_t out_left = sizeof buf;
      const size_t r = flush ? iconv(cd_, nullptr, nullptr, &dst, &out_left)
                             : iconv(cd_, &in, &in_left, &dst, &out_left);
      out.append(buf, static_cast<size_t>(dst - buf));
      if (r == static_cast<size_t>(-1)) {
        if (errno != E2BIG) return std::nullopt;
      } else if (flush) {
        return out;
      }
    }
  }

 private:
  iconv_t cd_;
};

Converter& to_utf32(SjisTable table) {
  thread_local Converter cp932("UTF-32LE", "CP932");
  thread_local Converter standard("UTF-32LE", "SHIFT_JIS");
  return table == SjisTable::kCp932 ? cp932 : standard;
}

}  // namespace

// The browser's iconv lacks code page 932: its tables, made from the build host's iconv, convert
// there as the host build does.
#ifdef __EMSCRIPTEN__
std::optional<std::string> sjis_to_utf8(std::string_view sjis) {
  return cp932::to_utf8(sjis);
}

std::optional<std::string> utf8_to_sjis(std::string_view utf8) {
  return cp932::from_utf8(utf8);
}
#else
std::optional<std::string> sjis_to_utf8(std::string_view sjis) {
  thread_local Converter converter("UTF-8", "CP932", "SHIFT_JIS");
  return converter.convert(sjis);
}

std::optional<std::string> utf8_to_sjis(std::string_view utf8) {
  thread_local Converter converter("CP932", "UTF-8");
  return converter.convert(utf8);
}
#endif

std::optional<std::u32string> sjis_to_utf32(std::string_view sjis, SjisTable table) {
  const std::optional<std::string> bytes = to_utf32(table).convert(sjis);
  if (!bytes) return std::nullopt;
  std::u32string out(bytes->size() / 4, U'\0');
  const auto* b = reinterpret_cast<const unsigned char*>(bytes->data());
  for (size_t i = 0; i < out.size(); ++i, b += 4)
    out[i] =
        static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
  return out;
}

bool sjis_table_available(SjisTable table) {
  return to_utf32(table).ok();
}

}  // namespace pc98
