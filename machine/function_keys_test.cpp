/*
 * Checks the mapping from key codes to programmable key numbers, first over all 256 codes and then
 * for chosen keys, and the drawing of the function-key line. The drawing test fills a text row
 * from the key table and reads back both characters and attributes.
 */
#include "machine/function_keys.h"

#include <gtest/gtest.h>

#include "machine/key_codes.h"
#include "machine/text_memory.h"

namespace pc98 {
namespace {

TEST(KeyCodes, EveryProgrammableKeyNumberHasOneKeyCode) {
  int seen[FunctionKeys::kLastKey + 1] = {};
  for (int scan = 0; scan < 256; ++scan) {
    const int n = keys::programmable_key_number(static_cast<uint8_t>(scan));
    // These two stop the test on failure because n indexes seen next. Codes of other keys all land
    // in seen[0], which the loop below leaves out.
    ASSERT_GE(n, 0);
    ASSERT_LE(n, FunctionKeys::kLastKey);
    ++seen[n];
  }
  for (int n = 1; n <= FunctionKeys::kLastKey; ++n) EXPECT_EQ(seen[n], 1) << "key " << n;
}

TEST(KeyCodes, NamedKeysMapToTheirNumbers) {
  struct Case {
    keys::Key key;
    int number;
  };
  for (Case c : {Case{keys::f(1), 1}, Case{keys::f(10), 10}, Case{keys::shift_f(1), 11},
                 Case{keys::shift_f(10), 20}, Case{keys::kRollUp, 21}, Case{keys::kDel, 24},
                 Case{keys::kDown, 28}, Case{keys::kClr, 29}, Case{keys::kHome, 31},
                 Case{keys::vf(1), 32}, Case{keys::ctrl_f(10), 51}, Case{keys::letter('a'), 0},
                 Case{keys::kReturn, 0}, Case{keys::kEsc, 0}}) {
    EXPECT_EQ(keys::programmable_key_number(c.key.scan), c.number) << int{c.key.scan};
  }
}

TEST(FunctionKeys, RenderLineDrawsTenReversedLabelsInTwoGroups) {
  FunctionKeys fk;
  fk.keys[6].label = {'a', 'b', 'c', 'd', 'e', 'f'};
  TextMemory t;
  fk.render_line(t, 24);
  std::string row;
  for (int c = 0; c < 80; ++c) row += static_cast<char>(t.code(c, 24));
  // Five labels of six columns with four single blanks between them make 34 columns, 4 to 37.
  EXPECT_EQ(row.substr(4, 34), " C1     CU     CA     S1     SU   ");
  EXPECT_EQ(row.substr(42, 6), "abcdef");  // f.6 as the table has it now
  EXPECT_EQ(t.attr(4, 24), 0xE5);
  EXPECT_EQ(t.attr(10, 24), 0xE1);  // the blank between labels is not reversed
  EXPECT_EQ(t.attr(0, 24), 0xE1);
}

}  // namespace
}  // namespace pc98
