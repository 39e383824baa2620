#ifndef ZEPHALON_CONSOLE_SCREEN_MODEL_H_
#define ZEPHALON_CONSOLE_SCREEN_MODEL_H_

// The DOS text screen as cells: what a DOS screen would show after every
// print, with no terminal involved. The renderer turns its changes into
// escape sequences; the tests check it cell by cell. The rows that scroll
// out of the text window are kept, as they were when they left, until the
// renderer has passed them on to the terminal's history.

#include <cstddef>
#include <string_view>
#include <vector>

namespace zephalon {

/// One character cell: the glyph byte (of the DOS character set) and its
/// foreground colour.
struct ScreenCell {
  unsigned char glyph;
  unsigned char colour;
  bool operator==(const ScreenCell& other) const { return glyph == other.glyph && colour == other.colour; }
};

/// The colour of a cell the program has not written: it holds whatever the
/// screen showed before the program started.
constexpr unsigned char kUnknownColour = 0xFF;

class ScreenModel {
 public:
  /// A screen of `width` x `height` cells with the cursor where the terminal
  /// reported it (column `width`+1 is the state past the right edge). A
  /// cursor on the last row goes up one row, and the text window scrolls.
  ScreenModel(int width, int height, int startRow, int startColumn);

  int width() const { return width_; }
  int height() const { return height_; }

  /// Raises kIllegalFunctionCall outside 0..15.
  void setColour(int foreground);

  /// Writes one text item: the fit rule, then every byte.
  void write(std::string_view text);
  void lineEnd();
  /// Raises kIllegalFunctionCall (cursor unchanged) outside rows 1..H,
  /// columns 1..W.
  void moveCursor(int row, int column);

  /// Where the next character will be written.
  int cursorRow() const;
  int cursorColumn() const;
  /// The cursor as held: column W+1 while past the right edge.
  int row() const { return row_; }
  int column() const { return column_; }

  /// Cell at a 1-based position.
  const ScreenCell& cell(int row, int column) const {
    return cells_[static_cast<std::size_t>((row - 1) * width_ + (column - 1))];
  }
  const ScreenCell* rowCells(int row) const { return &cells_[static_cast<std::size_t>((row - 1) * width_)]; }

  /// The rows that scrolled out of the top of the text window since the
  /// last forgetScrolledOut, oldest first, each as it was when it left.
  int scrolledOutRows() const { return static_cast<int>(scrolledOut_.size() / static_cast<std::size_t>(width_)); }
  const ScreenCell* scrolledOutRow(int k) const {
    return &scrolledOut_[static_cast<std::size_t>((k - 1) * width_)];
  }
  void forgetScrolledOut() { scrolledOut_.clear(); }

  /// Beeps since the last call; the renderer repeats them on the terminal.
  int takeBeeps();

 private:
  void putGlyph(unsigned char glyph);
  void scrollWindow();
  void clearWindow();
  ScreenCell* at(int row, int column) {
    return &cells_[static_cast<std::size_t>((row - 1) * width_ + (column - 1))];
  }

  int width_;
  int height_;
  int row_;
  int column_;
  unsigned char colour_ = 7;
  int beeps_ = 0;
  std::vector<ScreenCell> cells_;
  std::vector<ScreenCell> scrolledOut_;
};

}  // namespace zephalon

#endif  // ZEPHALON_CONSOLE_SCREEN_MODEL_H_
