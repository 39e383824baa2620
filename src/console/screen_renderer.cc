#include "console/screen_renderer.h"

#include <algorithm>

#include "console/code_page_437.h"

namespace zephalon {
namespace {

// A cell the terminal shows blank: the blank the screen scrolls or erases
// in, and what lies beyond the DOS screen on a larger terminal.
constexpr ScreenCell kBlank{' ', 7};

// A blank has no colour of its own: the foreground does not show on it.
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

void appendCursorPosition(std::string& out, int row, int column) {
  out += "\x1b[";
  if (row > 1 || column > 1) appendNumber(out, row);
  if (column > 1) {
    out += ';';
    appendNumber(out, column);
  }
  out += 'H';
}

}  // namespace

ScreenRenderer::ScreenRenderer(const ScreenModel& model, ColourMapping colours)
    : width_(model.width()),
      height_(model.height()),
      terminalWidth_(model.width()),
      terminalHeight_(model.height()),
      dosBackground_(colours == ColourMapping::kDosPalette),
      shown_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), ScreenCell{' ', kUnknownColour}) {
  for (int colour = 0; colour < 16; ++colour) {
    const auto palette = static_cast<unsigned char>(colour < 8 ? 30 + colour : 90 + colour - 8);
    switch (colours) {
      case ColourMapping::kNone:
        pens_[colour] = Pen{39, false};
        break;
      case ColourMapping::kDosPalette:
        pens_[colour] = Pen{palette, false};
        break;
      case ColourMapping::kTerminalTheme:
        // Light grey is the DOS console's normal text and bright white its
        // intense form: the terminal's own foreground, plain and bold, are
        // readable on a light theme as on a dark one.
        pens_[colour] = colour == 7 ? Pen{39, false} : colour == 15 ? Pen{39, true} : Pen{palette, false};
        break;
    }
  }
}

void ScreenRenderer::setUp(std::string& out) {
  // Attributes the terminal had before (reverse video, a background) must
  // not carry into the program's text; the DOS palette brings its black
  // background, which the blanks that scrolling and erasing bring in take
  // too. Autowrap off: writing the last column must not scroll the
  // terminal on its own. No scroll region (an earlier program may have left
  // one): the whole screen scrolls, so the history gets every line.
  // Resetting the region homes the cursor.
  out += dosBackground_ ? "\x1b[0;40m" : "\x1b[0m";
  out += "\x1b[?7l\x1b[r";
  pen_ = Pen{39, false};
  cursorRow_ = 0;
  setUp_ = true;
}

void ScreenRenderer::restore(std::string& out) {
  out += "\x1b[?7h\x1b[0m";
  setUp_ = false;
}

void ScreenRenderer::redrawAll(int width, int height) {
  terminalWidth_ = width;
  terminalHeight_ = height;
  hiddenRows_ = std::max(0, height_ - height);
  shown_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), ScreenCell{' ', kUnknownColour});
  cursorRow_ = 0;
  clearOwed_ = true;
}

void ScreenRenderer::clearScreen(std::string& out) {
  // Erasing the whole screen from its top left makes tmux and VTE copy it
  // into the history first, which would repeat its lines there: the first
  // row is erased on its own.
  if (terminalHeight_ >= 2) out += "\x1b[2H\x1b[J";
  out += "\x1b[H\x1b[K";
  std::fill(shown_.begin(), shown_.end(), kBlank);
  cursorRow_ = 1;
  cursorColumn_ = 1;
  clearOwed_ = false;
}

const ScreenCell* ScreenRenderer::modelRowOn(const ScreenModel& model, int row) const {
  const int modelRow = row + hiddenRows_;
  return modelRow <= height_ ? model.rowCells(modelRow) : nullptr;
}

void ScreenRenderer::render(ScreenModel& model, std::string& out) {
  if (!setUp_) setUp(out);
  if (clearOwed_) clearScreen(out);
  pushScrolledOut(model, out);
  // Beeps between two renders ring, but a flood of them rings only a few times.
  out.append(static_cast<std::size_t>(std::min(model.takeBeeps(), 3)), '\a');
  for (int row = 1; row <= terminalHeight_; ++row) drawRow(row, modelRowOn(model, row), out);
  placeCursor(std::clamp(model.row() - hiddenRows_, 1, terminalHeight_),
              std::min({model.column(), width_, terminalWidth_}), out);
}

void ScreenRenderer::pushScrolledOut(ScreenModel& model, std::string& out) {
  // The rows that leave the terminal's window, in order: the ones that left
  // the model, then (when the top of the model is hidden) the model's own
  // top rows. The first of them are still on the terminal's top rows, as
  // the last render left them; later ones are drawn there first.
  const int left = model.scrolledOutRows();
  const int windowRows = height_ - hiddenRows_ - 1;
  for (int done = 0; done < left && windowRows >= 1;) {
    const int count = std::min(left - done, windowRows);
    for (int k = 1; k <= count; ++k) {
      const int row = hiddenRows_ + done + k;
      drawRow(k, row <= left ? model.scrolledOutRow(row) : model.rowCells(row - left), out);
    }
    scrollWholeScreen(count, out);
    done += count;
  }
  model.forgetScrolledOut();
}

