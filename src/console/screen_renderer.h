#ifndef ZEPHALON_CONSOLE_SCREEN_RENDERER_H_
#define ZEPHALON_CONSOLE_SCREEN_RENDERER_H_

// Turns the changes of a ScreenModel into the bytes a VT100-style terminal
// needs to show the same screen: it keeps a copy of what the terminal shows
// and sends only the cells that differ.
//
// Every row that leaves the text window goes to the terminal's history, and
// some terminals keep only what a scroll of the whole screen moves off, so
// the window is scrolled with the whole screen: each row that left the
// model's window is drawn on the terminal's top rows as it was when it
// left, line feeds on the last row push it into the history, and an
// insert-line puts the fixed bottom row back where it was (which also keeps
// whatever the program never wrote there). The DOS
// screen keeps its size when the terminal changes its own: a shorter
// terminal shows the screen's bottom rows, a narrower one its left columns,
// and a larger one blanks beyond it.

#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen_model.h"

namespace zephalon {

class ScreenRenderer {
 public:
  /// The terminal has the model's size, and shows what it showed before the
  /// program started wherever the model has not been written.
  ScreenRenderer(const ScreenModel& model, ColourMapping colours);

  /// Appends what brings the terminal up to date with the model: the rows
  /// that scrolled out into the terminal's history, a beep, changed cells,
  /// the cursor. Takes the model's scrolled-out rows and beeps.
  void render(ScreenModel& model, std::string& out);
  /// Appends what gives the terminal back its normal state (autowrap,
  /// plain attributes), cursor unmoved. The next render sets it up again.
  void restore(std::string& out);
  /// The terminal now has `width` x `height` cells and shows nothing the
  /// renderer knows of (it was resized, or others wrote to it while the
  /// process was stopped): the next render clears it and draws every known
  /// cell again.
  void redrawAll(int width, int height);

  int terminalWidth() const { return terminalWidth_; }
  int terminalHeight() const { return terminalHeight_; }

 private:
  /// What a palette colour is drawn with: an SGR foreground (30-37, 90-97,
  /// 39 for the default) and bold.
  struct Pen {
    unsigned char foreground;
    bool bold;
    bool operator==(const Pen& other) const { return foreground == other.foreground && bold == other.bold; }
  };

  void setUp(std::string& out);
  void clearScreen(std::string& out);
  void pushScrolledOut(ScreenModel& model, std::string& out);
  void scrollWholeScreen(int count, std::string& out);
  void drawRow(int row, const ScreenCell* cells, std::string& out);
  void placeCursor(int row, int column, std::string& out);
  bool appendMoveAlong(int row, int from, int to, std::string& move) const;
  void writeCell(const ScreenCell& cell, std::string& out);
  void switchPen(const Pen& pen, std::string& out);
  bool showsSame(const ScreenCell& shown, const ScreenCell& wanted) const;
  bool drawsOverUnchanged(const ScreenCell& shown) const;
  ScreenCell* shownRow(int row) { return &shown_[static_cast<std::size_t>((row - 1) * terminalWidth_)]; }
  const ScreenCell* shownRow(int row) const {
    return &shown_[static_cast<std::size_t>((row - 1) * terminalWidth_)];
  }
  /// The model row shown on terminal row `row`, or null below the screen.
  const ScreenCell* modelRowOn(const ScreenModel& model, int row) const;

  int width_;   ///< the DOS screen
  int height_;
  int terminalWidth_;
  int terminalHeight_;
  int hiddenRows_ = 0;  ///< model rows above the terminal's top
  Pen pens_[16];
  bool dosBackground_;
  bool setUp_ = false;
  bool clearOwed_ = false;
  int cursorRow_ = 0;     ///< the terminal's cursor; row 0 when not known
  int cursorColumn_ = 0;  ///< column 0 when not known
  Pen pen_{39, false};
  std::vector<ScreenCell> shown_;  ///< what the terminal shows, terminalWidth_ x terminalHeight_
};

}  // namespace zephalon

#endif  // ZEPHALON_CONSOLE_SCREEN_RENDERER_H_
