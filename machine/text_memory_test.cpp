#include "machine/text_memory.h"

#include <gtest/gtest.h>

namespace pc98 {
namespace {

class TextMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { t.bytes.fill(0xAA); }
  // Character bytes and attribute byte of cell (col,row), read straight from memory.
  uint8_t ch0(int col, int row) const { return t.bytes[TextMemory::cell_offset(col, row)]; }
  uint8_t ch1(int col, int row) const { return t.bytes[TextMemory::cell_offset(col, row) + 1]; }
  uint8_t at0(int col, int row) const {
    return t.bytes[TextMemory::kAttrOffset + TextMemory::cell_offset(col, row)];
  }
  uint8_t at1(int col, int row) const {
    return t.bytes[TextMemory::kAttrOffset + TextMemory::cell_offset(col, row) + 1];
  }
  TextMemory t;
};

TEST_F(TextMemoryTest, AsciiGoesIntoConsecutiveCellsWithZeroSecondByte) {
  EXPECT_EQ(t.write_text(3, 17, "Ab"), 2);
  EXPECT_EQ(t.bytes[2 * (80 * 17 + 3)], 'A');
  EXPECT_EQ(t.bytes[2 * (80 * 17 + 3) + 1], 0);
  EXPECT_EQ(ch0(4, 17), 'b');
  EXPECT_EQ(ch1(4, 17), 0);
  EXPECT_EQ(ch0(5, 17), 0xAA);  // nothing beyond the text
  EXPECT_EQ(at0(3, 17), 0xAA);  // attributes untouched
}

TEST_F(TextMemoryTest, DoubleByteCharactersTakeTwoCellsAsJisHalves) {
  EXPECT_EQ(t.write_text(75, 24, "\x82\xa8\x82\xe0"), 4);  // おも
  const uint8_t expected[4][2] = {{0x04, 0x2A}, {0x84, 0x2A}, {0x04, 0x62}, {0x84, 0x62}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ch0(75 + i, 24), expected[i][0]) << "cell " << 75 + i;
    EXPECT_EQ(ch1(75 + i, 24), expected[i][1]) << "cell " << 75 + i;
  }
  EXPECT_EQ(ch0(79, 24), 0xAA);
}

TEST_F(TextMemoryTest, TextRunsOnIntoTheNextRow) {
  t.write_text(79, 3, "xy");
  EXPECT_EQ(ch0(79, 3), 'x');
  EXPECT_EQ(ch0(0, 4), 'y');
}

TEST_F(TextMemoryTest, AttributeWriteCoversExactlyTheCellsWritten) {
  const uint8_t attr = 7;
  EXPECT_EQ(t.write_text(10, 5, "a\x82\xa8z", &attr), 4);
  EXPECT_EQ(at0(9, 5), 0xAA);
  for (int col = 10; col <= 13; ++col) {
    EXPECT_EQ(at0(col, 5), 7) << col;
    EXPECT_EQ(at1(col, 5), 0) << col;
  }
  EXPECT_EQ(at0(14, 5), 0xAA);
  EXPECT_EQ(ch0(13, 5), 'z');
}

TEST_F(TextMemoryTest, LeadByteBeforeTheTerminatorEndsTheText) {
  const uint8_t attr = 7;
  EXPECT_EQ(t.write_text(0, 0, "A\x82", &attr), 1);
  EXPECT_EQ(ch0(1, 0), 0xAA);
  EXPECT_EQ(at0(1, 0), 0xAA);
}

TEST_F(TextMemoryTest, CharacterWriteStopsAtTheEndOfTextMemory) {
  // Cell 8190 (column 30 of row 102) holds the last two character bytes of text memory.
  EXPECT_EQ(t.write_text(30, 102, "ABCD"), 2);
  EXPECT_EQ(t.bytes[16380], 'A');
  EXPECT_EQ(t.bytes[16382], 'B');
  // A double-byte character that does not fit whole is not written.
  TextMemory u;
  EXPECT_EQ(u.write_text(31, 102, "\x82\xa8"), 0);
  EXPECT_EQ(u.bytes[16382], 0);
}

TEST_F(TextMemoryTest, AttributeWriteStopsWhereTheAttributeWouldPassTheEnd) {
  // Cell 4095 (column 15 of row 51) has the last attribute of text memory.
  const uint8_t attr = 0x41;
  EXPECT_EQ(t.write_text(14, 51, "abc", &attr), 2);
  EXPECT_EQ(t.bytes[16380], 0x41);
  EXPECT_EQ(t.bytes[16382], 0x41);
  EXPECT_EQ(t.bytes[8192], 0xAA);  // the third character was not put either
}

TEST_F(TextMemoryTest, CellsBeforeTheStartOfMemoryAreSkipped) {
  EXPECT_EQ(t.write_text(-2, 0, "ABCD"), 4);
  EXPECT_EQ(ch0(0, 0), 'C');
  EXPECT_EQ(ch0(1, 0), 'D');
}

TEST_F(TextMemoryTest, FillAttrSetsTheInclusiveRectangleAndLeavesCharacters) {
  t.fill_attr(0, 0, 79, 24, 5);
  t.fill_attr(2, 1, 77, 23, 0xE1);
  struct Cell {
    int col, row;
    uint8_t attr;
  };
  for (Cell c : {Cell{0, 0, 5}, Cell{79, 24, 5}, Cell{1, 12, 5}, Cell{78, 12, 5}, Cell{2, 1, 0xE1},
                 Cell{77, 23, 0xE1}, Cell{40, 24, 5}, Cell{40, 0, 5}}) {
    EXPECT_EQ(at0(c.col, c.row), c.attr) << c.col << "," << c.row;
    EXPECT_EQ(at1(c.col, c.row), 0) << c.col << "," << c.row;
  }
  EXPECT_EQ(ch0(40, 12), 0xAA);
  EXPECT_EQ(at0(0, 25), 0xAA);  // nothing past the rectangle
}

TEST_F(TextMemoryTest, FillAttrOutsideMemoryIsDropped) {
  t.fill_attr(0, 50, 79, 200, 3);  // runs far past the end of the attribute plane
  EXPECT_EQ(t.bytes[16382], 3);
  EXPECT_EQ(at0(79, 49), 0xAA);
}

}  // namespace
}  // namespace pc98