void ScreenRenderer::scrollWholeScreen(int count, std::string& out) {
  // Line feeds on the last row scroll the whole screen: its top rows go to
  // the history.
  placeCursor(terminalHeight_, 1, out);
  out.append(static_cast<std::size_t>(count), '\n');
  const std::size_t rowSize = static_cast<std::size_t>(terminalWidth_);
  const std::size_t kept = rowSize * static_cast<std::size_t>(terminalHeight_ - count);
  std::copy(shown_.begin() + static_cast<std::ptrdiff_t>(rowSize * static_cast<std::size_t>(count)), shown_.end(),
            shown_.begin());
  std::fill(shown_.begin() + static_cast<std::ptrdiff_t>(kept), shown_.end(), kBlank);

  // The fixed bottom row went up with them: inserting lines above it moves
  // it, and what lies below it, back down.
  const int bottomRow = height_ - hiddenRows_;
  const int movedTo = bottomRow - count;
  placeCursor(movedTo, 1, out);
  out += "\x1b[";
  appendNumber(out, count);
  out += 'L';
  ScreenCell* from = shownRow(movedTo);
  std::copy_backward(from, from + rowSize * static_cast<std::size_t>(terminalHeight_ - bottomRow + 1),
                     shown_.end());
  std::fill(from, from + rowSize * static_cast<std::size_t>(count), kBlank);
}

bool ScreenRenderer::showsSame(const ScreenCell& shown, const ScreenCell& wanted) const {
  if (wanted.colour == kUnknownColour) return true;  // nothing known to draw there
  if (shown.colour == kUnknownColour) return false;
  const bool blankShown = showsBlank(shown.glyph);
  if (blankShown || showsBlank(wanted.glyph)) return blankShown && showsBlank(wanted.glyph);
  return shown.glyph == wanted.glyph && pens_[shown.colour] == pens_[wanted.colour];
}

bool ScreenRenderer::drawsOverUnchanged(const ScreenCell& shown) const {
  return shown.colour != kUnknownColour && (showsBlank(shown.glyph) || pens_[shown.colour] == pen_);
}

void ScreenRenderer::drawRow(int row, const ScreenCell* cells, std::string& out) {
  ScreenCell* shown = shownRow(row);
  const auto wantedAt = [&](int column) { return cells != nullptr && column <= width_ ? cells[column - 1] : kBlank; };
  // From this column on the row is to be blank; where several shown cells
  // there differ, they are erased in one step.
  int blankFrom = terminalWidth_ + 1;
  while (blankFrom > 1) {
    const ScreenCell wanted = wantedAt(blankFrom - 1);
    if (wanted.colour == kUnknownColour || !showsBlank(wanted.glyph)) break;
    --blankFrom;
  }
  for (int column = 1; column <= terminalWidth_; ++column) {
    const ScreenCell wanted = wantedAt(column);
    if (showsSame(shown[column - 1], wanted)) continue;
    if (column >= blankFrom) {
      int differing = 0;
      for (int rest = column; rest <= terminalWidth_; ++rest) differing += showsSame(shown[rest - 1], kBlank) ? 0 : 1;
      if (differing > 3) {
        placeCursor(row, column, out);
        out += "\x1b[K";
        std::fill(shown + column - 1, shown + terminalWidth_, kBlank);
        return;
      }
      blankFrom = terminalWidth_ + 1;  // a few blanks: written one by one
    }
    placeCursor(row, column, out);
    writeCell(wanted, out);
    shown[column - 1] = wanted;
    // With autowrap off the cursor stays on the last column; where exactly
    // differs between terminals, so it is placed again before the next use.
    cursorColumn_ = column < terminalWidth_ ? column + 1 : 0;
  }
}

void ScreenRenderer::writeCell(const ScreenCell& cell, std::string& out) {
  if (!showsBlank(cell.glyph)) switchPen(pens_[cell.colour], out);
  out += glyphUtf8(cell.glyph);
}

void ScreenRenderer::switchPen(const Pen& pen, std::string& out) {
  if (pen == pen_) return;
  out += "\x1b[";
  if (pen.bold != pen_.bold) {
    out += pen.bold ? "1" : "22";
    if (pen.foreground != pen_.foreground) out += ';';
  }
  if (pen.foreground != pen_.foreground) appendNumber(out, pen.foreground);
  out += 'm';
  pen_ = pen;
}

bool ScreenRenderer::appendMoveAlong(int row, int from, int to, std::string& move) const {
  if (to == from) return true;
  if (to < from) return false;
  std::string forward = "\x1b[";
  if (to - from > 1) appendNumber(forward, to - from);
  forward += 'C';
  // Over a few cells the terminal already shows, writing them again is
  // shorter than the move.
  std::string over;
  const ScreenCell* shown = shownRow(row);
  for (int column = from; column < to; ++column) {
    if (!drawsOverUnchanged(shown[column - 1]) || over.size() >= forward.size()) {
      move += forward;
      return true;
    }
    over += glyphUtf8(shown[column - 1].glyph);
  }
  move += over.size() <= forward.size() ? over : forward;
  return true;
}

void ScreenRenderer::placeCursor(int row, int column, std::string& out) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  std::string best;
  appendCursorPosition(best, row, column);
  if (cursorRow_ != 0) {
    std::string move;
    const auto consider = [&](std::string start, int from) {
      move = std::move(start);
      if (appendMoveAlong(row, from, column, move) && move.size() < best.size()) best = move;
    };
    if (row == cursorRow_ && cursorColumn_ != 0) consider("", cursorColumn_);
    if (row == cursorRow_) consider("\r", 1);
    // A line feed above the last row never scrolls.
    if (row == cursorRow_ + 1 && cursorRow_ < terminalHeight_) consider("\r\n", 1);
  }
  out += best;
  cursorRow_ = row;
  cursorColumn_ = column;
}

}  // namespace zephalon
