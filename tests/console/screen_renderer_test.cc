// What the terminal shows: the renderer's bytes go into libvterm, an
// in-process terminal emulator, and its screen is compared with the cell
// model, cell by cell and colour by colour.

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

#else

TEST(Renderer, NeedsLibvterm) { GTEST_SKIP() << "libvterm (pkg-config vterm) not found; renderer tests skipped"; }

#endif

}  // namespace
}  // namespace zephalon
