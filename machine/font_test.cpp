#include "machine/font.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "machine/font_gen/unifont.h"
#include "machine/font_table.h"

namespace pc98 {
namespace {

// Rows of a glyph as the hex digits Unifont writes them.
std::string hex_rows(const std::array<uint8_t, 16>& g) {
  std::string s;
  char buf[3];
  for (uint8_t row : g) {
    std::snprintf(buf, sizeof buf, "%02X", row);
    s += buf;
  }
  return s;
}

std::string hex_rows(const std::array<uint16_t, 16>& g) {
  std::string s;
  char buf[5];
  for (uint16_t row : g) {
    std::snprintf(buf, sizeof buf, "%04X", row);
    s += buf;
  }
  return s;
}

const Font& installed() {
  std::string error;
  const Font* f = Font::shared(&error);
  if (!f) ADD_FAILURE() << error;
  return *f;
}

TEST(FontTest, SingleByteCodesShowTheirPc98Shapes) {
  struct Case {
    uint8_t code;
    const char* rows;
  } cases[] = {
      {'A', "0000000018242442427E424242420000"},
      {0x5C, "00000000412214087F087F0808080000"},  // yen sign, not backslash
      {0x7E, "7E000000000000000000000000000000"},  // overline
      {0xB1, "00007F01090A0A080808081010202000"},  // half-width katakana A
      {0xA1, "00000000000000000000000030484830"},  // half-width ideographic full stop
      {0xDF, "00003048483000000000000000000000"},  // half-width semi-voiced mark
      {' ', "00000000000000000000000000000000"},
      // no glyph: control codes, the gaps around the katakana, the lead bytes above them
      {0x00, "00000000000000000000000000000000"},
      {0x7F, "00000000000000000000000000000000"},
      {0x80, "00000000000000000000000000000000"},
      {0xA0, "00000000000000000000000000000000"},
      {0xE0, "00000000000000000000000000000000"},
      {0xFF, "00000000000000000000000000000000"},
  };
  const Font& font = installed();
  for (const Case& c : cases)
    EXPECT_EQ(hex_rows(font.half(c.code)), c.rows) << "code " << int{c.code};
}

TEST(FontTest, JisCodesShowTheJapaneseGlyphSet) {
  struct Case {
    uint16_t jis;
    const char* rows;
  } cases[] = {
      // kanji take the Japanese shapes, which differ from the base set's
      {0x3441, "208810880FFF008843FE2222122203FE08200BFE102017FF2050218C46030000"},  // 漢
      {0x3B7A, "008000803FFE200220020FF80010006000803FFE008000800080008003800000"},  // 字
      {0x242A, "00000400040007843C020401040004F007080C04140424042408183000000000"},  // お
      {0x2462, "00000200020002001F800200020002101F880408040804080408021001E00000"},  // も
      {0x2D21,
       "07C0183020084104430485028102810281028102410447C42008183007C00000"},  // ① (NEC row 13)
      {0x2D62, "00000000000000000920095009500D200D000B700B0009000900090000000000"},  // № (row 13)
      // NEC's selection of IBM's kanji, rows 79h-7Ch
      {0x7921, "0810101020FE14A408FE12A426FF799008FE28D22D7E4B52497E082408C30000"},
      // inside the JIS rows but without a character: nothing
      {0x222F, "0000000000000000000000000000000000000000000000000000000000000000"},
      {0x2F21, "0000000000000000000000000000000000000000000000000000000000000000"},
      // a narrow shape under a full-width code is centred: Greek capital alpha
      {0x2621, "00000000000000000180024002400420042007E0042004200420042000000000"},
      // outside the JIS rows: nothing
      {0x2020, "0000000000000000000000000000000000000000000000000000000000000000"},
      {0x7F21, "0000000000000000000000000000000000000000000000000000000000000000"},
  };
  const Font& font = installed();
  for (const Case& c : cases) EXPECT_EQ(hex_rows(font.full(c.jis)), c.rows) << std::hex << c.jis;
}

TEST(FontTest, SharedFontIsAlwaysThere) {
  std::string error = "untouched";
  const Font* font = Font::shared(&error);
  EXPECT_NE(font, nullptr);
  EXPECT_EQ(font, Font::shared());
  EXPECT_EQ(error, "untouched");
}

// The table built in at build time serves, for every code the text layer can ask for, the very
// bitmap that reading the installed hex files gives.
TEST(FontTest, BuiltInTableIsWhatTheHexFilesGive) {
  std::string error;
  const auto set = unifont::read(KX98_UNIFONT_JP, KX98_UNIFONT, &error);
  ASSERT_TRUE(set) << error;
  const Font& font = installed();
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(hex_rows(font.half(static_cast<uint8_t>(c))),
              hex_rows(set->half[static_cast<size_t>(c)]))
        << "code " << c;
  for (int row = font_table::kJisFirst; row <= font_table::kJisLast; ++row)
    for (int cell = font_table::kJisFirst; cell <= font_table::kJisLast; ++cell)
      EXPECT_EQ(hex_rows(font.full(static_cast<uint16_t>(row << 8 | cell))),
                hex_rows(set->full[static_cast<size_t>(font_table::jis_slot(row, cell))]))
          << std::hex << (row << 8 | cell);
}

// Reading the hex files, as the build does to make the table.
class FontFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kx98_font_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    const auto p = dir_ / name;
    std::ofstream(p) << text;
    return p.string();
  }
  std::filesystem::path dir_;
};

