/*
 * Tests program lookup by name and the joined command line.
 */
#include "frontend/app/launcher.h"

#include <gtest/gtest.h>

namespace kx98 {
namespace {

TEST(Programs, KnownByName) {
  ASSERT_NE(find_program("opening"), nullptr);
  EXPECT_STREQ(find_program("definit")->name, "definit");
  // Names match by exact case.
  EXPECT_EQ(find_program("OPENING"), nullptr);
  EXPECT_EQ(find_program("kx"), nullptr);
}

TEST(CommandLine, AsTypedAtThePrompt) {
  EXPECT_EQ(command_line("opening", {"a", "b"}), "opening a b");
  // Without arguments no blank follows the name.
  EXPECT_EQ(command_line("definit", {}), "definit");
}

}  // namespace
}  // namespace kx98
