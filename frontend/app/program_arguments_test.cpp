/*
 * Checks program_arguments twice over: a table of single arguments compared byte for byte with
 * what the program should get, and a list in which one argument cannot be converted.
 */
#include "frontend/app/program_arguments.h"

#include <gtest/gtest.h>

#include "frontend/app/failure.h"
#include "frontend/app/launch_marker.h"

namespace kx98 {
namespace {

struct ArgCase {
  std::string given;
  std::string program_gets;
};

class Arguments : public ::testing::TestWithParam<ArgCase> {};

TEST_P(Arguments, ReachTheProgramInShiftJis) {
  EXPECT_EQ(program_arguments({GetParam().given}),
            std::vector<std::string>{GetParam().program_gets});
}

// In Shift-JIS each of these kanji takes two bytes and each half-width katakana one. The raw case
// gives the very bytes that the kanji case expects, so it would fail if they were converted a
// second time.
INSTANTIATE_TEST_SUITE_P(Cases, Arguments,
                         ::testing::Values(ArgCase{"--marker", std::string(launch_marker())},
                                           ArgCase{"plain", "plain"},
                                           ArgCase{"起動", "\x8B\x4E\x93\xAE"},
                                           ArgCase{"ｶﾅ", "\xB6\xC5"},
                                           // Already Shift-JIS (not UTF-8): passed as it is.
                                           ArgCase{"\x8B\x4E\x93\xAE", "\x8B\x4E\x93\xAE"},
                                           // Not UTF-8 either: a surrogate's form, an overlong '/'.
                                           ArgCase{"\xED\xA0\x80", "\xED\xA0\x80"},
                                           ArgCase{"\xC0\xAF", "\xC0\xAF"}, ArgCase{"", ""}));

TEST(Arguments, AnUnrepresentableCharacterIsRefused) {
  try {
    // The last three bytes are valid UTF-8 (U+2603), so the argument reaches the conversion
    // instead of passing through as raw bytes.
    program_arguments({"ok", "snow \xE2\x98\x83"});
    FAIL();
  } catch (const Failure& e) {
    EXPECT_EQ(e.status, kUsageStatus);
    EXPECT_EQ(e.message, "argument 2 'snow \xE2\x98\x83' has a character Shift-JIS cannot hold");
  }
}

}  // namespace
}  // namespace kx98
