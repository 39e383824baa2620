#include "console/screen_renderer.h"

#include <algorithm>
#include <cstring>

#include "console/code_page_437.h"

namespace zephalon {
namespace {

// A cell the terminal may show differently from the copy (after a scroll
// that could not be sent as one): always redrawn.
constexpr unsigned char kStaleColour = 0xFE;

bool showsBlank(unsigned char glyph) { return glyph == ' ' || glyph == 0x00; }

void appendNumber(std::string& out, int value) {
  char digits[12];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (length > 0) out += digits[--length];
}

}  // namespace

ScreenRenderer::ScreenRenderer(const ScreenModel& model, bool colour, int startRow, int startColumn)
    : width_(model.width()),
      height_(model.height()),
      colour_(colour),
      cursorRow_(startRow),
      cursorColumn_(startColumn),
      shadow_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), ScreenCell{' ', kUnknownColour}) {}

void ScreenRenderer::setUp(std::string& out) {
  // Autowrap off: writing the last column must not scroll the terminal on
  // its own. The scroll region keeps the last row still; setting it homes
  // the cursor, which the next placement corrects.
  // Attributes the terminal had before (reverse video, a background) must
  // not carry into the program's text.
  out += "\x1b[0m\x1b[?7l";
  sgrColour_ = -1;
  if (height_ - 1 >= 2) {
    out += "\x1b[1;";
    appendNumber(out, height_ - 1);
    out += 'r';
    cursorRow_ = 0;
  }
  setUp_ = true;
}

void ScreenRenderer::restore(std::string& out) {
  out += "\x1b" "7" "\x1b[r" "\x1b" "8" "\x1b[?7h" "\x1b[0m";
  sgrColour_ = -1;
  setUp_ = false;
}

void ScreenRenderer::forgetShown() {
  std::fill(shadow_.begin(), shadow_.end(), ScreenCell{' ', kStaleColour});
  cursorRow_ = 0;
  sgrColour_ = -1;
}

void ScreenRenderer::placeCursor(int row, int column, std::string& out) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  out += "\x1b[";
  appendNumber(out, row);
  out += ';';
  appendNumber(out, column);
  out += 'H';
  cursorRow_ = row;
  cursorColumn_ = column;
}

void ScreenRenderer::scrollShadow(int count) {
  const int windowRows = height_ - 1;
  const std::size_t rowSize = static_cast<std::size_t>(width_);
  ScreenCell* window = shadow_.data();
  const std::size_t kept = rowSize * static_cast<std::size_t>(windowRows - count);
  std::memmove(window, window + rowSize * static_cast<std::size_t>(count), kept * sizeof(ScreenCell));
  // The terminal blanks the rows a scroll brings in; a window of one row
  // cannot be scrolled there and is redrawn instead.
  const ScreenCell fresh = windowRows >= 2 ? ScreenCell{' ', 7} : ScreenCell{' ', kStaleColour};
  std::fill(window + kept, window + rowSize * static_cast<std::size_t>(windowRows), fresh);
}

bool ScreenRenderer::showsSame(const ScreenCell& shown, const ScreenCell& wanted) const {
  if (wanted.colour == kUnknownColour) return true;  // nothing known to draw there
  if (shown.colour > 15 || shown.glyph != wanted.glyph) return false;
  return !colour_ || showsBlank(wanted.glyph) || shown.colour == wanted.colour;
}

void ScreenRenderer::render(ScreenModel& model, std::string& out) {
  if (!setUp_) setUp(out);

  const int windowRows = height_ - 1;
  const int scrolls = std::min(model.takeScrolls(), windowRows);
  if (scrolls > 0) {
    if (windowRows >= 2) {
      placeCursor(windowRows, 1, out);
      out.append(static_cast<std::size_t>(scrolls), '\n');
    }
    scrollShadow(scrolls);
  }
  // Beeps between two renders ring, but a flood of them rings only a few times.
  out.append(static_cast<std::size_t>(std::min(model.takeBeeps(), 3)), '\a');

  for (int row = 1; row <= height_; ++row) {
    const ScreenCell* wanted = model.rowCells(row);
    ScreenCell* shown = &shadow_[static_cast<std::size_t>((row - 1) * width_)];
    for (int column = 1; column <= width_; ++column) {
      const ScreenCell& cell = wanted[column - 1];
      if (showsSame(shown[column - 1], cell)) continue;
      placeCursor(row, column, out);
      if (colour_ && cell.colour != sgrColour_) {
        out += "\x1b[";
        appendNumber(out, cell.colour < 8 ? 30 + cell.colour : 90 + cell.colour - 8);
        out += 'm';
        sgrColour_ = cell.colour;
      }
      out += glyphUtf8(cell.glyph);
      shown[column - 1] = cell;
      // With autowrap off the cursor stays on the last column; where exactly
      // differs between terminals, so it is placed again before the next use.
      if (column < width_) {
        cursorColumn_ = column + 1;
      } else {
        cursorRow_ = 0;
      }
    }
  }
  placeCursor(model.row(), std::min(model.column(), width_), out);
}

}  // namespace zephalon
