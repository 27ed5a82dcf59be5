#include "machine/cp932.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "machine/utf8_encode.h"

namespace pc98::cp932 {

namespace {

using table::kLead;
using table::kNone;

// Row of kPairs per lead byte, -1 for the others.
const std::array<int, 256>& pair_rows() {
  static const std::array<int, 256> rows = [] {
    std::array<int, 256> r{};
    int next = 0;
    for (int b = 0; b < 256; ++b) r[b] = table::kSingle[b] == kLead ? next++ : -1;
    return r;
  }();
  return rows;
}

// The next code point of UTF-8 text from i (which moves past it); nullopt for anything but the
// shortest form of a scalar value.
std::optional<uint32_t> next_utf8(std::string_view s, size_t& i) {
  const auto b = static_cast<uint8_t>(s[i++]);
  if (b < 0x80) return b;
  const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  if (extra == 0 || b > 0xF4 || i + extra > s.size()) return std::nullopt;
  uint32_t cp = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    const auto c = static_cast<uint8_t>(s[i++]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = cp << 6 | (c & 0x3F);
  }
  static constexpr uint32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kShortest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return std::nullopt;
  return cp;
}

// Unicode to code page 932: the table read backwards (the first byte or pair of each code point
// in the order of the bytes), then its exceptions.
const std::unordered_map<uint32_t, uint16_t>& back_map() {
  static const std::unordered_map<uint32_t, uint16_t> map = [] {
    std::unordered_map<uint32_t, uint16_t> m;
    for (int b = 0; b < 256; ++b) {
      if (pair_rows()[b] < 0) {
        if (table::kSingle[b] != kNone) m.emplace(table::kSingle[b], static_cast<uint16_t>(b));
        continue;
      }
      for (int trail = 0; trail < 256; ++trail)
        if (const uint16_t cp = table::kPairs[pair_rows()[b]][trail])
          m.emplace(cp, static_cast<uint16_t>(b << 8 | trail));
    }
    for (unsigned k = 0; k < table::kBackCount; ++k) {
      const table::Back& e = table::kBack[k];
      if (e.code == table::kNoCode)
        m.erase(e.code_point);
      else
        m[e.code_point] = e.code;
    }
    return m;
  }();
  return map;
}

}  // namespace

std::optional<std::string> to_utf8(std::string_view sjis) {
  std::string out;
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto b = static_cast<uint8_t>(sjis[i]);
    uint32_t cp = table::kSingle[b];
    if (cp == kLead) {
      if (++i == sjis.size()) return std::nullopt;
      cp = table::kPairs[pair_rows()[b]][static_cast<uint8_t>(sjis[i])];
      if (cp == 0) return std::nullopt;
    } else if (cp == kNone) {
      return std::nullopt;
    }
    put_utf8(out, cp);
  }
  return out;
}

std::optional<std::string> from_utf8(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const std::optional<uint32_t> cp = next_utf8(utf8, i);
    if (!cp) return std::nullopt;
    const auto it = back_map().find(*cp);
    if (it == back_map().end()) return std::nullopt;
    if (it->second > 0xFF) out += static_cast<char>(it->second >> 8);
    out += static_cast<char>(it->second & 0xFF);
  }
  return out;
}

}  // namespace pc98::cp932
