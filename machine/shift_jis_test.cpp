/*
 * Checks the lead-byte test, the arithmetic between Shift-JIS pairs and JIS codes, and the text
 * conversions to and from Unicode. Cases mostly sit in tables, and a fixture without state of its
 * own hands each row to the test bodies. The arithmetic is also run over the full code square,
 * forth and back. Text conversions keep a descriptor from one call to the next, so two further
 * tests cover long input and a good text after a failed one.
 */
#include "machine/shift_jis.h"

#include <gtest/gtest.h>

#include <string>

namespace pc98 {
namespace {

// The counter is an int because a uint8_t would wrap to 0 after FFh and the loop would never end.
TEST(SjisLeadByte, IsTrueExactlyFor81To9FAndE0ToFF) {
  for (int b = 0; b < 0x100; ++b) {
    const bool lead = (b >= 0x81 && b <= 0x9F) || b >= 0xE0;
    EXPECT_EQ(is_sjis_lead_byte(static_cast<uint8_t>(b)), lead) << std::hex << b;
  }
}

// The JIS code has its row in the high byte and its cell in the low one. For 82h A8h the lead
// gives row 23h, the trail from 9Fh on moves it to 24h, and A8h - 7Eh = 2Ah, hence 242Ah.
struct JisCase {
  uint8_t lead, trail;
  uint16_t jis;
};

// Both tests below run on each row, so a case must hold in both directions.
class SjisJis : public ::testing::TestWithParam<JisCase> {};

TEST_P(SjisJis, ConvertsToTheJisCode) {
  const JisCase c = GetParam();
  EXPECT_EQ(sjis_to_jis(c.lead, c.trail), c.jis);
}

TEST_P(SjisJis, ConvertsBackFromTheJisCode) {
  const JisCase c = GetParam();
  char bytes[2];
  jis_to_sjis(c.jis >> 8, c.jis & 0xFF, bytes);
  // Plain char may be signed, and 8Ah would then compare as a negative number without the cast.
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), c.lead);
  EXPECT_EQ(static_cast<uint8_t>(bytes[1]), c.trail);
}

// Trail bytes on both sides of 7Fh and 9Fh, lead bytes from both ranges.
INSTANTIATE_TEST_SUITE_P(Table, SjisJis,
                         ::testing::Values(JisCase{0x82, 0xA8, 0x242A},  // お
                                           JisCase{0x82, 0xE0, 0x2462},  // も
                                           JisCase{0x81, 0x40, 0x2121},  // ideographic space
                                           JisCase{0x81, 0x7E, 0x215F},  // ×
                                           JisCase{0x83, 0x80, 0x2560},  // ム
                                           JisCase{0x88, 0x9F, 0x3021},  // 亜
                                           JisCase{0x8A, 0xBF, 0x3441},  // 漢
                                           JisCase{0xEA, 0xA4, 0x7426}   // 熙
                                           ));

// Rows 5Eh and 5Fh are where the lead byte jumps from 9Fh to E0h, over the single-byte katakana.
TEST(SjisJis, EveryJisCodeSurvivesTheRoundTrip) {
  for (int row = 0x21; row <= 0x7E; ++row) {
    for (int cell = 0x21; cell <= 0x7E; ++cell) {
      char b[2];
      jis_to_sjis(row, cell, b);
      const auto lead = static_cast<uint8_t>(b[0]), trail = static_cast<uint8_t>(b[1]);
      ASSERT_TRUE(is_sjis_lead_byte(lead)) << std::hex << row << ' ' << cell;
      // In odd rows cell 5Fh gives trail 7Eh and cell 60h gives 80h, which steps over 7Fh.
      ASSERT_NE(trail, 0x7F);
      ASSERT_EQ(sjis_to_jis(lead, trail), row << 8 | cell);
    }
  }
}

using Conversion = std::optional<std::string> (*)(std::string_view);

// The function pointer lets one table serve both directions. An empty expected string means a
// successful conversion of nothing, which differs from nullopt.
struct TextCase {
  const char* name;
  Conversion convert;
  std::string text;
  std::optional<std::string> expected;  // nullopt: does not convert
};

