/*
 * Tests how values are put into message patterns and how the singular or plural form is chosen,
 * with the messages left in English.
 */
#include "frontend/app/i18n.h"

#include <gtest/gtest.h>

namespace kx98 {
namespace {

TEST(Fill, PutsEachValueWhereItsNumberStands) {
  struct Case {
    std::string_view pattern;
    std::string expected;
  };
  // Each pattern gets the same two values, a.gif and b.gif, so {2} has no value and stays as
  // written.
  const Case cases[] = {
      {"{0} and {1} are the same file", "a.gif and b.gif are the same file"},
      // A translation that reorders the values.
      {"{1}と{0}は同じファイルです", "b.gifとa.gifは同じファイルです"},
      {"{0}, {0} again", "a.gif, a.gif again"},
      {"no values", "no values"},
      // Braces that are not a value's place are kept as they are.
      {"{} {x} {2} {", "{} {x} {2} {"},
      {"{{0}}", "{a.gif}"},
      {"}{1}", "}b.gif"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fill(c.pattern, {"a.gif", "b.gif"}), c.expected) << c.pattern;
}

TEST(Fill, TakesNumbersAsText) {
  EXPECT_EQ(trf("--at: at most {0} times", 100), "--at: at most 100 times");
  EXPECT_EQ(trf("{0} of {1}", std::string("one"), 2u), "one of 2");
}

TEST(Trn, ChoosesTheEnglishFormByTheCountWithoutACatalogue) {
  EXPECT_STREQ(trn("a time", "times", 1), "a time");
  EXPECT_STREQ(trn("a time", "times", 0), "times");
  // The first 3 chooses the form and the second fills {0}.
  EXPECT_EQ(trnf("{0} frame", "{0} frames", 3, 3), "3 frames");
}

}  // namespace
}  // namespace kx98
