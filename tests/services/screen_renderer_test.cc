// What the terminal shows: the renderer's bytes go into libvterm, an
// in-process terminal emulator, and its screen is compared with the cell
// model, cell by cell and colour by colour.

#include "console/screen_renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "console/code_page_437.h"
#include "console/console.h"
#include "console/screen_console.h"
#include "console/screen_model.h"
#include "host/terminal.h"

#ifdef ZEPHALON_HAVE_VTERM
#include <vterm.h>
#endif

namespace zephalon {
namespace {

#ifdef ZEPHALON_HAVE_VTERM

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

  char32_t character(int row, int column) const {
    const VTermScreenCell cell = at(row, column);
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  }
  /// The palette colour of the cell's foreground; -1 for the default.
  int colour(int row, int column) const {
    const VTermScreenCell cell = at(row, column);
    if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || !VTERM_COLOR_IS_INDEXED(&cell.fg)) return -1;
    return cell.fg.indexed.idx;
  }
  std::string rowText(int row) const {
    std::string text;
    for (int column = 1; column <= width_; ++column) {
      const char32_t c = character(row, column);
      text += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return text;
  }
  void cursor(int& row, int& column) const {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    row = position.row + 1;
    column = position.col + 1;
  }

 private:
  VTermScreenCell at(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }

  VTerm* vterm_;
  VTermScreen* screen_;
  int width_;
  int height_;
};

// Every cell the program wrote shows its glyph, and its colour unless it
// is a blank; the terminal's cursor is where the next character goes.
void expectSameScreen(const ScreenModel& model, const Emulator& emulator, bool colour = true) {
  for (int row = 1; row <= model.height(); ++row) {
    for (int column = 1; column <= model.width(); ++column) {
      const ScreenCell& cell = model.cell(row, column);
      if (cell.colour == kUnknownColour) continue;
      ASSERT_EQ(static_cast<unsigned>(emulator.character(row, column)), static_cast<unsigned>(glyphCodePoint(cell.glyph)))
          << "row " << row << " column " << column << ": " << emulator.rowText(row);
      if (colour && cell.glyph != ' ') {
        ASSERT_EQ(emulator.colour(row, column), cell.colour) << "row " << row << " column " << column;
      }
    }
  }
  int row = 0;
  int column = 0;
  emulator.cursor(row, column);
  EXPECT_EQ(row, model.row());
  EXPECT_EQ(column, std::min(model.column(), model.width()));
}

// A model and a renderer on one emulated terminal.
struct Rig {
  Rig(int width, int height, int startRow, int startColumn, std::string_view earlierScreen = "")
      : emulator(width, height), model(width, height, startRow, startColumn) {
    emulator.feed(earlierScreen);
    emulator.feed("\x1b[" + std::to_string(startRow) + ";" + std::to_string(startColumn) + "H");
    renderer.emplace(model, true, startRow, startColumn);
  }
  void render() {
    std::string out;
    renderer->render(model, out);
    sent += out.size();
    emulator.feed(out);
  }
  Emulator emulator;
  ScreenModel model;
  std::optional<ScreenRenderer> renderer;
  std::size_t sent = 0;
};

struct RenderCase {
  const char* name;
  int width;
  int height;
  int startRow;
  int startColumn;
  std::function<void(ScreenModel&, const std::function<void()>&)> actions;  // the second: render now
};

std::string numbered(int i) { return "line " + std::to_string(i); }

void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

const RenderCase kRenderCases[] = {
    {"the banner in two colours on one row", 80, 25, 1, 1,
     [](ScreenModel& s, const auto&) {
       s.setColour(15);
       s.write("ZEPHALON 1.1");
       s.setColour(7);
       s.write(" - written by the ZEPHALON team, for BBS sysops");
       s.lineEnd();
     }},
    {"scrolling many lines, rendered now and then", 30, 8, 1, 1,
     [](ScreenModel& s, const auto& render) {
       for (int i = 1; i <= 40; ++i) {
         s.write(numbered(i));
         s.lineEnd();
         if (i % 3 == 0) render();
       }
     }},
    {"more scrolls between two renders than the window has rows", 30, 8, 4, 1,
     [](ScreenModel& s, const auto& render) {
       s.write("before");
       render();
       for (int i = 1; i <= 20; ++i) {
         s.write(numbered(i));
         s.lineEnd();
       }
     }},
    {"a text ending exactly in the last column, then a line end", 20, 6, 2, 11,
     [](ScreenModel& s, const auto& render) {
       s.write("0123456789");
       render();
       s.lineEnd();
       s.write("next");
       s.moveCursor(5, 1);
       s.write("abcdefghijklmnopqrst");
       render();
       s.write("u");
     }},
    {"every glyph of the DOS character set", 40, 12, 1, 1,
     [](ScreenModel& s, const auto&) {
       for (int byte = 0; byte < 256; ++byte) {
         const char c = static_cast<char>(byte);
         s.moveCursor(1 + byte / 32, 1 + byte % 32);
         if (byte == 0x07 || byte == 0x09 || byte == 0x0A || byte == 0x0B || byte == 0x0C || byte == 0x0D ||
             (byte >= 0x1C && byte <= 0x1F)) {
           continue;
         }
         s.write(std::string_view(&c, 1));
       }
     }},
    {"all sixteen colours", 20, 4, 1, 1,
     [](ScreenModel& s, const auto&) {
       for (int colour = 0; colour < 16; ++colour) {
         s.setColour(colour);
         s.write("#");
       }
     }},
    {"a cleared window", 20, 6, 1, 1,
     [](ScreenModel& s, const auto& render) {
       s.write("one");
       s.lineEnd();
       s.write("two");
       render();
       s.write("\fthree");
     }},
    {"a number at a saved place on the window's bottom row scrolls at every print", 20, 6, 5, 1,
     [](ScreenModel& s, const auto& render) {
       s.write("Analyzing X.LOG....");
       const int row = s.cursorRow();
       const int column = s.cursorColumn();
       for (const char* number : {" 1 ", " 2 ", " 3 "}) {
         s.moveCursor(row, column);
         s.write(number);
         render();
       }
       s.write("downloads found. ");
       s.lineEnd();
     }},
    {"printing on the last row, then past its edge", 10, 5, 1, 1,
     [](ScreenModel& s, const auto& render) {
       s.moveCursor(5, 6);
       s.write("abcde");
       render();
       s.write("f");
     }},
    {"a window of one row is redrawn instead of scrolled", 10, 2, 1, 1,
     [](ScreenModel& s, const auto& render) {
       s.write("abc");
       render();
       s.lineEnd();
       s.write("de");
       s.moveCursor(2, 1);
       s.write("kept");
     }},
};

class RendererShows : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RendererShows, WhatTheModelHolds) {
  const RenderCase& c = GetParam();
  SCOPED_TRACE(c.name);
  Rig rig(c.width, c.height, c.startRow, c.startColumn);
  c.actions(rig.model, [&rig] {
    rig.render();
    expectSameScreen(rig.model, rig.emulator);
  });
  rig.render();
  expectSameScreen(rig.model, rig.emulator);
}

