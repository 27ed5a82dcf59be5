/*
 * Resolves a path to the fields it names and writes one typed value into a record, converting and
 * checking it in full before the first byte changes, so that a refused value leaves the image as
 * it was.
 */
#include "frontend/deftool/def_set.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "frontend/app/failure.h"
#include "frontend/app/i18n.h"

namespace kx98::def {

std::vector<const Field*> set_targets(std::string_view path) {
  const std::string p(path);
  if (const Field* f = find_field(p)) return {f};
  if (const Field* ext = find_field(p + ".extension")) return {ext, find_field(p + ".group")};
  if (const Field* first = find_field(p + ".first")) return {first, find_field(p + ".second")};
  return {};
}

void put_value(Image& image, const Field& f, const std::string& v) {
  const auto at = image.begin() + static_cast<long>(f.offset);
  switch (f.kind) {
    case Kind::byte:
    case Kind::signed_byte: {
      const bool is_signed = f.kind == Kind::signed_byte;
      const long min = is_signed ? -128 : 0, max = is_signed ? 127 : 255;
      std::size_t used = 0;
      long n = 0;
      try {
        n = std::stol(v, &used, 10);
      } catch (const std::exception&) {
        // No digits or an overflow ends here; 0 then fails the length test below.
        used = 0;
      }
      // stol skips leading blanks and stops at the first odd character: "0x10" uses 1 of 4, while
      // " 1" uses both of its characters and is caught by isspace alone.
      if (v.empty() || used != v.size() || n < min || n > max || std::isspace(uint8_t(v[0])))
        throw Failure{kUsageStatus,
                      trf("{0}: '{1}' is not a whole number from {2} to {3}", f.path, v, min, max)};
      *at = static_cast<uint8_t>(n);
      return;
    }
    case Kind::extension: {
      const auto bytes = encode_extension(v, f.path);
      std::copy(bytes.begin(), bytes.end(), at);
      return;
    }
    case Kind::text: {
      const auto bytes = encode_text(v, f.path);
      std::copy(bytes.begin(), bytes.end(), at);
      return;
    }
  }
}

}  // namespace kx98::def
