#ifndef ZEPHALON_CONSOLE_CONSOLE_RULES_H_
#define ZEPHALON_CONSOLE_CONSOLE_RULES_H_

// The DOS console rules that the screen model and redirected output both
// follow: the screen's size, when a text item starts a new line, which
// colours exist. Written once here, so the two targets cannot drift apart.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "base/run_error.h"

namespace zephalon {

/// The DOS text screen: redirected output counts its columns on it, and
/// the screen falls back to it when the terminal does not tell its size.
constexpr int kDosScreenWidth = 80;
constexpr int kDosScreenHeight = 25;

/// The cells left on a line `width` cells wide from the 1-based `column`
/// on; 0 past the right edge.
constexpr int roomOnLine(int column, int width) { return std::max(0, width - column + 1); }

/// The fit rule: a text item of `length` bytes printed at `column` ends the
/// line first when it does not start the line and does not fit the rest of
/// it, or is 256 bytes long or more.
constexpr bool startsNewLine(int column, std::size_t length, int width) {
  return column > 1 && (length >= 256 || length > static_cast<std::size_t>(roomOnLine(column, width)));
}

/// True when every byte of `text` shows as one cell (no control bytes).
inline bool isPrintableText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
}

/// The cursor can be placed on rows 1..height, columns 1..width; any other
/// place raises kIllegalFunctionCall.
inline void checkCursorPlace(int row, int column, int width, int height) {
  if (row < 1 || row > height || column < 1 || column > width) raiseRunError(kIllegalFunctionCall);
}

/// Foreground colours run from 0 to 15; any other raises
/// kIllegalFunctionCall.
inline void checkColour(int foreground) {
  if (foreground < 0 || foreground > 15) raiseRunError(kIllegalFunctionCall);
}

}  // namespace zephalon

#endif  // ZEPHALON_CONSOLE_CONSOLE_RULES_H_
