#ifndef ZEPHALON_CONSOLE_CONSOLE_H_
#define ZEPHALON_CONSOLE_CONSOLE_H_

// The program's whole view of the screen: a DOS text console with a
// current colour and a cursor that can be read and placed. Two targets sit
// behind this interface: the screen (a cell model rendered to a real
// terminal) and redirected output (a plain byte stream).

#include <cstdint>
#include <string_view>

namespace zephalon {

class Console {
 public:
  virtual ~Console() = default;

  /// Foreground colour 0-15 for later output; raises kIllegalFunctionCall
  /// outside that range.
  virtual void setTextColor(int foreground) = 0;
  /// Writes the text at the cursor by the fit rule, with no line end.
  virtual void printText(std::string_view text) = 0;
  /// Writes the text, then a line end.
  virtual void printLine(std::string_view text) = 0;
  /// Writes the number text (numberText) of a whole, non-negative count: " 42 ".
  void printNumber(float value);
  /// Where the next character will be written, 1-based.
  virtual int cursorRow() const = 0;
  virtual int cursorColumn() const = 0;
  /// Places the cursor; raises kIllegalFunctionCall (cursor unchanged)
  /// outside rows 1..H, columns 1..W.
  virtual void moveCursor(int row, int column) = 0;
  /// Exactly moveCursor(row, column) then printText(text), `count` times,
  /// for a reprint that comes by the thousand; targets that can tell the
  /// result of many reprints at once do it in one step.
  virtual void reprintAt(int row, int column, std::string_view text, std::int64_t count);
  /// Sends out everything still buffered and leaves the terminal in its
  /// normal state. Safe to call more than once; the console stays usable.
  virtual void finish() = 0;
  /// Sends out what the flush pacing held back, when it is due. Called
  /// between blocks of file work, so the last lines before a long silent
  /// pass do not wait for its end.
  virtual void flushIfDue() {}
  /// Gives the terminal its normal state before the process is stopped
  /// (Ctrl-Z), and takes the screen over again when it continues.
  virtual void suspend() { finish(); }
  virtual void resume() {}
};

/// How the screen shows the DOS palette. The cells keep their palette
/// colours either way; only the escape sequences differ.
enum class ColourMapping {
  kNone,          ///< no colour and no bold: cursor placement only
  kTerminalTheme, ///< light grey as the default foreground, bright white as bold
  kDosPalette,    ///< the DOS colours as they are, on a black background
};

/// How the console reaches the outside world, decided once at start.
struct ConsoleCapabilities {
  bool screen = false;  ///< a smart terminal; otherwise redirected output
  ColourMapping colours = ColourMapping::kNone;
};

/// The one place the target is decided: a terminal on standard output with
/// TERM set and not "dumb" is the screen; NO_COLOR (set, not empty) drops
/// colour and bold; ZEPHALON_COLORS=dos asks for the DOS palette.
ConsoleCapabilities decideCapabilities(bool stdoutIsTerminal, const char* term, const char* noColor,
                                       const char* colourChoice);

}  // namespace zephalon

#endif  // ZEPHALON_CONSOLE_CONSOLE_H_
