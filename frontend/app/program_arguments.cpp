#include "frontend/app/program_arguments.h"

#include <cstdint>
#include <optional>

#include "frontend/app/failure.h"
#include "frontend/app/launch_marker.h"
#include "machine/shift_jis.h"

namespace kx98 {

bool is_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    int more = 0;
    uint32_t cp = 0, min = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      more = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      more = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      more = 3, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (i + static_cast<size_t>(more) >= s.size()) return false;
    for (int k = 1; k <= more; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

std::vector<std::string> program_arguments(const std::vector<std::string>& utf8_args) {
  std::vector<std::string> out;
  out.reserve(utf8_args.size());
  for (size_t i = 0; i < utf8_args.size(); ++i) {
    if (utf8_args[i] == kMarkerArgument) {
      out.emplace_back(launch_marker());
      continue;
    }
    // Bytes that are not UTF-8 are taken to be Shift-JIS already (e.g. kx98 marker --raw).
    if (!is_utf8(utf8_args[i])) {
      out.push_back(utf8_args[i]);
      continue;
    }
    std::optional<std::string> sjis = pc98::utf8_to_sjis(utf8_args[i]);
    if (!sjis)
      throw Failure{kUsageStatus, "argument " + std::to_string(i + 1) + " '" + utf8_args[i] +
                                      "' has a character Shift-JIS cannot hold"};
    out.push_back(std::move(*sjis));
  }
  return out;
}

}  // namespace kx98
