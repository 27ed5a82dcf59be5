#include "machine/cp932.h"

#include <algorithm>
#include <unordered_map>

namespace pc98::cp932 {

namespace {

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The next code point of strict UTF-8 (no overlong forms, no surrogates, none past 10FFFFh), or
// nullopt.
std::optional<char32_t> next_utf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  const int len = b0 < 0x80                  ? 1
                  : b0 >= 0xC2 && b0 <= 0xDF ? 2
                  : b0 >= 0xE0 && b0 <= 0xEF ? 3
                  : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                             : 0;
  if (len == 0 || i + len > s.size()) return std::nullopt;
  char32_t c = len == 1 ? b0 : b0 & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = c << 6 | (b & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  i += len;
  return c;
}

// The code each code point is written as.
const std::unordered_map<char32_t, uint16_t>& codes() {
  static const std::unordered_map<char32_t, uint16_t> table = [] {
    std::unordered_map<char32_t, uint16_t> t;
    for (int b = 0; b < 256; ++b) {
      if (kSingle[b] < kLead) t.emplace(kSingle[b], static_cast<uint16_t>(b));
    }
    for (int lead = kFirstLead; lead < 256; ++lead) {
      if (!is_lead(static_cast<uint8_t>(lead))) continue;
      for (int trail = kFirstTrail; trail <= kLastTrail; ++trail) {
        const uint16_t c =
            kPair[pair_index(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail))];
        if (c != kNone) t.emplace(c, static_cast<uint16_t>(lead << 8 | trail));
      }
    }
    for (std::size_t k = 0; k < kExceptionCount; ++k)
      t[kExceptions[k].code_point] = kExceptions[k].code;
    return t;
  }();
  return table;
}

}  // namespace

std::optional<std::string> to_utf8(std::string_view sjis) {
  std::string out;
  for (std::size_t i = 0; i < sjis.size(); ++i) {
    const auto b = static_cast<uint8_t>(sjis[i]);
    uint16_t c = kSingle[b];
    if (c == kLead) {
      if (i + 1 == sjis.size()) return std::nullopt;
      const auto trail = static_cast<uint8_t>(sjis[++i]);
      c = trail >= kFirstTrail && trail <= kLastTrail ? kPair[pair_index(b, trail)] : kNone;
    }
    if (c == kNone) return std::nullopt;
    put_utf8(out, c);
  }
  return out;
}

std::optional<std::string> from_utf8(std::string_view utf8) {
  std::string out;
  const auto& table = codes();
  for (std::size_t i = 0; i < utf8.size();) {
    const std::optional<char32_t> c = next_utf8(utf8, i);
    if (!c) return std::nullopt;
    const auto it = table.find(*c);
    if (it == table.end() || it->second == kNone) return std::nullopt;
    if (it->second == kDropped) continue;
    if (it->second > 0xFF) out += static_cast<char>(it->second >> 8);
    out += static_cast<char>(it->second & 0xFF);
  }
  return out;
}

}  // namespace pc98::cp932
