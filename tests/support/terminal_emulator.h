#ifndef ZEPHALON_TESTS_SUPPORT_TERMINAL_EMULATOR_H_
#define ZEPHALON_TESTS_SUPPORT_TERMINAL_EMULATOR_H_

// What a terminal shows for the bytes it was sent: libvterm, an in-process
// terminal emulator, read back cell by cell, with the rows it moved into its
// history. The history is kept as the strictest terminals keep theirs: only
// rows that a scroll of the whole screen moved off (libvterm, like tmux and
// VTE, also keeps those a scroll region starting at the top moves off).
// Built only where libvterm is found (ZEPHALON_HAVE_VTERM).

#include <vterm.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/screen_model.h"

namespace zephalon::testing {

/// How a cell is drawn: palette colours (-1 for the terminal's default)
/// and bold.
struct CellPen {
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool operator==(const CellPen& other) const {
    return foreground == other.foreground && background == other.background && bold == other.bold;
  }
};

/// The pen a cell of palette colour `colour` is drawn with.
CellPen expectedPen(ColourMapping colours, int colour);

class Emulator {
 public:
  Emulator(int width, int height);
  ~Emulator() { vterm_free(vterm_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void feed(std::string_view bytes);
  /// The terminal takes a new size; what it shows then is its own affair.
  void resize(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  /// The character shown at a 1-based place; a blank where nothing is.
  char32_t character(int row, int column) const;
  /// The palette colour of the cell's foreground; -1 for the default.
  int colour(int row, int column) const;
  CellPen pen(int row, int column) const;
  /// A row as text, '?' for anything beyond ASCII.
  std::string rowText(int row) const;
  /// Where the terminal's cursor is, 1-based.
  void cursor(int& row, int& column) const;
  /// The rows the terminal moved into its history, oldest first, as text
  /// without the blanks that end them.
  const std::vector<std::string>& history() const { return history_; }

 private:
  static int pushLine(int columns, const VTermScreenCell* cells, void* self);
  VTermScreenCell at(int row, int column) const;

  VTerm* vterm_;
  VTermScreen* screen_;
  int width_;
  int height_;
  bool regionSet_ = false;  ///< a scroll region narrower than the screen
  std::vector<std::string> history_;
};

/// Every cell the program wrote shows its glyph, and its pen (unless it is
/// a blank); cells beyond the DOS screen are blank; the terminal's cursor is
/// where the next character goes. On a shorter terminal the screen's bottom
/// rows are compared, on a narrower one its left columns.
void expectSameScreen(const ScreenModel& model, const Emulator& emulator,
                      ColourMapping colours = ColourMapping::kTerminalTheme);

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_TERMINAL_EMULATOR_H_
