// The text frame and the credit lines in text memory.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "machine/machine.h"
#include "opening/opening.h"
#include "opening/test_machine.h"
#include "platform/platform.h"

namespace {

using opening::testing::run_on_machine;
using pc98::TextMemory;

// The attribute plane repeats the cell layout of the character plane from kAttrOffset on, so one
// cell offset serves both. Only the first byte of the attribute cell is returned.
uint8_t attr_at(const pc98::Machine& m, int col, int row) {
  return m.tvram.bytes[TextMemory::kAttrOffset + TextMemory::cell_offset(col, row)];
}

// Collects the first byte of each of the 80 cells. The second byte is expected to be 0 along the
// way, so a two-byte character fails here instead of passing as an odd letter.
std::string row_text(const pc98::Machine& m, int row) {
  std::string s;
  for (int col = 0; col < 80; ++col) {
    const int off = TextMemory::cell_offset(col, row);
    EXPECT_EQ(m.tvram.bytes[off + 1], 0) << col << "," << row;
    s.push_back(static_cast<char>(m.tvram.bytes[off]));
  }
  return s;
}

// Blank cells in the character plane, an attribute of 0 everywhere: what the frame finds.
void blank_text_layer(pc98::Machine& m) {
  m.tvram.bytes.fill(0);
  // A cell is two bytes: the step of 2 puts the blank in the first and leaves the second at 0.
  for (int i = 0; i < 80 * 25; ++i) m.tvram.bytes[2 * i] = ' ';
}

TEST(TextFrame, FrameIsOpaqueBlackAroundAWhiteWindow) {
  pc98::Machine machine;
  run_on_machine(machine, [&] {
    blank_text_layer(machine);
    const auto chars_before = machine.tvram.bytes;
    opening::text_frame();
    // Only the attribute plane changes.
    EXPECT_TRUE(std::equal(chars_before.begin(), chars_before.begin() + TextMemory::kAttrOffset,
                           machine.tvram.bytes.begin()));
  });
  struct Cell {
    int col, row;
    uint8_t attr;
  };
  // The cells straddle the edges of the window, columns 2 to 77 and rows 1 to 23: (1, 12) must
  // still be frame, while (2, 1) is already window.
  const Cell cells[] = {{0, 0, 5},      {79, 24, 5},   {1, 12, 5},    {78, 12, 5},   {0, 12, 5},
                        {79, 1, 5},     {2, 0, 5},     {77, 0, 5},    {2, 1, 0xE1},  {77, 23, 0xE1},
                        {40, 12, 0xE1}, {2, 23, 0xE1}, {77, 1, 0xE1}, {40, 21, 0xE1}};
  for (const Cell& c : cells)
    EXPECT_EQ(attr_at(machine, c.col, c.row), c.attr) << c.col << "," << c.row;
  for (int col = 0; col < 80; ++col) {
    EXPECT_EQ(attr_at(machine, col, 24), 5) << col;
    EXPECT_EQ(attr_at(machine, col, 0), 5) << col;
  }
  // Only the first byte of an attribute cell carries the attribute.
  for (int i = 0; i < 80 * 25; ++i)
    EXPECT_EQ(machine.tvram.bytes[TextMemory::kAttrOffset + 2 * i + 1], 0);
}

TEST(Credits, SixLinesFromColumnThreeWithAttributesUntouched) {
  pc98::Machine machine;
  run_on_machine(machine, [&] {
    blank_text_layer(machine);
    opening::text_frame();
    // A visible filler shows exactly which cells the lines write, blanks included.
    for (int i = 0; i < 80 * 25; ++i) machine.tvram.bytes[2 * i] = '.';
    // Copied after the frame and the filler are in place, so that any difference comes from
    // credits() alone.
    const auto before = machine.tvram.bytes;
    opening::credits();
    EXPECT_TRUE(std::equal(before.begin() + TextMemory::kAttrOffset, before.end(),
                           machine.tvram.bytes.begin() + TextMemory::kAttrOffset));
  });
  // The expected row: 80 fillers with the text laid over them from column 3. The replaced stretch
  // is as long as the text, so the row stays 80 long.
  auto line = [](const std::string& text) {
    std::string s(80, '.');
    s.replace(3, text.size(), text);
    return s;
  };
  struct Row {
    int row;
    std::string text;
    // Start column plus length minus one: the 42 characters of row 17 end at 3 + 42 - 1 = 44.
    int last_col;  // last cell written
  };
  const Row rows[] = {
      {17, "                Executive Producer   KELMO", 44},
      {18, "                        Programmer   KELMO SOFT", 49},
      {19, "                Character Designer   Kelmo Vint Systems", 57},
      {20, "                    Sound Composer   pilcoNEVUS           ", 60},
      {22, "                      Presented by   Kelmo Soft Works", 55},
      {23, "          Copyright (C) Kelmo Soft Works.  All rights reserved.           ", 76},
  };
  for (const Row& r : rows) {
    const std::string shown = row_text(machine, r.row);
    EXPECT_EQ(shown, line(r.text)) << "row " << r.row;
    // Trailing blanks count as written. Row 20 therefore ends at 60, although its last letter
    // stands at 49. Row 23 has full stops of its own, which equal the filler, but it ends in
    // blanks, so the search still finds its true end.
    EXPECT_EQ(shown.find_last_not_of('.'), static_cast<size_t>(r.last_col)) << "row " << r.row;
    // Row 23 is running text without the role and name columns.
    if (r.row != 23) {
      // The role ends at column 36 and the name begins at column 40.
      EXPECT_NE(shown[36], ' ') << "row " << r.row;
      EXPECT_EQ(shown.substr(37, 3), "   ") << "row " << r.row;
      EXPECT_NE(shown[40], ' ') << "row " << r.row;
    }
  }
  // Row 21 is the gap between the credits; the others lie outside them.
  for (int row : {0, 1, 16, 21, 24}) EXPECT_EQ(row_text(machine, row), std::string(80, '.')) << row;
}

}  // namespace
