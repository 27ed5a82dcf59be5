// The tables convert as the host's iconv does: every byte, every pair, every code point.
#include "machine/cp932.h"

#include <gtest/gtest.h>

#include "machine/shift_jis.h"

namespace pc98 {
namespace {

std::string utf8_of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | c >> 6);
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | c >> 12);
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | c >> 18);
    s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

TEST(Cp932Table, ReadsEveryByteAndPairAsIconv) {
  for (int a = 0; a < 256; ++a) {
    const std::string one(1, static_cast<char>(a));
    ASSERT_EQ(cp932::to_utf8(one), sjis_to_utf8(one)) << std::hex << a;
    for (int b = 0; b < 256; ++b) {
      const std::string two{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(cp932::to_utf8(two), sjis_to_utf8(two)) << std::hex << a << ' ' << b;
    }
  }
}

TEST(Cp932Table, WritesEveryCodePointAsIconv) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string s = utf8_of(c);
    ASSERT_EQ(cp932::from_utf8(s), utf8_to_sjis(s)) << std::hex << uint32_t{c};
  }
}

TEST(Cp932Table, TextsAndBrokenInputAsIconv) {
  const std::string cases[] = {"",
                               "KX.DEF \x8A\xBF\x8E\x9A \xB6\xC5 \x87\x40",
                               "ab\x88",
                               "\x82\x20",
                               "\xED\x40\xFA\x5C\xEE\xF9",
                               "漢字 ①Ⅰ ｶﾅ ￢ ∵ ＼ ～",
                               "\xC0\xAF",          // overlong '/'
                               "\xED\xA0\x80",      // a surrogate
                               "\xF4\x90\x80\x80",  // past 10FFFFh
                               "\xE6\xBC",          // cut short
                               "\xEF\xBB\xBF"
                               "A"};  // a byte order mark
  for (const std::string& s : cases) {
    EXPECT_EQ(cp932::to_utf8(s), sjis_to_utf8(s)) << s;
    EXPECT_EQ(cp932::from_utf8(s), utf8_to_sjis(s)) << s;
  }
}

}  // namespace
}  // namespace pc98
