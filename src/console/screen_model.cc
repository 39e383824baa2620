#include "console/screen_model.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "console/console_rules.h"

namespace zephalon {

ScreenModel::ScreenModel(int width, int height, int startRow, int startColumn)
    : width_(width),
      height_(height),
      row_(std::clamp(startRow, 1, height)),
      column_(std::clamp(startColumn, 1, width + 1)),
      cells_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), ScreenCell{' ', kUnknownColour}) {
  // DOS keeps the last row out of the text window, so a program started
  // there moves up one row and makes room before it prints anything.
  if (row_ == height_) {
    row_ = height_ - 1;
    scrollWindow();
  }
}

void ScreenModel::setColour(int foreground) {
  checkColour(foreground);
  colour_ = static_cast<unsigned char>(foreground);
}

void ScreenModel::write(std::string_view text) {
  if (startsNewLine(column_, text.size(), width_)) lineEnd();
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case 0x0D:
      case 0x0A:
        lineEnd();
        break;
      case 0x07:
        ++beeps_;
        break;
      case 0x09:
        do {
          putGlyph(' ');
        } while ((column_ - 1) % 8 != 0 && column_ <= width_);
        break;
      case 0x0B:
        row_ = 1;
        column_ = 1;
        break;
      case 0x0C:
        clearWindow();
        row_ = 1;
        column_ = 1;
        break;
      // The cursor keys stop at the edges of the text window; they never
      // scroll and never leave the cursor past the right edge.
      case 0x1C:
        if (column_ < width_) ++column_;
        break;
      case 0x1D:
        if (column_ > 1) --column_;
        break;
      case 0x1E:
        if (row_ > 1) --row_;
        break;
      case 0x1F:
        if (row_ < height_ - 1) ++row_;
        break;
      default:
        putGlyph(byte);
    }
  }
}

void ScreenModel::putGlyph(unsigned char glyph) {
  if (column_ > width_) lineEnd();
  *at(row_, column_) = ScreenCell{glyph, colour_};
  ++column_;
}

void ScreenModel::lineEnd() {
  column_ = 1;
  if (row_ >= height_ - 1) {
    row_ = height_ - 1;
    scrollWindow();
  } else {
    ++row_;
  }
}

void ScreenModel::moveCursor(int row, int column) {
  checkCursorPlace(row, column, width_, height_);
  row_ = row;
  column_ = column;
}

int ScreenModel::cursorRow() const {
  if (column_ <= width_) return row_;
  return row_ >= height_ - 1 ? height_ - 1 : row_ + 1;
}

int ScreenModel::cursorColumn() const { return column_ <= width_ ? column_ : 1; }

int ScreenModel::takeBeeps() { return std::exchange(beeps_, 0); }

void ScreenModel::scrollWindow() {
  const int windowRows = height_ - 1;
  const std::size_t rowSize = static_cast<std::size_t>(width_);
  scrolledOut_.insert(scrolledOut_.end(), cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(rowSize));
  if (windowRows > 1) {
    std::memmove(cells_.data(), cells_.data() + rowSize, rowSize * static_cast<std::size_t>(windowRows - 1) * sizeof(ScreenCell));
  }
  std::fill_n(at(windowRows, 1), rowSize, ScreenCell{' ', colour_});
}

void ScreenModel::clearWindow() {
  std::fill_n(cells_.begin(), static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_ - 1),
              ScreenCell{' ', colour_});
}

}  // namespace zephalon
