#include "support/terminal_emulator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "console/code_page_437.h"

namespace zephalon::testing {

char32_t Emulator::character(int row, int column) const {
  const VTermScreenCell cell = at(row, column);
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

int Emulator::colour(int row, int column) const {
  const VTermScreenCell cell = at(row, column);
  if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || !VTERM_COLOR_IS_INDEXED(&cell.fg)) return -1;
  return cell.fg.indexed.idx;
}

std::string Emulator::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= width_; ++column) {
    const char32_t c = character(row, column);
    text += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return text;
}

void Emulator::cursor(int& row, int& column) const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  row = position.row + 1;
  column = position.col + 1;
}

VTermScreenCell Emulator::at(int row, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return cell;
}

void expectSameScreen(const ScreenModel& model, const Emulator& emulator, bool colour) {
  for (int row = 1; row <= model.height(); ++row) {
    for (int column = 1; column <= model.width(); ++column) {
      const ScreenCell& cell = model.cell(row, column);
      if (cell.colour == kUnknownColour) continue;
      ASSERT_EQ(static_cast<unsigned>(emulator.character(row, column)), static_cast<unsigned>(glyphCodePoint(cell.glyph)))
          << "row " << row << " column " << column << ": " << emulator.rowText(row);
      if (colour && cell.glyph != ' ') {
        ASSERT_EQ(emulator.colour(row, column), cell.colour) << "row " << row << " column " << column;
      }
    }
  }
  int row = 0;
  int column = 0;
  emulator.cursor(row, column);
  EXPECT_EQ(row, model.row());
  EXPECT_EQ(column, std::min(model.column(), model.width()));
}

}  // namespace zephalon::testing
