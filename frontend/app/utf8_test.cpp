#include "frontend/app/utf8.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace kx98 {
namespace {

struct Utf8Case {
  const char* what;
  std::string bytes;
  std::optional<char32_t> code_point;  // of the one character the bytes hold; none: refused
};

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, DecodesWellFormedSequencesOnly) {
  const Utf8Case& c = GetParam();
  const std::optional<utf8::Decoded> d = utf8::decode(c.bytes, 0);
  EXPECT_EQ(utf8::valid(c.bytes), c.code_point.has_value());
  // The same inside a text, after a character and before one.
  EXPECT_EQ(utf8::valid("a" + c.bytes + "b"), c.code_point.has_value());
  if (!c.code_point) {
    EXPECT_EQ(d, std::nullopt);
    return;
  }
  ASSERT_NE(d, std::nullopt);
  EXPECT_EQ(d->code_point, *c.code_point);
  EXPECT_EQ(d->length, c.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8,
    ::testing::Values(
        // The first and last code point of each length, and those around the surrogates.
        Utf8Case{"nul", std::string(1, '\0'), U'\0'}, Utf8Case{"U+007F", "\x7F", U'\x7F'},
        Utf8Case{"U+0080", "\xC2\x80", U'\x80'}, Utf8Case{"U+07FF", "\xDF\xBF", U'\x7FF'},
        Utf8Case{"U+0800", "\xE0\xA0\x80", U'\x800'}, Utf8Case{"U+D7FF", "\xED\x9F\xBF", U'\xD7FF'},
        Utf8Case{"U+E000", "\xEE\x80\x80", U'\xE000'},
        Utf8Case{"U+FFFF", "\xEF\xBF\xBF", U'\xFFFF'},
        Utf8Case{"U+10000", "\xF0\x90\x80\x80", U'\x10000'},
        Utf8Case{"U+10FFFF", "\xF4\x8F\xBF\xBF", U'\x10FFFF'}, Utf8Case{"katakana ke", "ケ", U'ケ'},
        // Overlong forms: '/' in two bytes, the last of each shorter length in one more.
        Utf8Case{"overlong 2", "\xC0\xAF", std::nullopt},
        Utf8Case{"overlong 2, C1", "\xC1\xBF", std::nullopt},
        Utf8Case{"overlong 3", "\xE0\x9F\xBF", std::nullopt},
        Utf8Case{"overlong 4", "\xF0\x8F\xBF\xBF", std::nullopt},
        // Surrogates, which UTF-16 pairs and UTF-8 never holds.
        Utf8Case{"U+D800", "\xED\xA0\x80", std::nullopt},
        Utf8Case{"U+DFFF", "\xED\xBF\xBF", std::nullopt},
        // Past U+10FFFF, and lead bytes no UTF-8 has.
        Utf8Case{"U+110000", "\xF4\x90\x80\x80", std::nullopt},
        Utf8Case{"lead F5", "\xF5\x80\x80\x80", std::nullopt},
        Utf8Case{"lead F8", "\xF8\x88\x80\x80\x80", std::nullopt},
        Utf8Case{"byte FF", "\xFF", std::nullopt},
        // Cut short, or broken by a byte that is not a continuation.
        Utf8Case{"2 of 3", "\xE3\x82", std::nullopt},
        Utf8Case{"3 of 4", "\xF0\x9F\x98", std::nullopt},
        Utf8Case{"lead alone", "\xC3", std::nullopt},
        Utf8Case{"ASCII inside", "\xE3\x41\xB1", std::nullopt},
        // Continuation bytes on their own.
        Utf8Case{"stray 80", "\x80", std::nullopt}, Utf8Case{"stray BF", "\xBF", std::nullopt},
        // Shift-JIS, which kx.def's texts and programs' arguments are in.
        Utf8Case{"Shift-JIS ke", "\x83\x50", std::nullopt}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) {
      std::string name;
      for (const char ch : std::string(info.param.what))
        name += std::isalnum(uint8_t(ch)) ? ch : '_';
      return name;
    });

TEST(Utf8, DecodesAtAnOffsetAndNotPastTheEnd) {
  const std::string s = "a\xC3\xA9\xE3\x82\xB1";
  EXPECT_EQ(utf8::decode(s, 1)->code_point, U'\xE9');
  EXPECT_EQ(utf8::decode(s, 3)->length, 3u);
  // Inside a sequence, or at the end: no character starts there.
  EXPECT_EQ(utf8::decode(s, 2), std::nullopt);
  EXPECT_EQ(utf8::decode(s, s.size()), std::nullopt);
  // A continuation byte after a whole character.
  EXPECT_FALSE(utf8::valid("\xC3\xA9\xA9"));
  EXPECT_TRUE(utf8::valid(""));
  EXPECT_TRUE(utf8::valid(s));
}

}  // namespace
}  // namespace kx98
