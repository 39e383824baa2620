// The screen console on a fake terminal whose bytes go into libvterm: the
// terminal shows what the cell model holds, is asked its size and cursor
// once, is sent few bytes for many reprints, gets every scrolled-out row
// into its history whatever the flush pacing held back, follows a resize,
// and gets its normal state back at the end and while the process is
// stopped.

#include "console/screen_console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "console/console.h"
#include "console/screen_model.h"
#include "support/fake_terminal.h"

#ifdef ZEPHALON_HAVE_VTERM
#include "support/terminal_emulator.h"
#endif

namespace zephalon {
namespace {

using testing::FakeTerminal;

std::int64_t frozenTime = 0;
std::int64_t frozenClock() { return frozenTime; }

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
    FakeTerminal terminal({s.width, s.height, s.sizeKnown, s.answers, s.row, s.column});
    auto console = makeScreenConsole(terminal, ColourMapping::kTerminalTheme, frozenClock);
    EXPECT_EQ(console->cursorRow(), s.expectRow) << s.width << " " << s.row;
    EXPECT_EQ(console->cursorColumn(), s.expectColumn) << s.width << " " << s.row;
    const int width = s.sizeKnown ? s.width : 80;
    const int height = s.sizeKnown ? s.height : 25;
    EXPECT_NO_THROW(console->moveCursor(height, width));
    EXPECT_THROW(console->moveCursor(height + 1, 1), RunError);
    EXPECT_THROW(console->moveCursor(1, width + 1), RunError);
  }
}

#ifdef ZEPHALON_HAVE_VTERM

using testing::Emulator;
using testing::expectSameScreen;

// A fake terminal whose bytes go into an emulator of its size.
struct EmulatedTerminal {
  explicit EmulatedTerminal(const FakeTerminal::Answers& answers)
      : terminal(answers), emulator(answers.width, answers.height) {
    terminal.onWrite = [this](std::string_view bytes) { emulator.feed(bytes); };
  }
  EmulatedTerminal(const EmulatedTerminal&) = delete;
  EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;
  FakeTerminal terminal;
  Emulator emulator;
};

std::string numbered(int i) { return "line " + std::to_string(i); }

// The counting pass's output: the live counter reprinted at its place from
// 1 to `last`, the clock moved on by `advance(i)` after each value.
void countTo(Console& console, int last, const std::function<std::int64_t(int)>& advance) {
  console.printText("Analyzing BBS.LOG....");
  const int row = console.cursorRow();
  const int column = console.cursorColumn();
  for (int i = 1; i <= last; ++i) {
    console.moveCursor(row, column);
    console.printNumber(static_cast<float>(i));
    frozenTime += advance(i);
  }
  console.printLine("downloads found. ");
}

TEST(ScreenConsole, FollowsTheModelAndLeavesTheTerminalInItsNormalState) {
  EmulatedTerminal screen({80, 25, true, true, 25, 1});
  ScreenModel reference(80, 25, 25, 1);
  auto console = makeScreenConsole(screen.terminal, ColourMapping::kTerminalTheme, frozenClock);
  for (int i = 0; i < 30; ++i) {
    console->printLine(numbered(i));
    reference.write(numbered(i));
    reference.lineEnd();
  }
  console->finish();
  expectSameScreen(reference, screen.emulator);
  // The 24 rows of the window the terminal showed before, then the lines.
  std::vector<std::string> history(24, "");
  for (int i = 0; i <= 6; ++i) history.push_back(numbered(i));
  EXPECT_EQ(screen.emulator.history(), history);
  const std::string tail = "\x1b[?7h\x1b[0m";
  EXPECT_EQ(screen.terminal.sent.substr(screen.terminal.sent.size() - tail.size()), tail);
  const int writes = screen.terminal.writes;
  console->finish();  // nothing more to say
  EXPECT_EQ(screen.terminal.writes, writes);
  console->printText("more");  // and the console stays usable
  console->finish();
  reference.write("more");
  expectSameScreen(reference, screen.emulator);
}

TEST(ScreenConsole, WithoutColourSendsNoColourButStillPlacesTheCursor) {
  EmulatedTerminal screen({80, 25, true, true, 1, 1});
  ScreenModel reference(80, 25, 1, 1);
  auto console = makeScreenConsole(screen.terminal, ColourMapping::kNone, frozenClock);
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
  expectSameScreen(reference, screen.emulator, ColourMapping::kNone);
  // Between the attribute resets at the start and at the end: no colour,
  // no bold.
  const std::string& sent = screen.terminal.sent;
  ASSERT_EQ(sent.rfind("\x1b[0m", 0), 0u);
  ASSERT_EQ(sent.substr(sent.size() - 4), "\x1b[0m");
  EXPECT_EQ(sent.substr(4, sent.size() - 8).find('m'), std::string::npos);
}

TEST(ScreenConsole, CoalescesAStreamOfReprintsIntoFewWrites) {
  EmulatedTerminal screen({80, 25, true, true, 1, 1});
  frozenTime = 0;
  auto console = makeScreenConsole(screen.terminal, ColourMapping::kTerminalTheme, frozenClock);
  countTo(*console, 16373, [](int i) { return i % 100 == 0 ? 10'000'000 : 0; });  // 10 ms for every hundred
  console->finish();
  EXPECT_EQ(screen.emulator.rowText(1).substr(0, 45), "Analyzing BBS.LOG.... 16373 downloads found. ");
  EXPECT_LT(screen.terminal.writes, 60);  // a burst, then one every 50 ms of the 1.6 s
  EXPECT_LT(screen.terminal.sent.size(), 8192u);
}

