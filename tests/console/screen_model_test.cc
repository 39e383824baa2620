// The DOS screen rules, checked cell by cell on small screens.

#include "console/screen_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/run_error.h"

namespace zephalon {
namespace {

// Cells as text: '~' for a cell the program never wrote, '_' for a blank.
std::string cellsText(const ScreenCell* cells, int width) {
  std::string text;
  for (int column = 1; column <= width; ++column) {
    const ScreenCell& cell = cells[column - 1];
    if (cell.colour == kUnknownColour) {
      text += '~';
    } else if (cell.glyph == ' ') {
      text += '_';
    } else {
      text += static_cast<char>(cell.glyph);
    }
  }
  return text;
}

std::vector<std::string> rowsOf(const ScreenModel& model) {
  std::vector<std::string> rows;
  for (int row = 1; row <= model.height(); ++row) rows.push_back(cellsText(model.rowCells(row), model.width()));
  return rows;
}

// A row's colours, one hex digit per cell, '~' for an unwritten cell.
std::string coloursOf(const ScreenModel& model, int row) {
  std::string text;
  for (int column = 1; column <= model.width(); ++column) {
    const ScreenCell& cell = model.cell(row, column);
    text += cell.colour == kUnknownColour ? '~' : "0123456789ABCDEF"[cell.colour];
  }
  return text;
}

struct ScreenCase {
  const char* name;
  std::function<void(ScreenModel&)> actions;
  std::vector<std::string> rows;  // a 10x5 screen: window rows 1-4, row 5 kept
  int cursorRow;
  int cursorColumn;
  int startRow = 1;
  int startColumn = 1;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

const ScreenCase kScreenCases[] = {
    {"a text that fits is written at the cursor",
     [](ScreenModel& s) { s.write("abc"); },
     {"abc~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~"}, 1, 4},
    {"a text longer than the room left starts on the next row",
     [](ScreenModel& s) { s.moveCursor(1, 6); s.write("abcdef"); },
     {"~~~~~~~~~~", "abcdef~~~~", "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~"}, 2, 7},
    {"the same text from column 1 wraps over the rows it needs",
     [](ScreenModel& s) { s.write("abcdefghijkl"); },
     {"abcdefghij", "kl~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~"}, 2, 3},
    {"a text ending in the last column reads back as the next row, column 1",
     [](ScreenModel& s) { s.moveCursor(1, 6); s.write("abcde"); },
     {"~~~~~abcde", "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~"}, 2, 1},
    {"on the window's bottom row it reads back as the same row, column 1",
     [](ScreenModel& s) { s.moveCursor(4, 6); s.write("abcde"); },
     {"~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~abcde", "~~~~~~~~~~"}, 4, 1},
    {"on the last row too, since the next character scrolls to the window's bottom row",
     [](ScreenModel& s) { s.moveCursor(5, 6); s.write("abcde"); },
     {"~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~abcde"}, 4, 1},
    {"past the right edge the next character goes to the next row",
     [](ScreenModel& s) { s.moveCursor(1, 6); s.write("abcde"); s.write(""); s.write("f"); },
     {"~~~~~abcde", "f~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~"}, 2, 2},
    {"past the right edge on the window's bottom row the next character scrolls",
     [](ScreenModel& s) { s.moveCursor(4, 1); s.write("abcdefghij"); s.write("k"); },
     {"~~~~~~~~~~", "~~~~~~~~~~", "abcdefghij", "k_________", "~~~~~~~~~~"}, 4, 2},
    {"a text ending in the last column, then a line end, takes one row",
     [](ScreenModel& s) { s.write("abcdefghij"); s.lineEnd(); s.write("k"); },
     {"abcdefghij", "k~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~"}, 2, 2},
    {"an empty line end in column 1 leaves an empty row, in another column it ends the row",
     [](ScreenModel& s) { s.write("a"); s.lineEnd(); s.lineEnd(); s.write("b"); },
     {"a~~~~~~~~~", "~~~~~~~~~~", "b~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~"}, 3, 2},
    {"a line end on the window's bottom row scrolls rows 1-4; row 5 stays",
     [](ScreenModel& s) {
       s.moveCursor(5, 1);
       s.write("status");
       s.moveCursor(1, 1);
       for (const char* line : {"one", "two", "three", "four", "five"}) {
         s.write(line);
         s.lineEnd();
       }
     },
     {"three~~~~~", "four~~~~~~", "five______", "__________", "status~~~~"}, 4, 1},
    {"a line end on the last row scrolls the window and lands on its bottom row",
     [](ScreenModel& s) { s.write("top"); s.moveCursor(5, 3); s.write("x"); s.lineEnd(); s.write("y"); },
     {"~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~", "y_________", "~~x~~~~~~~"}, 4, 2},
    {"CR and LF in a text are line ends",
     [](ScreenModel& s) { s.write("a\rb\nc"); },
     {"a~~~~~~~~~", "b~~~~~~~~~", "c~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~"}, 3, 2},
    {"a tab writes blanks up to the next column 8k+1, at least one",
     [](ScreenModel& s) { s.write("\tx"); s.lineEnd(); s.write("abcdefg\tx"); s.lineEnd(); s.write("abcdefgh\t"); },
     {"________x~", "abcdefg_x~", "abcdefgh__", "~~~~~~~~~~", "~~~~~~~~~~"}, 4, 1},
    {"a tab past the right edge starts the next row",
     [](ScreenModel& s) { s.write("abcdefghij\tx"); },
     {"abcdefghij", "________x~", "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~"}, 2, 10},
    {"0x0B homes the cursor in the window",
     [](ScreenModel& s) { s.moveCursor(3, 4); s.write("ab\vc"); },
     {"c~~~~~~~~~", "~~~~~~~~~~", "~~~ab~~~~~", "~~~~~~~~~~", "~~~~~~~~~~"}, 1, 2},
    {"0x0C clears the window, not the last row, and homes the cursor",
     [](ScreenModel& s) { s.moveCursor(5, 1); s.write("kept"); s.moveCursor(2, 2); s.write("ab\fc"); },
     {"c_________", "__________", "__________", "__________", "kept~~~~~~"}, 1, 2},
    {"0x1C-0x1F move the cursor right, left, up and down within the window",
     [](ScreenModel& s) { s.moveCursor(2, 1); s.write("\x1c" "a" "\x1d\x1d" "b" "\x1e" "c" "\x1f\x1f" "d"); },
     {"~c~~~~~~~~", "ba~~~~~~~~", "~~d~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~"}, 3, 4},
    {"the cursor keys stop at the window's edges",
     [](ScreenModel& s) { s.write("\x1d\x1e" "a"); s.moveCursor(4, 10); s.write("\x1c"); s.write("\x1f"); s.write("b"); },
     {"a~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~b", "~~~~~~~~~~"}, 4, 1},
    {"0x07 beeps without moving; 0x08, 0x00, 0x1B and the others show as glyphs",
     [](ScreenModel& s) { s.write(std::string_view("a\a\b\x00\x1b\x01\x7f\xff" "b", 9)); },
     {std::string("a\b\x00\x1b\x01\x7f\xff" "b~~", 10), "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~"}, 1, 9},
    {"a number that does not fit the rest of the row starts the next row",
     [](ScreenModel& s) { s.moveCursor(2, 8); s.write(" 42 "); },
     {"~~~~~~~~~~", "~~~~~~~~~~", "_42_~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~"}, 3, 5},
    {"at a saved position on the window's bottom row every such print scrolls",
     [](ScreenModel& s) {
       for (const char* number : {" 1 ", " 2 ", " 3 "}) {
         s.moveCursor(4, 9);
         s.write(number);
       }
     },
     {"~~~~~~~~~~", "_1________", "_2________", "_3________", "~~~~~~~~~~"}, 4, 4},
    {"a longer number covers a shorter one at the same place",
     [](ScreenModel& s) {
       s.write("n:");
       for (const char* number : {" 9 ", " 10 "}) {
         s.moveCursor(1, 3);
         s.write(number);
       }
     },
     {"n:_10_~~~~", "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~"}, 1, 7},
    {"the empty text is written where the cursor is, past the edge too",
     [](ScreenModel& s) { s.moveCursor(2, 10); s.write("a"); s.write(""); },
     {"~~~~~~~~~~", "~~~~~~~~~a", "~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~"}, 3, 1},
    {"starting on the last row moves up one row, same column, and scrolls",
     [](ScreenModel& s) { s.write("ab"); },
     {"~~~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~", "___ab_____", "~~~~~~~~~~"}, 4, 6, 5, 4},
    {"starting past the right edge (a pending wrap) goes on at the next row",
     [](ScreenModel& s) { s.write("ab"); },
     {"~~~~~~~~~~", "~~~~~~~~~~", "ab~~~~~~~~", "~~~~~~~~~~", "~~~~~~~~~~"}, 3, 3, 2, 11},
};

class ScreenRules : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenRules, ShowWhatADosScreenWould) {
  const ScreenCase& c = GetParam();
  SCOPED_TRACE(c.name);
  ScreenModel model(10, 5, c.startRow, c.startColumn);
  c.actions(model);
  EXPECT_EQ(rowsOf(model), c.rows);
  EXPECT_EQ(model.cursorRow(), c.cursorRow);
  EXPECT_EQ(model.cursorColumn(), c.cursorColumn);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenRules, ::testing::ValuesIn(kScreenCases),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST(ScreenModel, TextsOf256BytesOrMoreAlwaysStartANewRow) {
  ScreenModel model(300, 4, 1, 2);
  model.write(std::string(255, 'a'));  // fits the 299 cells left
  EXPECT_EQ(model.cursorRow(), 1);
  model.write(std::string(256, 'b'));
  EXPECT_EQ(model.cell(2, 1).glyph, 'b');
  EXPECT_EQ(model.cursorColumn(), 257);
  ScreenModel fromColumnOne(300, 4, 1, 1);
  fromColumnOne.write(std::string(256, 'c'));
  EXPECT_EQ(fromColumnOne.cursorRow(), 1);
}

TEST(ScreenModel, MoveCursorRefusesPositionsOffTheScreen) {
  ScreenModel model(10, 5, 2, 3);
  for (const auto& [row, column] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {6, 1}, {1, 11}, {-1, -1}}) {
    try {
      model.moveCursor(row, column);
      ADD_FAILURE() << row << "," << column << " accepted";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code, kIllegalFunctionCall);
    }
    EXPECT_EQ(model.row(), 2);
    EXPECT_EQ(model.column(), 3);
  }
  model.moveCursor(5, 10);
  EXPECT_EQ(model.cursorRow(), 5);
  EXPECT_EQ(model.cursorColumn(), 10);
}

TEST(ScreenModel, ColoursStayWithTheCellsTheyWereWrittenIn) {
  ScreenModel model(10, 5, 1, 1);
  model.write("a");
  EXPECT_EQ(coloursOf(model, 1), "7~~~~~~~~~");  // light grey until a colour is set
  model.moveCursor(1, 1);
  model.setColour(15);
  model.write("ZEP");
  model.setColour(7);
  model.write(" - x");
  EXPECT_EQ(coloursOf(model, 1), "FFF7777~~~");
  EXPECT_THROW(model.setColour(16), RunError);
  EXPECT_THROW(model.setColour(-1), RunError);
  model.write("y");  // a refused colour leaves the one set
  EXPECT_EQ(coloursOf(model, 1), "FFF77777~~");
  model.setColour(2);
  model.moveCursor(4, 1);
  model.lineEnd();  // the row a scroll brings in is blank in the current colour
  EXPECT_EQ(coloursOf(model, 4), "2222222222");
  EXPECT_EQ(coloursOf(model, 3), "~~~~~~~~~~");
}

// The renderer passes the rows that left the window on to the terminal's
// history: each as it was when it left, the start-up scroll's unwritten
// row included.
TEST(ScreenModel, KeepsTheRowsThatScrollOutAsTheyLeftAndTheBeeps) {
  ScreenModel model(6, 4, 4, 1);
  model.write("one\ntwo");
  model.moveCursor(2, 1);
  model.write("TW");  // "one", changed on screen before it leaves
  model.moveCursor(3, 1);
  model.write("\a\a\n\n\n");
  std::vector<std::string> left;
  for (int k = 1; k <= model.scrolledOutRows(); ++k) left.push_back(cellsText(model.scrolledOutRow(k), 6));
  EXPECT_EQ(left, (std::vector<std::string>{"~~~~~~", "~~~~~~", "~~~~~~", "TWe___", "two___"}));
  EXPECT_EQ(model.takeBeeps(), 2);
  EXPECT_EQ(model.takeBeeps(), 0);
  model.forgetScrolledOut();
  EXPECT_EQ(model.scrolledOutRows(), 0);
  model.write("\f\n");  // a cleared window is not scrolled out
  EXPECT_EQ(model.scrolledOutRows(), 0);
}

}  // namespace
}  // namespace zephalon