INSTANTIATE_TEST_SUITE_P(Cases, RendererShows, ::testing::ValuesIn(kRenderCases),
                         [](const ::testing::TestParamInfo<RenderCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST(Renderer, KeepsTheLastRowAndEarlierScreenContentWhileScrolling) {
  std::string earlier;
  for (int row = 1; row <= 6; ++row) earlier += "\x1b[" + std::to_string(row) + ";1Hold " + std::to_string(row);
  Rig rig(20, 6, 6, 1, earlier);  // started on the last row
  rig.render();
  EXPECT_EQ(rig.emulator.rowText(4), "old 5               ");  // the start-up scroll
  EXPECT_EQ(rig.emulator.rowText(5), "                    ");
  rig.model.write("new");
  rig.model.lineEnd();
  rig.model.write("newer");
  rig.render();
  expectSameScreen(rig.model, rig.emulator);
  EXPECT_EQ(rig.emulator.rowText(2), "old 4               ");
  EXPECT_EQ(rig.emulator.rowText(3), "old 5               ");
  EXPECT_EQ(rig.emulator.rowText(4), "new                 ");
  EXPECT_EQ(rig.emulator.rowText(6), "old 6               ");
}

TEST(Renderer, SendsOnlyWhatChangedForReprintsAtOneCell) {
  Rig rig(80, 25, 3, 1);
  rig.model.write("Sorting...");
  rig.render();
  const std::size_t before = rig.sent;
  for (int i = 0; i < 1000; ++i) {
    rig.model.moveCursor(3, 11);
    rig.model.write(".");
    rig.render();
  }
  expectSameScreen(rig.model, rig.emulator);
  EXPECT_LE(rig.sent - before, 16u);  // the dot once, the cursor after it
  EXPECT_EQ(rig.emulator.rowText(3).substr(0, 12), "Sorting.... ");
}

TEST(Renderer, RestoresTheTerminalWithoutMovingTheCursor) {
  Rig rig(20, 6, 1, 1);
  rig.model.write("abc");
  std::string out;
  rig.renderer->render(rig.model, out);
  // Attributes reset, autowrap off, the window as scroll region.
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[?7l\x1b[1;5r", 0), 0u);
  out.clear();
  rig.renderer->restore(out);
  EXPECT_EQ(out, "\x1b" "7" "\x1b[r" "\x1b" "8" "\x1b[?7h" "\x1b[0m");
}

// A terminal for the screen console: fixed size and cursor answer, bytes
// into an emulator.
class FakeTerminal : public Terminal {
 public:
  FakeTerminal(int width, int height, bool sizeKnown, bool answers, int row, int column)
      : emulator(sizeKnown ? width : 80, sizeKnown ? height : 25),
        width_(width), height_(height), sizeKnown_(sizeKnown), answers_(answers), row_(row), column_(column) {}
  bool size(int& width, int& height) override {
    width = width_;
    height = height_;
    return sizeKnown_;
  }
  bool queryCursor(int& row, int& column) override {
    row = row_;
    column = column_;
    return answers_;
  }
  void write(std::string_view bytes) override {
    sent += bytes;
    ++writes;
    emulator.feed(bytes);
  }
  Emulator emulator;
  std::string sent;
  int writes = 0;

 private:
  int width_, height_;
  bool sizeKnown_, answers_;
  int row_, column_;
};

std::int64_t frozenTime = 0;
std::int64_t frozenClock() { return frozenTime; }

TEST(ScreenConsole, FollowsTheModelAndLeavesTheTerminalInItsNormalState) {
  FakeTerminal terminal(80, 25, true, true, 25, 1);
  ScreenModel reference(80, 25, 25, 1);
  auto console = makeScreenConsole(terminal, true, frozenClock);
  for (int i = 0; i < 30; ++i) {
    console->printLine(numbered(i));
    reference.write(numbered(i));
    reference.lineEnd();
  }
  console->finish();
  expectSameScreen(reference, terminal.emulator);
  EXPECT_NE(terminal.sent.find("\x1b[1;24r"), std::string::npos);
  const std::string tail = "\x1b" "7" "\x1b[r" "\x1b" "8" "\x1b[?7h" "\x1b[0m";
  EXPECT_EQ(terminal.sent.substr(terminal.sent.size() - tail.size()), tail);
  const int writes = terminal.writes;
  console->finish();  // nothing more to say
  EXPECT_EQ(terminal.writes, writes);
  console->printText("more");  // and the console stays usable
  console->finish();
  reference.write("more");
  expectSameScreen(reference, terminal.emulator);
}

TEST(ScreenConsole, TakesTheTerminalsSizeAndCursorOrFallsBack) {
  struct Start {
    int width, height;
    bool sizeKnown, answers;
    int row, column;
    int expectRow, expectColumn;
  };
  for (const Start& s : std::vector<Start>{
           {100, 40, true, true, 10, 5, 10, 5},
           {100, 40, true, false, 0, 0, 39, 1},  // no answer: the bottom row, which scrolls
           {0, 0, false, true, 3, 3, 3, 3},      // size unknown: 80x25
           {80, 25, true, true, 7, 81, 8, 1},    // a pending wrap reported as column 81
           {80, 25, true, true, 99, 99, 24, 1},  // out of range: clamped, then the start-up rule
       }) {
    FakeTerminal terminal(s.width, s.height, s.sizeKnown, s.answers, s.row, s.column);
    auto console = makeScreenConsole(terminal, true, frozenClock);
    EXPECT_EQ(console->cursorRow(), s.expectRow) << s.width << " " << s.row;
    EXPECT_EQ(console->cursorColumn(), s.expectColumn) << s.width << " " << s.row;
    const int width = s.sizeKnown ? s.width : 80;
    const int height = s.sizeKnown ? s.height : 25;
    EXPECT_NO_THROW(console->moveCursor(height, width));
    EXPECT_THROW(console->moveCursor(height + 1, 1), RunError);
    EXPECT_THROW(console->moveCursor(1, width + 1), RunError);
  }
}

TEST(ScreenConsole, WithoutColourSendsNoColourButStillPlacesTheCursor) {
  FakeTerminal terminal(80, 25, true, true, 1, 1);
  ScreenModel reference(80, 25, 1, 1);
  auto console = makeScreenConsole(terminal, false, frozenClock);
  console->setTextColor(15);
  console->printText("ZEPHALON 1.1");
  console->setTextColor(7);
  console->printLine(" - credits");
  console->printText("count");
  for (int i = 1; i <= 20; ++i) {
    console->moveCursor(2, 6);
    console->printNumber(static_cast<float>(i));
  }
  console->finish();
  reference.write("ZEPHALON 1.1 - credits");
  reference.lineEnd();
  reference.write("count 20 ");
  expectSameScreen(reference, terminal.emulator, false);
  // Between the attribute resets at the start and at the end: no colour.
  ASSERT_EQ(terminal.sent.rfind("\x1b[0m", 0), 0u);
  const std::string beforeReset = terminal.sent.substr(4, terminal.sent.size() - 8);
  for (const char* sgr : {"\x1b[3", "\x1b[9", "m"}) EXPECT_EQ(beforeReset.find(sgr), std::string::npos) << sgr;
  EXPECT_NE(terminal.sent.find("\x1b[2;"), std::string::npos);  // placed, not wrapped into place
}

TEST(ScreenConsole, CoalescesAStreamOfReprintsIntoFewWrites) {
  FakeTerminal terminal(80, 25, true, true, 1, 1);
  frozenTime = 0;
  auto console = makeScreenConsole(terminal, true, frozenClock);
  console->printText("Analyzing BBS.LOG....");
  const int row = console->cursorRow();
  const int column = console->cursorColumn();
  for (int i = 1; i <= 16373; ++i) {
    console->moveCursor(row, column);
    console->printNumber(static_cast<float>(i));
    if (i % 100 == 0) frozenTime += 10'000'000;  // 10 ms for every hundred
  }
  console->printLine("downloads found. ");
  console->finish();
  EXPECT_EQ(terminal.emulator.rowText(1).substr(0, 45), "Analyzing BBS.LOG.... 16373 downloads found. ");
  EXPECT_LT(terminal.writes, 60);  // a burst, then one every 50 ms of the 1.6 s
  EXPECT_LT(terminal.sent.size(), 8192u);
}

// The last lines of a phase, held back after a burst of reprints, go out at
// the next safe point of the silent pass that follows, not at its end.
TEST(ScreenConsole, HeldBackLinesGoOutAtTheNextSafePoint) {
  FakeTerminal terminal(80, 25, true, true, 1, 1);
  frozenTime = 0;
  auto console = makeScreenConsole(terminal, true, frozenClock);
  console->printText("Analyzing BBS.LOG....");
  const int row = console->cursorRow();
  const int column = console->cursorColumn();
  for (int i = 1; i <= 16000; ++i) {
    console->moveCursor(row, column);
    console->printNumber(static_cast<float>(i));
    frozenTime += 10'000;  // 10 us a line: the burst allowance is soon spent
  }
  console->printLine("downloads found. ");
  console->printText("Sorting...");
  frozenTime += 60'000'000;
  console->flushIfDue();
  EXPECT_EQ(terminal.emulator.rowText(1).substr(0, 45), "Analyzing BBS.LOG.... 16000 downloads found. ");
  EXPECT_EQ(terminal.emulator.rowText(2).substr(0, 10), "Sorting...");
}

// Ctrl-Z: the terminal gets its normal state back before the stop; after
// it, whatever the shell wrote meanwhile is drawn over again.
TEST(ScreenConsole, GivesTheTerminalBackWhileStoppedAndRedrawsAfter) {
  FakeTerminal terminal(60, 6, true, true, 1, 1);
  frozenTime = 0;
  auto console = makeScreenConsole(terminal, true, frozenClock);
  console->printLine("Analyzing BBS.LOG.... 3 downloads found. ");
  console->printText("Sorting...");
  console->suspend();
  const std::string handBack = "\x1b" "7" "\x1b[r" "\x1b" "8" "\x1b[?7h" "\x1b[0m";
  ASSERT_GE(terminal.sent.size(), handBack.size());
  EXPECT_EQ(terminal.sent.substr(terminal.sent.size() - handBack.size()), handBack);
  terminal.emulator.feed("\x1b[H\x1b[2J[1]+  Stopped\r\n$ fg\r\n");
  console->resume();
  console->finish();
  EXPECT_EQ(terminal.emulator.rowText(1).substr(0, 41), "Analyzing BBS.LOG.... 3 downloads found. ");
  EXPECT_EQ(terminal.emulator.rowText(2).substr(0, 10), "Sorting...");
}

#else

TEST(Renderer, NeedsLibvterm) { GTEST_SKIP() << "libvterm (pkg-config vterm) not found; renderer tests skipped"; }

#endif

TEST(Glyphs, AreCodePage437InUtf8) {
  EXPECT_EQ(glyphUtf8('A'), "A");
  EXPECT_EQ(glyphUtf8(0x00), " ");
  EXPECT_EQ(glyphUtf8(0x01), "\u263A");
  EXPECT_EQ(glyphUtf8(0x1B), "\u2190");
  EXPECT_EQ(glyphUtf8(0x7F), "\u2302");
  EXPECT_EQ(glyphUtf8(0x81), "\u00FC");
  EXPECT_EQ(glyphUtf8(0xC9), "\u2554");
  EXPECT_EQ(glyphUtf8(0xDB), "\u2588");
  EXPECT_EQ(glyphUtf8(0xE1), "\u00DF");
  EXPECT_EQ(glyphUtf8(0xFF), "\u00A0");
  for (int byte = 0; byte < 256; ++byte) {
    for (const char c : glyphUtf8(static_cast<unsigned char>(byte))) {
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << "raw control byte for " << byte;
    }
  }
}

}  // namespace
}  // namespace zephalon