TEST_F(FontFileTest, MissingFileNamesThePackage) {
  const std::string base = write("base.hex", "0041:0000000018242442427E424242420000\n");
  for (const auto& [jp, b] : {std::pair{(dir_ / "absent.hex").string(), base},
                              std::pair{base, (dir_ / "absent.hex").string()}}) {
    std::string error;
    EXPECT_FALSE(unifont::read(jp, b, &error));
    EXPECT_NE(error.find("absent.hex"), std::string::npos) << error;
    EXPECT_NE(error.find("install the Debian package unifont"), std::string::npos) << error;
  }
}

TEST_F(FontFileTest, MalformedFileIsRefusedWithItsLine) {
  const std::string base = write("base.hex", "0041:0000000018242442427E424242420000\n");
  for (const char* text :
       {"0041:00000000\n", "0041:0000000018242442427E42424242000G\n", "garbage\n", ":00\n"}) {
    const std::string jp =
        write("jp.hex", std::string("0042:00000000000000000000000000000000\n") + text);
    std::string error;
    EXPECT_FALSE(unifont::read(jp, base, &error)) << text;
    EXPECT_NE(error.find("jp.hex"), std::string::npos) << error;
  }
}

TEST_F(FontFileTest, BaseSetFillsWhatTheJapaneseSetLacks) {
  // jp has 'A' only; base has 'A' (different) and 'B' and a wide あ.
  const std::string jp = write("jp.hex", "0041:FF000000000000000000000000000000\n");
  const std::string base =
      write("base.hex",
            "0041:0000000018242442427E424242420000\n"
            "0042:00FF0000000000000000000000000000\n"
            "3042:8001000000000000000000000000000000000000000000000000000000000001\n");
  std::string error;
  const auto set = unifont::read(jp, base, &error);
  ASSERT_TRUE(set) << error;
  EXPECT_EQ(set->half['A'][0], 0xFF);
  EXPECT_EQ(set->half['B'][1], 0xFF);
  const auto& a = set->full[static_cast<size_t>(font_table::jis_slot(0x24, 0x22))];
  EXPECT_EQ(a[0], 0x8001);
  EXPECT_EQ(a[15], 0x0001);
  EXPECT_EQ(hex_rows(set->half['C']), std::string(32, '0'));
}

// The build's generator refuses a missing hex file with the package to install, and leaves no
// table behind for the build to take.
TEST_F(FontFileTest, GeneratorRefusesAMissingFileAndWritesNothing) {
  const std::string base = write("base.hex", "0041:0000000018242442427E424242420000\n");
  const auto out = dir_ / "table.cpp";
  const std::string command = std::string(KX98_FONT_GEN_BIN) + " '" +
                              (dir_ / "absent.hex").string() + "' '" + base + "' '" + out.string() +
                              "' 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string said;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) said += buf;
  const int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  EXPECT_NE(said.find("absent.hex"), std::string::npos) << said;
  EXPECT_NE(said.find("install the Debian package unifont"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(std::filesystem::exists(out.string() + ".tmp"));
}

}  // namespace
}  // namespace pc98
