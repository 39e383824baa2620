#include "support/terminal_emulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "console/code_page_437.h"

namespace zephalon::testing {
namespace {

int paletteIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
  if (!VTERM_COLOR_IS_INDEXED(&colour)) return -2;
  return colour.indexed.idx;
}

std::string cellsText(const VTermScreenCell* cells, int count) {
  std::string text;
  for (int k = 0; k < count; ++k) {
    const uint32_t c = cells[k].chars[0];
    text += c == 0 ? ' ' : c < 0x80 ? static_cast<char>(c) : '?';
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

CellPen expectedPen(ColourMapping colours, int colour) {
  switch (colours) {
    case ColourMapping::kNone:
      return CellPen{};
    case ColourMapping::kDosPalette:
      return CellPen{colour, 0, false};
    case ColourMapping::kTerminalTheme:
      break;
  }
  if (colour == 7) return CellPen{};
  if (colour == 15) return CellPen{-1, -1, true};
  return CellPen{colour, -1, false};
}

Emulator::Emulator(int width, int height) : vterm_(vterm_new(height, width)), width_(width), height_(height) {
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  static const VTermScreenCallbacks kCallbacks = [] {
    VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = &Emulator::pushLine;
    return callbacks;
  }();
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  vterm_screen_reset(screen_, 1);
}

void Emulator::feed(std::string_view bytes) {
  // Fed up to each scroll region setting (ESC [ top ; bottom r), which is
  // followed to tell the rows a region scroll moves off.
  while (!bytes.empty()) {
    std::size_t end = bytes.size();
    std::size_t at = bytes.find("\x1b[");
    for (; at != std::string_view::npos; at = bytes.find("\x1b[", at + 1)) {
      const std::size_t last = bytes.find_first_not_of("0123456789;", at + 2);
      if (last != std::string_view::npos && bytes[last] == 'r') {
        end = last + 1;
        break;
      }
    }
    vterm_input_write(vterm_, bytes.data(), end);
    if (at != std::string_view::npos) {
      int top = 0;
      int bottom = 0;
      const std::string parameters(bytes.substr(at + 2, end - at - 3));
      std::sscanf(parameters.c_str(), "%d;%d", &top, &bottom);
      regionSet_ = !((top <= 1) && (bottom == 0 || bottom >= height_));
    }
    bytes.remove_prefix(end);
  }
}

int Emulator::pushLine(int columns, const VTermScreenCell* cells, void* self) {
  auto* emulator = static_cast<Emulator*>(self);
  if (!emulator->regionSet_) emulator->history_.push_back(cellsText(cells, columns));
  return 1;
}

void Emulator::resize(int width, int height) {
  vterm_set_size(vterm_, height, width);
  width_ = width;
  height_ = height;
}

char32_t Emulator::character(int row, int column) const {
  const VTermScreenCell cell = at(row, column);
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

int Emulator::colour(int row, int column) const { return paletteIndex(at(row, column).fg, true); }

CellPen Emulator::pen(int row, int column) const {
  const VTermScreenCell cell = at(row, column);
  return CellPen{paletteIndex(cell.fg, true), paletteIndex(cell.bg, false), cell.attrs.bold != 0};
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

void expectSameScreen(const ScreenModel& model, const Emulator& emulator, ColourMapping colours) {
  const int hidden = std::max(0, model.height() - emulator.height());
  for (int row = 1; row <= emulator.height(); ++row) {
    for (int column = 1; column <= emulator.width(); ++column) {
      const int modelRow = row + hidden;
      const bool onScreen = modelRow <= model.height() && column <= model.width();
      const ScreenCell cell = onScreen ? model.cell(modelRow, column) : ScreenCell{' ', 7};
      if (cell.colour == kUnknownColour) continue;
      ASSERT_EQ(static_cast<unsigned>(emulator.character(row, column)), static_cast<unsigned>(glyphCodePoint(cell.glyph)))
          << "row " << row << " column " << column << ": " << emulator.rowText(row);
      const CellPen shown = emulator.pen(row, column);
      const CellPen wanted = expectedPen(colours, cell.colour);
      if (onScreen && cell.glyph != ' ' && cell.glyph != 0) {
        ASSERT_EQ(shown.foreground, wanted.foreground) << "row " << row << " column " << column;
        ASSERT_EQ(shown.bold, wanted.bold) << "row " << row << " column " << column;
      }
      ASSERT_EQ(shown.background, wanted.background) << "row " << row << " column " << column;
    }
  }
  int row = 0;
  int column = 0;
  emulator.cursor(row, column);
  EXPECT_EQ(row, std::clamp(model.row() - hidden, 1, emulator.height()));
  EXPECT_EQ(column, std::min({model.column(), model.width(), emulator.width()}));
}

}  // namespace zephalon::testing
