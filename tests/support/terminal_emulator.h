#ifndef ZEPHALON_TESTS_SUPPORT_TERMINAL_EMULATOR_H_
#define ZEPHALON_TESTS_SUPPORT_TERMINAL_EMULATOR_H_

// What a terminal shows for the bytes it was sent: libvterm, an in-process
// terminal emulator, read back cell by cell. Built only where libvterm is
// found (ZEPHALON_HAVE_VTERM).

#include <vterm.h>

#include <string>
#include <string_view>

#include "console/screen_model.h"

namespace zephalon::testing {

class Emulator {
 public:
  Emulator(int width, int height) : vterm_(vterm_new(height, width)), width_(width), height_(height) {
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vterm_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void feed(std::string_view bytes) { vterm_input_write(vterm_, bytes.data(), bytes.size()); }

  /// The character shown at a 1-based place; a blank where nothing is.
  char32_t character(int row, int column) const;
  /// The palette colour of the cell's foreground; -1 for the default.
  int colour(int row, int column) const;
  /// A row as text, '?' for anything beyond ASCII.
  std::string rowText(int row) const;
  /// Where the terminal's cursor is, 1-based.
  void cursor(int& row, int& column) const;

 private:
  VTermScreenCell at(int row, int column) const;

  VTerm* vterm_;
  VTermScreen* screen_;
  int width_;
  int height_;
};

/// Every cell the program wrote shows its glyph, and its colour (with
/// `colour`) unless it is a blank; the terminal's cursor is where the next
/// character goes.
void expectSameScreen(const ScreenModel& model, const Emulator& emulator, bool colour = true);

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_TERMINAL_EMULATOR_H_
