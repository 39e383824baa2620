#include "console/screen_console.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "console/console_rules.h"
#include "console/flush_pacer.h"
#include "console/screen_model.h"
#include "console/screen_renderer.h"

namespace zephalon {
namespace {

// Terminal sizes beyond this are taken for garbage rather than allocated.
constexpr int kLargestScreenSide = 2000;
// Rows that scrolled out are kept for the terminal's history until the next
// render; a flood of them between two renders is sent early instead.
constexpr std::size_t kMostHeldCells = 1 << 20;

// The terminal's size, when it tells one of at least `leastRows` rows.
bool usableSize(Terminal& terminal, int leastRows, int& width, int& height) {
  return terminal.size(width, height) && width >= 1 && height >= leastRows && width <= kLargestScreenSide &&
         height <= kLargestScreenSide;
}

struct ScreenStart {
  int width;
  int height;
  int row;
  int column;
};

ScreenStart askTerminal(Terminal& terminal) {
  ScreenStart start{0, 0, 0, 0};
  terminal.takeResize();  // the size is taken now
  if (!usableSize(terminal, 2, start.width, start.height)) {
    start.width = kDosScreenWidth;
    start.height = kDosScreenHeight;
  }
  if (!terminal.queryCursor(start.row, start.column)) {
    start.row = start.height;
    start.column = 1;
  }
  // A pending wrap may be reported as the column past the last one; the
  // model holds it as the state past the right edge.
  start.row = std::clamp(start.row, 1, start.height);
  start.column = std::clamp(start.column, 1, start.width + 1);
  return start;
}

// The screen: every print goes into the cell model at once; the terminal
// gets the differences when the pacer says so, and always at finish.
class ScreenConsole : public Console {
 public:
  ScreenConsole(Terminal& terminal, ColourMapping colours, MonotonicClock clock, const ScreenStart& start)
      : terminal_(terminal),
        model_(start.width, start.height, start.row, start.column),
        renderer_(model_, colours),
        pacer_(clock) {
    out_.reserve(64 * 1024);
  }
  ~ScreenConsole() override { finish(); }

  void setTextColor(int foreground) override { model_.setColour(foreground); }
  void printText(std::string_view text) override {
    model_.write(text);
    paced();
  }
  void printLine(std::string_view text) override {
    model_.write(text);
    model_.lineEnd();
    paced();
  }
  int cursorRow() const override { return model_.cursorRow(); }
  int cursorColumn() const override { return model_.cursorColumn(); }
  void moveCursor(int row, int column) override {
    model_.moveCursor(row, column);
    pacer_.cursorPlaced();
  }
  void reprintAt(int row, int column, std::string_view text, std::int64_t count) override {
    // A text that fits the rest of the row from the saved place leaves the
    // same cells and the same cursor however often it is printed there.
    const int width = model_.width();
    const bool fits = count > 0 && !text.empty() && column >= 1 && !startsNewLine(column, text.size(), width) &&
                      text.size() <= static_cast<std::size_t>(roomOnLine(column, width)) && isPrintableText(text);
    if (!fits) {
      Console::reprintAt(row, column, text, count);
      return;
    }
    moveCursor(row, column);
    printText(text);
  }
  void finish() override {
    if (!changed_ && !resizeWaiting()) return;
    draw(true);
    changed_ = false;
  }
  void resume() override {
    // The shell wrote to the terminal meanwhile, and it may have been
    // resized: draw everything again.
    redrawAll();
    changed_ = true;
    draw(false);
  }
  void flushIfDue() override {
    if ((changed_ || resizeWaiting()) && pacer_.idle()) draw(false);
  }

 private:
  void paced() {
    changed_ = true;
    if (pacer_.itemWritten() ||
        static_cast<std::size_t>(model_.scrolledOutRows()) * static_cast<std::size_t>(model_.width()) >=
            kMostHeldCells) {
      draw(false);
    }
  }

  bool resizeWaiting() {
    resizeOwed_ = resizeOwed_ || terminal_.takeResize();
    return resizeOwed_;
  }

  // For the terminal's size as it is now; one it cannot tell keeps the
  // last one known.
  void redrawAll() {
    resizeOwed_ = false;
    int width = 0;
    int height = 0;
    if (!usableSize(terminal_, 1, width, height)) {
      width = renderer_.terminalWidth();
      height = renderer_.terminalHeight();
    }
    renderer_.redrawAll(width, height);
  }

  // Sends what brings the terminal up to date, and with `handBack` what
  // gives it back its normal state, in one write.
  void draw(bool handBack) {
    if (resizeWaiting()) redrawAll();
    out_.clear();
    renderer_.render(model_, out_);
    if (handBack) renderer_.restore(out_);
    terminal_.write(out_);
  }

  Terminal& terminal_;
  ScreenModel model_;
  ScreenRenderer renderer_;
  FlushPacer pacer_;
  std::string out_;
  bool changed_ = true;  // the start-up scroll may be owed
  bool resizeOwed_ = false;
};

}  // namespace

std::unique_ptr<Console> makeScreenConsole(Terminal& terminal, ColourMapping colours, MonotonicClock clock) {
  return std::make_unique<ScreenConsole>(terminal, colours, clock, askTerminal(terminal));
}

}  // namespace zephalon