class TextConversion : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextConversion, ConvertsOrRefuses) {
  EXPECT_EQ(GetParam().convert(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextConversion,
    ::testing::Values(TextCase{"SjisEmpty", sjis_to_utf8, "", ""},
                      TextCase{"SjisAscii", sjis_to_utf8, "KX.DEF", "KX.DEF"},
                      // Code page 932 keeps the backslash where plain Shift-JIS has the yen.
                      TextCase{"SjisBackslash", sjis_to_utf8, "a\\b", "a\\b"},
                      TextCase{"SjisKanji", sjis_to_utf8, "\x8A\xBF\x8E\x9A", "漢字"},
                      TextCase{"SjisHalfWidthKatakana", sjis_to_utf8, "\xB6\xC5", "ｶﾅ"},
                      TextCase{"SjisNecRow13", sjis_to_utf8, "\x87\x40\x87\x54", "①Ⅰ"},
                      TextCase{"SjisMixed", sjis_to_utf8, "A\x82\xA8z", "Aおz"},
                      TextCase{"SjisLoneLeadByte", sjis_to_utf8, "\x82", std::nullopt},
                      TextCase{"SjisLeadByteAtTheEnd", sjis_to_utf8, "ab\x88", std::nullopt},
                      TextCase{"SjisBadTrailByte", sjis_to_utf8, "\x82\x20", std::nullopt},
                      TextCase{"SjisTrail7F", sjis_to_utf8, "\x81\x7F", std::nullopt},
                      TextCase{"SjisUnassignedSingleByte", sjis_to_utf8, "\xA0", std::nullopt},
                      TextCase{"Utf8Empty", utf8_to_sjis, "", ""},
                      TextCase{"Utf8Ascii", utf8_to_sjis, "KX.DEF", "KX.DEF"},
                      TextCase{"Utf8Kanji", utf8_to_sjis, "漢字", "\x8A\xBF\x8E\x9A"},
                      TextCase{"Utf8HalfWidthKatakana", utf8_to_sjis, "ｶﾅ", "\xB6\xC5"},
                      TextCase{"Utf8NecRow13", utf8_to_sjis, "①Ⅰ", "\x87\x40\x87\x54"},
                      TextCase{"Utf8Hangul", utf8_to_sjis, "한", std::nullopt},
                      TextCase{"Utf8Emoji", utf8_to_sjis, "x\xF0\x9F\x98\x80", std::nullopt},
                      TextCase{"Utf8Truncated", utf8_to_sjis, "\xE3\x81", std::nullopt},
                      TextCase{"Utf8StrayContinuation", utf8_to_sjis, "a\x80", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Longer than the converter's working buffer, in both directions.
TEST(SjisConversion, LongTextConvertsWhole) {
  std::string utf8, sjis;
  for (int i = 0; i < 400; ++i) {
    utf8 += "亜a";
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // letter a is one.
    sjis +=
        "\x88\x9F"
        "a";
  }
  // The 1200 bytes of output need several rounds of the 256-byte buffer. After 85 repeats 255
  // bytes are filled, and the next two-byte character no longer fits in the one left.
  EXPECT_EQ(utf8_to_sjis(utf8), sjis);
  EXPECT_EQ(sjis_to_utf8(sjis), utf8);
}

// The descriptor is kept between calls: a text that stops halfway must not leave its state
// for the next one.
TEST(SjisConversion, AFailureLeavesNothingBehind) {
  EXPECT_EQ(sjis_to_utf8("\x82"), std::nullopt);
  // A lead byte 82h left over from the call before would pair with A8h and give お instead.
  EXPECT_EQ(sjis_to_utf8("\xA8"), "ｨ");
  EXPECT_EQ(utf8_to_sjis("\xE3\x81"), std::nullopt);
  // Likewise, E3h 81h left over would be completed by 82h to あ, and the call would succeed.
  EXPECT_EQ(utf8_to_sjis("\x82"), std::nullopt);
  EXPECT_EQ(utf8_to_sjis("お"), "\x82\xA8");
}

struct Utf32Case {
  const char* name;
  std::string sjis;
  SjisTable table;
  std::optional<std::u32string> text;
};

class SjisToUtf32 : public ::testing::TestWithParam<Utf32Case> {};

TEST_P(SjisToUtf32, ReadsWithTheTable) {
  // A missing table also yields nullopt, so without this check the cases that expect a refusal
  // would pass for the wrong reason.
  ASSERT_TRUE(sjis_table_available(GetParam().table));
  EXPECT_EQ(sjis_to_utf32(GetParam().sjis, GetParam().table), GetParam().text);
}

// The same bytes are read with both tables where the two differ, so a mix-up of the converters
// shows.
INSTANTIATE_TEST_SUITE_P(
    Table, SjisToUtf32,
    ::testing::Values(
        // The plain table reads 5Ch as the yen sign (and 7Eh as the overline), as the PC-9801
        // draws them; code page 932 keeps ASCII.
        Utf32Case{"YenStandard", "\\~", SjisTable::kStandard, U"\u00A5\u203E"},
        Utf32Case{"YenCp932", "\\~", SjisTable::kCp932, U"\\~"},
        Utf32Case{"KatakanaStandard", "\xB1", SjisTable::kStandard, U"\uFF71"},
        Utf32Case{"KanjiStandard", "\x88\x9F", SjisTable::kStandard, U"\u4E9C"},
        // NEC's row 13 is in code page 932 only.
        Utf32Case{"NecRow13Cp932", "\x87\x40", SjisTable::kCp932, U"\u2460"},
        Utf32Case{"NecRow13Standard", "\x87\x40", SjisTable::kStandard, std::nullopt},
        Utf32Case{"Empty", "", SjisTable::kCp932, U""},
        Utf32Case{"LoneLeadByte", "\xE0", SjisTable::kCp932, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc98