// The last lines of a phase, held back after a burst of reprints, go out at
// the next safe point of the silent pass that follows, not at its end.
TEST(ScreenConsole, HeldBackLinesGoOutAtTheNextSafePoint) {
  EmulatedTerminal screen({80, 25, true, true, 1, 1});
  frozenTime = 0;
  auto console = makeScreenConsole(screen.terminal, ColourMapping::kTerminalTheme, frozenClock);
  countTo(*console, 16000, [](int) { return 10'000; });  // 10 us a line: the burst allowance is soon spent
  console->printText("Sorting...");
  frozenTime += 60'000'000;
  console->flushIfDue();
  EXPECT_EQ(screen.emulator.rowText(1).substr(0, 45), "Analyzing BBS.LOG.... 16000 downloads found. ");
  EXPECT_EQ(screen.emulator.rowText(2).substr(0, 10), "Sorting...");
}

// The pacing holds lines back, and a flood of them between two flushes is
// sent early; either way every line reaches the history, in order.
TEST(ScreenConsole, RowsThatScrollOutBetweenFlushesReachTheHistory) {
  for (const int lines : {2000, 30000}) {
    EmulatedTerminal screen({80, 25, true, true, 1, 1});
    frozenTime = 0;  // the clock stands still: only the first burst of flushes is allowed
    auto console = makeScreenConsole(screen.terminal, ColourMapping::kTerminalTheme, frozenClock);
    std::vector<std::string> printed;
    for (int i = 1; i <= lines; ++i) {
      printed.push_back(numbered(i));
      console->printLine(printed.back());
    }
    const int writesBeforeTheEnd = screen.terminal.writes;
    console->finish();
    printed.resize(printed.size() - 23);  // the window shows the last 23
    EXPECT_EQ(screen.emulator.history(), printed) << lines;
    EXPECT_EQ(screen.emulator.rowText(23).rfind(numbered(lines) + " ", 0), 0u);
    if (lines > 20000) {
      EXPECT_GT(writesBeforeTheEnd, 16);
    } else {
      EXPECT_LE(writesBeforeTheEnd, 16);
    }
  }
}

// SIGWINCH: at the next render, or at the next safe point when nothing is
// printed, the screen is drawn again for the terminal's new size.
TEST(ScreenConsole, FollowsAResizeAtTheNextRenderOrSafePoint) {
  EmulatedTerminal screen({60, 10, true, true, 1, 1});
  ScreenModel reference(60, 10, 1, 1);
  frozenTime = 0;
  auto console = makeScreenConsole(screen.terminal, ColourMapping::kTerminalTheme, frozenClock);
  const auto print = [&](const std::string& line) {
    console->printLine(line);
    reference.write(line);
    reference.lineEnd();
  };
  for (int i = 0; i < 12; ++i) print(numbered(i));
  console->finish();
  screen.terminal.resize(40, 6);
  screen.emulator.resize(40, 6);
  for (int i = 12; i < 20; ++i) print(numbered(i) + std::string(50, '='));
  console->finish();
  expectSameScreen(reference, screen.emulator);

  screen.terminal.resize(70, 14);
  screen.emulator.resize(70, 14);
  screen.emulator.feed("\x1b[12;1Hleft by the resize");
  frozenTime += 100'000'000;
  console->flushIfDue();
  expectSameScreen(reference, screen.emulator);
}

// Ctrl-Z: the terminal gets its normal state back before the stop; after
// it, whatever the shell wrote meanwhile is drawn over again.
TEST(ScreenConsole, GivesTheTerminalBackWhileStoppedAndRedrawsAfter) {
  EmulatedTerminal screen({60, 6, true, true, 1, 1});
  frozenTime = 0;
  auto console = makeScreenConsole(screen.terminal, ColourMapping::kTerminalTheme, frozenClock);
  console->printLine("Analyzing BBS.LOG.... 3 downloads found. ");
  console->printText("Sorting...");
  console->suspend();
  const std::string handBack = "\x1b[?7h\x1b[0m";
  ASSERT_GE(screen.terminal.sent.size(), handBack.size());
  EXPECT_EQ(screen.terminal.sent.substr(screen.terminal.sent.size() - handBack.size()), handBack);
  screen.emulator.feed("\x1b[H\x1b[2J[1]+  Stopped\r\n$ fg\r\n");
  console->resume();
  console->finish();
  EXPECT_EQ(screen.emulator.rowText(1).substr(0, 41), "Analyzing BBS.LOG.... 3 downloads found. ");
  EXPECT_EQ(screen.emulator.rowText(2).substr(0, 10), "Sorting...");
}

#else

TEST(ScreenConsole, NeedsLibvterm) { GTEST_SKIP() << "libvterm (pkg-config vterm) not found; screen tests skipped"; }

#endif

}  // namespace
}  // namespace zephalon
