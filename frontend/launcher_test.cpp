/*
 * Covers the launcher's text handling and lookups: the marker in both encodings, arguments on
 * their way to a program, UTF-8 validation, program names and the joined command line.
 */
#include "frontend/launcher.h"

#include <gtest/gtest.h>

#include "frontend/options.h"

namespace kx98 {
namespace {

TEST(Marker, IsTheFilersSentence) {
  EXPECT_EQ(launch_marker().size(), 42u);
  EXPECT_EQ(launch_marker_utf8(), "ケルモファイラーから正しく起動されました。");
  // The round trip shows that the conversion to UTF-8 loses nothing of the marker.
  EXPECT_EQ(sjis_from_utf8(launch_marker_utf8()), launch_marker());
}

struct ArgCase {
  std::string given;
  std::string program_gets;
};

class Arguments : public ::testing::TestWithParam<ArgCase> {};

TEST_P(Arguments, ReachTheProgramInShiftJis) {
  EXPECT_EQ(program_arguments({GetParam().given}),
            std::vector<std::string>{GetParam().program_gets});
}

// Half-width kana become one Shift-JIS byte each, full-width characters two. The empty argument
// must survive as an empty one, not vanish from the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, Arguments,
    ::testing::Values(ArgCase{"--marker", std::string(launch_marker())}, ArgCase{"plain", "plain"},
                      ArgCase{"起動", "\x8B\x4E\x93\xAE"}, ArgCase{"ｶﾅ", "\xB6\xC5"},
                      // Already Shift-JIS (not UTF-8): passed as it is.
                      ArgCase{"\x8B\x4E\x93\xAE", "\x8B\x4E\x93\xAE"}, ArgCase{"", ""}));

TEST(Arguments, AnUnrepresentableCharacterIsRefused) {
  try {
    // The bytes are U+2603, which code page 932 lacks. "ok" converts first, so the message has to
    // count to 2.
    program_arguments({"ok", "snow \xE2\x98\x83"});
    FAIL();
  } catch (const UsageError& e) {
    EXPECT_NE(std::string(e.what()).find("argument 2"), std::string::npos) << e.what();
  }
}

TEST(Utf8, WellFormedOnly) {
  EXPECT_TRUE(is_utf8("abc"));
  EXPECT_TRUE(is_utf8("ケ"));
  EXPECT_FALSE(is_utf8("\xE3\x82"));      // cut short
  EXPECT_FALSE(is_utf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(is_utf8("\xED\xA0\x80"));  // surrogate
  // 0x83 has the form of a continuation byte and cannot start a character.
  EXPECT_FALSE(is_utf8("\x83\x50"));
}

TEST(Programs, KnownByName) {
  ASSERT_NE(find_program("opening"), nullptr);
  EXPECT_STREQ(find_program("definit")->name, "definit");
  // Names match exactly, case included.
  EXPECT_EQ(find_program("OPENING"), nullptr);
  EXPECT_EQ(find_program("kx"), nullptr);
}

TEST(CommandLine, AsTypedAtThePrompt) {
  EXPECT_EQ(command_line("opening", {"a", "b"}), "opening a b");
  EXPECT_EQ(command_line("definit", {}), "definit");
}

}  // namespace
}  // namespace kx98
