// The page's code page 932 table against iconv, which the native build converts with: every
// byte, every pair, every code point of the Basic Multilingual Plane and text that is not UTF-8.
#include "machine/cp932.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/shift_jis.h"
#include "machine/utf8_encode.h"

namespace pc98 {
namespace {

TEST(Cp932Table, EveryByteAndPairReadsAsWithIconv) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    ASSERT_EQ(cp932::to_utf8(one), sjis_to_utf8(one)) << std::hex << b;
    for (int t = 0; t < 256; ++t) {
      const std::string two = one + static_cast<char>(t);
      ASSERT_EQ(cp932::to_utf8(two), sjis_to_utf8(two)) << std::hex << b << ' ' << t;
    }
  }
}

TEST(Cp932Table, EveryCodePointOfThePlaneWritesAsWithIconv) {
  for (char32_t cp = 0; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    const std::string text = utf8_of(cp);
    ASSERT_EQ(cp932::from_utf8(text), utf8_to_sjis(text)) << std::hex << unsigned{cp};
  }
}

TEST(Cp932Table, TextConvertsAsWithIconv) {
  const std::string texts[] = {
      "",
      "KX.DEF",
      "A\x82\xA8z\x87\x40\xB6",
      "\x82",
      "ab\x88",
      "\x82\x20",
      "\xA0",
      "\xFD",
      "\xED\x40\xFA\x40",  // the IBM extensions, twice over
  };
  for (const std::string& t : texts) EXPECT_EQ(cp932::to_utf8(t), sjis_to_utf8(t)) << t;
  const std::string utf8[] = {
      "漢字a①Ⅰ",
      "¥‾∵¬",
      "x\xF0\x9F\x98\x80",
      "\xE3\x81",
      "a\x80",
      "\xC0\x80",          // an overlong NUL
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // above 10FFFFh
      "\xFE",
  };
  for (const std::string& t : utf8) EXPECT_EQ(cp932::from_utf8(t), utf8_to_sjis(t)) << t;
}

}  // namespace
}  // namespace pc98
