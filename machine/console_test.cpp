/*
 * Drives the console by printing strings into a whole machine, then checks text memory, the cursor
 * and the bytes that reached the host. Each test starts from a fresh fixture, whose default
 * profile gives 25 lines with the function-key line shown, so the console area has 24 rows. Row
 * and column arguments of the helpers count from 0, those inside escape sequences from 1.
 */
#include "machine/console.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/machine.h"

namespace pc98 {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  // The profile goes in at construction, so a derived fixture can start the machine in another
  // mode.
  explicit ConsoleTest(Config c = Config{}) : m(c) {
    m.set_console_sink([this](std::string_view b) { host.append(b); });
  }
  void print(std::string_view s) { m.console.put(m, s); }
  // The single-byte characters of a row from col on, n cells.
  std::string row_text(int row, int col = 0, int n = 80) const {
    std::string s;
    for (int c = col; c < col + n; ++c) s += static_cast<char>(m.tvram.code(c, row));
    return s;
  }
  std::string trimmed_row(int row) const {
    std::string s = row_text(row);
    // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, which yields an empty
    // string.
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  Machine m;
  std::string host;
};

TEST_F(ConsoleTest, PrintsAtTheCursorWithTheDefaultAttributeAndPassesBytesOn) {
  print("AB\r\nC");
  EXPECT_EQ(row_text(0, 0, 2), "AB");
  EXPECT_EQ(m.tvram.attr(0, 0), 0xE1);
  EXPECT_EQ(row_text(1, 0, 1), "C");
  EXPECT_EQ(m.console.cursor_x, 1);
  EXPECT_EQ(m.console.cursor_y, 1);
  EXPECT_EQ(host, "AB\r\nC");
}

TEST_F(ConsoleTest, LineFeedAloneKeepsTheColumn) {
  print("ab\ncd");
  EXPECT_EQ(row_text(0, 0, 2), "ab");
  EXPECT_EQ(row_text(1, 2, 2), "cd");
}

TEST_F(ConsoleTest, BackspaceAndTabMoveTheCursor) {
  print("abc\x08X\tY");
  // Backspace steps back onto c, X replaces it, and the tab goes from column 3 to column 8.
  EXPECT_EQ(row_text(0, 0, 9), "abX     Y");
}

TEST_F(ConsoleTest, EscapeSequencesActOnTheScreenButAreNotPassedOn) {
  print("junk");
  print("\x1b[2JX\x1b[5;10HZ\x1b[>5h");
  EXPECT_EQ(host, "junkXZ");
  EXPECT_EQ(row_text(0, 0, 4), "X   ");  // cleared, then X at home
  EXPECT_EQ(m.tvram.code(9, 4), 'Z');    // row 5, column 10, counted from 1
  EXPECT_EQ(m.console.cursor_x, 10);
  EXPECT_EQ(m.console.cursor_y, 4);
  EXPECT_FALSE(m.console.cursor_visible);
  print("\x1b[>5l");
  EXPECT_TRUE(m.console.cursor_visible);
}

TEST_F(ConsoleTest, ClearBlanksEveryCellWithTheDefaultAttribute) {
  // Foreign attributes and text make sure the blanks checked below come from the clear.
  m.tvram.fill_attr(0, 0, 79, 24, 5);
  m.tvram.write_text(0, 10, "something");
  // The function-key line is hidden first; otherwise the clear would redraw its labels and row 24
  // would not be empty.
  print("\x1b[>1h\x1b[2J");
  for (int row = 0; row < 25; ++row) {
    EXPECT_EQ(trimmed_row(row), "") << row;
    EXPECT_EQ(m.tvram.attr(79, row), 0xE1) << row;
  }
  EXPECT_EQ(m.console.cursor_x, 0);
  EXPECT_EQ(m.console.cursor_y, 0);
}

TEST_F(ConsoleTest, AControlCodeBreaksAnUnfinishedSequenceOffAndStillActs) {
  print("ab\x1b[12\r\nc");
  // Column 0 shows that the carriage return acted: without it, c would land in column 2.
  EXPECT_EQ(row_text(1, 0, 1), "c");
  EXPECT_EQ(host, "ab\r\nc");
}

TEST_F(ConsoleTest, EraseToEndOfLineKeepsWhatIsLeftOfTheCursor) {
  // Column 3 is index 2, so c is the first cell erased.
  print("abcdef\x1b[1;3H\x1b[K");
  EXPECT_EQ(row_text(0, 0, 6), "ab    ");
}

TEST_F(ConsoleTest, DoubleByteCharacterTakesTwoCellsAndNeverSplits) {
  print("\x1b[1;80H\x82\xa8");  // お at the last column moves to the next row
  // Only one cell was left on the row, so it is skipped and stays blank.
  EXPECT_EQ(m.tvram.code(79, 0), ' ');
  EXPECT_EQ(m.tvram.code(0, 1), 0x04);
  EXPECT_EQ(m.tvram.code2(0, 1), 0x2A);
  EXPECT_EQ(m.tvram.code(1, 1), 0x84);
  EXPECT_EQ(m.console.cursor_x, 2);
  EXPECT_EQ(host, "\x82\xa8");
}

TEST_F(ConsoleTest, WritingPastTheLastColumnWrapsToTheNextRow) {
  // a and b fill columns 78 and 79; the wrap follows b at once.
  print("\x1b[1;79Habc");
  EXPECT_EQ(row_text(0, 78, 2), "ab");
  EXPECT_EQ(row_text(1, 0, 1), "c");
}

// The function-key line of the boot table: labels in reverse on the last row.
TEST_F(ConsoleTest, FunctionKeyLineShowsTheLabelsOnTheLastRow) {
  ASSERT_TRUE(m.console.fkey_line_shown);
  EXPECT_EQ(row_text(24, 4, 6), " C1   ");
  EXPECT_EQ(m.tvram.attr(4, 24) & TextMemory::kReverse, TextMemory::kReverse);
  print("\x1b[>1h");
  EXPECT_FALSE(m.console.fkey_line_shown);
  EXPECT_EQ(trimmed_row(24), "");
  EXPECT_EQ(m.tvram.attr(4, 24), 0xE1);
  print("\x1b[>1l");
  EXPECT_EQ(row_text(24, 4, 6), " C1   ");
}

TEST_F(ConsoleTest, ScrollingStaysAboveTheFunctionKeyLine) {
  for (int i = 0; i < 25; ++i) print("L" + std::to_string(i) + "\r\n");
  // 24 console rows: L0 and L1 scrolled off, the cursor on the last console row.
  EXPECT_EQ(trimmed_row(0), "L2");
  // L24 was written on row 23, and its own line feed scrolled it up one.
  EXPECT_EQ(trimmed_row(22), "L24");
  EXPECT_EQ(trimmed_row(23), "");
  EXPECT_EQ(m.console.cursor_y, 23);
  EXPECT_EQ(row_text(24, 4, 6), " C1   ");
}

TEST_F(ConsoleTest, WithoutTheFunctionKeyLineAll25RowsScroll) {
  print("\x1b[>1h");
  // The first 24 line feeds bring the cursor to row 24, the other two scroll L0 and L1 away.
  for (int i = 0; i < 26; ++i) print("L" + std::to_string(i) + "\r\n");
  EXPECT_EQ(trimmed_row(0), "L2");
  EXPECT_EQ(trimmed_row(23), "L25");
  EXPECT_EQ(trimmed_row(24), "");
  EXPECT_EQ(m.console.cursor_y, 24);
}

TEST_F(ConsoleTest, TwentyLineModeMovesTheFunctionKeyLineAndTheScrollArea) {
  // The x is there to show that the mode switch clears the screen.
  print("x\x1b[>3h");
  EXPECT_EQ(m.console.lines, 20);
  EXPECT_EQ(m.console.rows(), 19);
  EXPECT_EQ(trimmed_row(0), "");  // the switch clears the screen
  EXPECT_EQ(row_text(19, 4, 6), " C1   ");
  // The labels stood here in 25-line mode; the clear covers rows beyond the new line count as
  // well.
  EXPECT_EQ(trimmed_row(24), "");
  // With 19 console rows, 18 line feeds reach row 18 and two scroll, so L2 is on top.
  for (int i = 0; i < 20; ++i) print("L" + std::to_string(i) + "\r\n");
  EXPECT_EQ(trimmed_row(0), "L2");
  EXPECT_EQ(trimmed_row(17), "L19");
  EXPECT_EQ(m.console.cursor_y, 18);
  EXPECT_EQ(row_text(19, 4, 6), " C1   ");
  print("\x1b[>3l");
  EXPECT_EQ(m.console.lines, 25);
  EXPECT_EQ(trimmed_row(19), "");
  EXPECT_EQ(row_text(24, 4, 6), " C1   ");
}

TEST_F(ConsoleTest, ShowingTheFunctionKeyLineMovesTextOutOfTheLastRow) {
  // Row 25 can only be reached while the function-key line is hidden; otherwise set_cursor stops
  // one row higher.
  print("\x1b[>1h\x1b[25;1Hbottom");
  print("\x1b[>1l");
  EXPECT_EQ(trimmed_row(23), "bottom");
  EXPECT_EQ(m.console.cursor_y, 23);
  EXPECT_EQ(row_text(24, 4, 6), " C1   ");
}

TEST_F(ConsoleTest, AttributeSequencesColourPrintedText) {
  print("\x1b[31;7mR\x1b[0mW");
  // Red replaces the white of the default attribute, while its kShown bit stays.
  EXPECT_EQ(m.tvram.attr(0, 0), TextMemory::kRed | TextMemory::kReverse | TextMemory::kShown);
  EXPECT_EQ(m.tvram.attr(1, 0), 0xE1);
}

class TwentyLineStart : public ConsoleTest {
 protected:
  // Static, because it runs before the base class is constructed.
  static Config twenty() {
    Config c;
    c.text_lines = 20;
    c.fkey_line = false;
    return c;
  }
  TwentyLineStart() : ConsoleTest(twenty()) {}
};

TEST_F(TwentyLineStart, PowerOnTakesLinesAndFunctionKeyLineFromTheProfile) {
  EXPECT_EQ(m.console.lines, 20);
  EXPECT_FALSE(m.console.fkey_line_shown);
  EXPECT_EQ(m.console.rows(), 20);
  // Labels would stand on this row if the profile had left the line shown.
  EXPECT_EQ(trimmed_row(19), "");
}

}  // namespace
}  // namespace pc98
