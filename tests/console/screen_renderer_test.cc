// What the terminal shows: the renderer's bytes go into libvterm, an
// in-process terminal emulator, and its screen is compared with the cell
// model, cell by cell and colour by colour; its history with the rows that
// scrolled out.

#include "console/screen_renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/screen_model.h"

#ifdef ZEPHALON_HAVE_VTERM
#include "support/terminal_emulator.h"
#endif

namespace zephalon {
namespace {

#ifdef ZEPHALON_HAVE_VTERM

using testing::Emulator;
using testing::expectSameScreen;

// A model and a renderer on one emulated terminal.
struct Rig {
  Rig(int width, int height, int startRow, int startColumn, std::string_view earlierScreen = "",
      ColourMapping colours = ColourMapping::kTerminalTheme)
      : emulator(width, height), model(width, height, startRow, startColumn), renderer(model, colours) {
    emulator.feed(earlierScreen);
    emulator.feed("\x1b[" + std::to_string(startRow) + ";" + std::to_string(startColumn) + "H");
  }
  std::string render() {
    std::string out;
    renderer.render(model, out);
    sent += out.size();
    emulator.feed(out);
    return out;
  }
  void print(const std::string& line) {
    model.write(line);
    model.lineEnd();
  }
  Emulator emulator;
  ScreenModel model;
  ScreenRenderer renderer;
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
    {"a window of one row", 10, 2, 1, 1,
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

// Rows that leave the window between two renders, however many, reach the
// history once, in order, as they were when they left: a counter reprinted
// on its row only in its last form.
TEST(Renderer, PassesEveryRowThatScrollsOutToTheHistoryAsItLeft) {
  Rig rig(30, 8, 1, 1);
  rig.model.moveCursor(8, 1);
  rig.model.write("STATUS");  // the fixed bottom row
  rig.model.moveCursor(1, 1);
  std::vector<std::string> printed;
  for (int i = 1; i <= 120; ++i) {
    if (i % 10 == 0) {
      rig.model.write("count");
      const int row = rig.model.cursorRow();
      for (int value = 1; value <= 3; ++value) {
        rig.model.moveCursor(row, 6);
        rig.model.write(" " + std::to_string(value * i) + " ");
        if (i < 40) rig.render();
      }
      rig.model.lineEnd();
      printed.push_back("count " + std::to_string(3 * i));
    } else {
      rig.print(numbered(i));
      printed.push_back(numbered(i));
    }
    // Renders after every line, then none for 50 lines (more than the
    // window holds), then after every few.
    if (i < 30 || (i > 80 && i % 4 == 0)) {
      rig.render();
      expectSameScreen(rig.model, rig.emulator);
    }
  }
  rig.render();
  expectSameScreen(rig.model, rig.emulator);
  // The window shows the last six lines; the ones before are history.
  printed.resize(printed.size() - 6);
  EXPECT_EQ(rig.emulator.history(), printed);
  EXPECT_EQ(rig.emulator.rowText(8).substr(0, 6), "STATUS");
}

// What the screen showed before the program started moves up with the
// window and goes to the history as it is; the bottom row keeps it.
TEST(Renderer, KeepsTheLastRowAndEarlierScreenContentWhileScrolling) {
  std::string earlier;
  for (int row = 1; row <= 6; ++row) earlier += "\x1b[" + std::to_string(row) + ";1Hold " + std::to_string(row);
  Rig rig(20, 6, 6, 1, earlier);  // started on the last row
  rig.render();
  EXPECT_EQ(rig.emulator.rowText(4), "old 5               ");  // the start-up scroll
  EXPECT_EQ(rig.emulator.rowText(5), "                    ");
  rig.print("new");
  rig.model.write("newer");
  rig.render();
  expectSameScreen(rig.model, rig.emulator);
  EXPECT_EQ(rig.emulator.rowText(2), "old 4               ");
  EXPECT_EQ(rig.emulator.rowText(3), "old 5               ");
  EXPECT_EQ(rig.emulator.rowText(4), "new                 ");
  EXPECT_EQ(rig.emulator.rowText(6), "old 6               ");
  EXPECT_EQ(rig.emulator.history(), (std::vector<std::string>{"old 1", "old 2"}));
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

// The parameters of every SGR sequence in `bytes`, in order.
std::vector<std::string> sgrSequences(const std::string& bytes) {
  std::vector<std::string> sequences;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    const std::size_t end = bytes.find_first_not_of("0123456789;?", at + 2);
    if (end != std::string::npos && bytes[end] == 'm') sequences.push_back(bytes.substr(at + 2, end - at - 2));
  }
  return sequences;
}

// Light grey is the terminal's own foreground and bright white its bold,
// unless the DOS palette is asked for; a blank is never wrapped in a colour
// change of its own.
TEST(Renderer, DrawsThePaletteAsTheColourMappingSays) {
  struct Case {
    ColourMapping colours;
    std::vector<std::string> sgr;
  };
  for (const Case& c : std::vector<Case>{
           {ColourMapping::kTerminalTheme, {"0", "1", "22", "32", "39"}},
           {ColourMapping::kDosPalette, {"0;40", "97", "37", "32", "37"}},
           {ColourMapping::kNone, {"0"}},
       }) {
    SCOPED_TRACE(static_cast<int>(c.colours));
    Rig rig(20, 6, 1, 1, "", c.colours);
    rig.model.setColour(15);
    rig.model.write("ZEP 1");
    rig.model.setColour(7);
    rig.model.write(" - x");
    rig.model.setColour(2);
    rig.model.write("g");
    rig.model.setColour(7);
    rig.model.write("h");
    const std::string out = rig.render();
    expectSameScreen(rig.model, rig.emulator, c.colours);
    EXPECT_EQ(sgrSequences(out), c.sgr);
    for (int i = 0; i < 8; ++i) rig.print(numbered(i));  // and the blanks the scrolls bring in
    rig.render();
    expectSameScreen(rig.model, rig.emulator, c.colours);
  }
}

// A resize leaves the terminal showing whatever it made of the screen: the
// next render clears it and draws the DOS screen, clipped to a smaller
// terminal (its bottom rows, its left columns) and blank beyond it in a
// larger one, and goes on scrolling there.
TEST(Renderer, FollowsANewTerminalSizeWithoutGarbage) {
  struct Size {
    int width, height;
  };
  for (const ColourMapping colours : {ColourMapping::kTerminalTheme, ColourMapping::kDosPalette}) {
    Rig rig(30, 8, 1, 1, "", colours);
    rig.model.moveCursor(8, 1);
    rig.model.write("STATUS LINE OF THIRTY COLUMNS!");
    rig.model.moveCursor(1, 1);
    int line = 0;
    for (const Size size : {Size{20, 5}, Size{30, 2}, Size{45, 12}, Size{12, 8}, Size{30, 8}}) {
      for (int i = 0; i < 5; ++i) {
        ++line;
        rig.print(std::string(25, static_cast<char>('a' + line % 26)) + std::to_string(line));
      }
      rig.render();
      rig.emulator.feed("\x1b[3;3Hgarbage the terminal made of it");
      rig.emulator.resize(size.width, size.height);
      rig.renderer.redrawAll(size.width, size.height);
      rig.render();
      expectSameScreen(rig.model, rig.emulator, colours);
      for (int i = 0; i < 3; ++i) rig.print(numbered(++line));
      rig.model.write("x");
      rig.render();
      expectSameScreen(rig.model, rig.emulator, colours);
    }
  }
}

TEST(Renderer, RestoresTheTerminalWithoutMovingTheCursor) {
  Rig rig(20, 6, 1, 1);
  rig.model.write("abc");
  const std::string out = rig.render();
  // Attributes reset, autowrap off, no scroll region: the whole screen scrolls.
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[?7l\x1b[r", 0), 0u);
  std::string restored;
  rig.renderer.restore(restored);
  EXPECT_EQ(restored, "\x1b[?7h\x1b[0m");
}

#else

TEST(Renderer, NeedsLibvterm) { GTEST_SKIP() << "libvterm (pkg-config vterm) not found; renderer tests skipped"; }

#endif

}  // namespace
}  // namespace zephalon
