// What holds for every console: the target is decided once, and a reprint
// at a saved place done many times in one call leaves exactly what the
// single moves and prints leave, the same bytes when redirected, the same
// screen and cursor on the terminal.

#include "console/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "console/screen_console.h"
#include "support/captured_console.h"
#include "support/fake_terminal.h"
#include "support/tables.h"

#ifdef ZEPHALON_HAVE_VTERM
#include "support/terminal_emulator.h"
#endif

namespace zephalon {
namespace {

TEST(Capabilities, AreDecidedByTheTerminalTermNoColorAndZephalonColors) {
  constexpr ColourMapping kTheme = ColourMapping::kTerminalTheme;
  constexpr ColourMapping kDos = ColourMapping::kDosPalette;
  constexpr ColourMapping kNone = ColourMapping::kNone;
  struct Case {
    bool isTerminal;
    const char* term;
    const char* noColor;
    const char* colours;
    bool screen;
    ColourMapping mapping;
  };
  for (const Case& c : std::vector<Case>{
           {true, "xterm-256color", nullptr, nullptr, true, kTheme},
           {true, "xterm", "", nullptr, true, kTheme},
           {true, "xterm", "1", nullptr, true, kNone},
           {true, "xterm", nullptr, "dos", true, kDos},
           {true, "xterm", "", "dos", true, kDos},
           {true, "xterm", "1", "dos", true, kNone},  // NO_COLOR wins
           {true, "xterm", nullptr, "DOS", true, kTheme},
           {true, "xterm", nullptr, "", true, kTheme},
           {true, "dumb", nullptr, "dos", false, kNone},
           {true, nullptr, nullptr, nullptr, false, kNone},
           {false, "xterm", nullptr, "dos", false, kNone},
       }) {
    const ConsoleCapabilities capabilities = decideCapabilities(c.isTerminal, c.term, c.noColor, c.colours);
    const std::string name = std::to_string(c.isTerminal) + " " + (c.term ? c.term : "-") + " " +
                             (c.noColor ? c.noColor : "-") + " " + (c.colours ? c.colours : "-");
    EXPECT_EQ(capabilities.screen, c.screen) << name;
    EXPECT_EQ(capabilities.colours, c.mapping) << name;
  }
}

struct Reprint {
  std::string before;  // printed first, to set the column
  int row, column;
  std::string text;
  std::int64_t count;
};

const std::vector<Reprint> kReprints = {
    {"Sorting...", 7, 11, ".", 5000},
    {"", 1, 1, ".", 80},
    {"", 1, 1, ".", 81},
    {"Analyzing BBS.LOG....", 24, 22, " 42 ", 100},
    {std::string(79, 'x'), 3, 80, ".", 3},
    {"x", 25, 77, " 1234 ", 4},  // does not fit the row
    {"x", 24, 79, "abc", 3},     // does not fit, on the window's bottom row
    {"", 5, 5, std::string(80, '='), 3},
    {"", 5, 5, std::string(81, '='), 2},
    {"ab", 2, 2, "\t.", 20},
    {"ab", 2, 2, "a\rb", 3},
    {"", 9, 9, ".", 0},
    {"", 9, 9, "", 7},
};

TEST(ConsoleReprint, RedirectedGivesTheSameBytesAsSinglePrints) {
  for (const Reprint& r : kReprints) {
    testing::CapturedConsole batched;
    testing::CapturedConsole single;
    testing::OneByOneConsole plain(single.console());
    for (Console* console : {&batched.console(), static_cast<Console*>(&plain)}) {
      console->printText(r.before);
      console->reprintAt(r.row, r.column, r.text, r.count);
      console->printLine("done !");
    }
    EXPECT_EQ(batched.text(), single.text()) << r.text << " x" << r.count;
  }
}

TEST(ConsoleReprint, RedirectedRefusesAPlaceOffTheScreenOnlyWhenItPrints) {
  testing::CapturedConsole captured;
  EXPECT_THROW(captured.console().reprintAt(26, 1, ".", 3), RunError);
  EXPECT_THROW(captured.console().reprintAt(1, 81, ".", 3), RunError);
  EXPECT_NO_THROW(captured.console().reprintAt(26, 1, ".", 0));
  EXPECT_EQ(captured.text(), "");
}

#ifdef ZEPHALON_HAVE_VTERM

// The rows an 80x25 terminal shows for the bytes it was sent.
std::vector<std::string> screenOf(const std::string& bytes) {
  testing::Emulator emulator(80, 25);
  emulator.feed(bytes);
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(emulator.rowText(row));
  return rows;
}

std::int64_t stillClock() { return 0; }

TEST(ConsoleReprint, TheScreenShowsTheSameAsSinglePrints) {
  for (const Reprint& r : kReprints) {
    testing::FakeTerminal batchedTerminal;
    testing::FakeTerminal singleTerminal;
    auto batched = makeScreenConsole(batchedTerminal, ColourMapping::kNone, stillClock);
    auto single = makeScreenConsole(singleTerminal, ColourMapping::kNone, stillClock);
    testing::OneByOneConsole plain(*single);
    for (Console* console : {batched.get(), static_cast<Console*>(&plain)}) {
      for (int row = 1; row <= 30; ++row) console->printLine("row " + std::to_string(row));
      console->printText(r.before);
      console->reprintAt(r.row, r.column, r.text, r.count);
    }
    EXPECT_EQ(batched->cursorRow(), single->cursorRow()) << r.text << " x" << r.count;
    EXPECT_EQ(batched->cursorColumn(), single->cursorColumn()) << r.text << " x" << r.count;
    batched->printText("done !");
    single->printText("done !");
    batched->finish();
    single->finish();
    EXPECT_EQ(screenOf(batchedTerminal.sent), screenOf(singleTerminal.sent)) << r.text << " x" << r.count;
  }
}

#endif

}  // namespace
}  // namespace zephalon
