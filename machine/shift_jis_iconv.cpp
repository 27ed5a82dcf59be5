// The conversions to and from Unicode through iconv (the host's tables); the page, built without
// iconv's tables, converts code page 932 through its own (machine/cp932.h).
#include <iconv.h>

#include <cerrno>

#include "machine/shift_jis.h"

namespace pc98 {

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

std::optional<std::string> sjis_to_utf8(std::string_view sjis) {
  thread_local Converter converter("UTF-8", "CP932", "SHIFT_JIS");
  return converter.convert(sjis);
}

std::optional<std::string> utf8_to_sjis(std::string_view utf8) {
  thread_local Converter converter("CP932", "UTF-8");
  return converter.convert(utf8);
}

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
