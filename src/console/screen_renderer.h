#ifndef ZEPHALON_CONSOLE_SCREEN_RENDERER_H_
#define ZEPHALON_CONSOLE_SCREEN_RENDERER_H_

// Turns the changes of a ScreenModel into the bytes a VT100-style terminal
// needs to show the same screen: it keeps a copy of what the terminal shows
// and sends only the cells that differ.

#include <string>
#include <vector>

#include "console/screen_model.h"

namespace zephalon {

class ScreenRenderer {
 public:
  /// `startRow`/`startColumn`: where the terminal's cursor is now.
  ScreenRenderer(const ScreenModel& model, bool colour, int startRow, int startColumn);

  /// Appends what brings the terminal up to date with the model: scrolls,
  /// a beep, changed cells, the cursor. Takes the model's scrolls and beeps.
  void render(ScreenModel& model, std::string& out);
  /// Appends what gives the terminal back its normal state (whole screen
  /// scrolling, autowrap, plain attributes), cursor unmoved. The next
  /// render sets the screen up again.
  void restore(std::string& out);
  /// Forgets what the terminal shows (the process was stopped and others
  /// wrote to it): the next render draws every known cell again.
  void forgetShown();

 private:
  void setUp(std::string& out);
  void placeCursor(int row, int column, std::string& out);
  void scrollShadow(int count);
  bool showsSame(const ScreenCell& shown, const ScreenCell& wanted) const;

  int width_;
  int height_;
  bool colour_;
  bool setUp_ = false;
  int cursorRow_;     ///< the terminal's cursor; 0 when not known
  int cursorColumn_;
  int sgrColour_ = -1;  ///< the colour the terminal writes with; -1 unknown
  std::vector<ScreenCell> shadow_;  ///< what the terminal shows
};

}  // namespace zephalon

#endif  // ZEPHALON_CONSOLE_SCREEN_RENDERER_H_
