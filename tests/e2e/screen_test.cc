// The programs on a real terminal: an 80x25 tmux pane, read back with
// capture-pane. Only what the console is answerable for is checked, so the
// lines later phases print may come and go.


#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_tree.h"
#include "support/tmux_pane.h"

namespace zephalon::testing {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

struct StyledChar {
  char c;  // '?' for anything beyond ASCII
  int colour;  // palette colour of the foreground, -1 for the default
};

// One row of `capture-pane -e`: tmux writes its own SGR, so the colours are
// parsed rather than compared as bytes. A colour carries over from the row
// before.
std::vector<StyledChar> styledRow(const std::string& line, int& colour) {
  std::vector<StyledChar> row;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte == 0x1b && i + 1 < line.size() && line[i + 1] == '[') {
      const std::size_t end = line.find_first_of("ABCDEFGHJKSTfmsu", i + 2);
      if (end == std::string::npos) break;
      if (line[end] == 'm') {
        std::vector<int> parameters{0};
        for (std::size_t j = i + 2; j < end; ++j) {
          if (line[j] == ';') {
            parameters.push_back(0);
          } else if (line[j] >= '0' && line[j] <= '9') {
            parameters.back() = parameters.back() * 10 + (line[j] - '0');
          }
        }
        for (std::size_t k = 0; k < parameters.size(); ++k) {
          const int p = parameters[k];
          if (p == 0 || p == 39) colour = -1;
          if (p >= 30 && p <= 37) colour = p - 30;
          if (p >= 90 && p <= 97) colour = p - 90 + 8;
          if (p == 38 && k + 2 < parameters.size() && parameters[k + 1] == 5) colour = parameters[k + 2];
          if (p == 38 || p == 48) k += k + 1 < parameters.size() && parameters[k + 1] == 2 ? 4 : 2;
        }
      }
      i = end;
    } else if (byte >= 0x80) {
      if ((byte & 0xC0) != 0x80) row.push_back({'?', colour});
    } else {
      row.push_back({static_cast<char>(byte), colour});
    }
  }
  return row;
}

struct PaneScreen {
  std::vector<std::string> rows;
  std::vector<std::vector<StyledChar>> styledRows;
};

class ScreenEndToEnd : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed; the screen tests need it";
    tree.write("BBS.LOG", "");
  }

  // Runs the program in a fresh 80x25 pane: `before` and `after` are shell
  // lines around it; `environment` goes into the pane.
  PaneScreen run(const std::string& before, const std::string& after, const std::string& environment = "") {
    tree.write("pane.sh", "export TERM=xterm-256color ZEPHALON_DRIVES='" + tree.driveMapText() + "' ZEPHALON_JOURNAL='" +
                              tree.journal() + "' " + environment +
                              "\n" + before + "\n" + programPath(GetParam()) + " bbs.log\n" + after + "\n");
    const PaneCapture capture = runInPane("sh " + tree.path("pane.sh"), tree.root(), "xterm-256color");
    EXPECT_TRUE(capture.started);
    PaneScreen screen;
    screen.rows = linesOf(capture.text);
    int colour = -1;
    for (const std::string& line : linesOf(capture.styled)) screen.styledRows.push_back(styledRow(line, colour));
    EXPECT_TRUE(capture.finished) << "the pane did not finish";
    screen.rows.resize(25);
    screen.styledRows.resize(25);
    return screen;
  }

  std::vector<std::string> bannerLines() const { return linesOf(crlfFree(bannerOf(GetParam()))); }
  std::string title() const { return GetParam() == "zephalon2" ? "ZEPHALON 1.1 for OS/2" : "ZEPHALON 1.1"; }
  static std::string crlfFree(std::string text) {
    std::string plain;
    for (const char c : text) {
      if (c != '\r') plain += c;
    }
    return plain;
  }

  TempTree tree;
};

TEST_P(ScreenEndToEnd, ShowsTheBannerInBrightWhiteAndTheCreditsInLightGrey) {
  const PaneScreen screen = run("", "");
  const std::vector<std::string> banner = bannerLines();  // four lines, two empty ones
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(screen.rows[i], banner[i]) << "row " << i + 1;
  EXPECT_EQ(screen.rows[6].rfind("Analyzing BBS.LOG....", 0), 0u) << screen.rows[6];

  const std::vector<StyledChar>& first = screen.styledRows[0];
  ASSERT_GE(first.size(), banner[0].size());
  for (std::size_t i = 0; i < banner[0].size(); ++i) {
    if (banner[0][i] == ' ') continue;
    EXPECT_EQ(first[i].colour, i < title().size() ? 15 : 7) << "column " << i + 1;
  }
  for (const StyledChar& cell : screen.styledRows[1]) {
    if (cell.c != ' ') {
      EXPECT_EQ(cell.colour, 7);
    }
  }
}

TEST_P(ScreenEndToEnd, StartedOnTheLastRowScrollsAboveItAndNeverMovesIt) {
  const PaneScreen screen =
      run("i=1; while [ $i -le 30 ]; do echo \"line $i\"; i=$((i+1)); done; printf BOTTOM", "");
  EXPECT_EQ(screen.rows[24], "BOTTOM");
  EXPECT_EQ(screen.rows[22], "Finished !");
  EXPECT_EQ(screen.rows[23], "");

  // The start-up scroll moved "line 30" up; the banner starts on the row it
  // left, in the column after BOTTOM.
  std::size_t last = 0;
  while (last < 25 && screen.rows[last] != "line 30") ++last;
  ASSERT_LT(last, 20u);
  const std::vector<std::string> banner = bannerLines();
  EXPECT_EQ(screen.rows[last + 1], "      " + banner[0]);
  for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(screen.rows[last + 1 + i], banner[i]) << "row " << last + 2 + i;
  for (std::size_t i = 1; i <= last; ++i) EXPECT_EQ(screen.rows[last - i], "line " + std::to_string(30 - i));
}

TEST_P(ScreenEndToEnd, GivesTheTerminalBackWithWrappingAndWholeScreenScrolling) {
  // A line of 100 wraps after 80 again, and a line feed on the last row
  // scrolls the whole screen, BOTTOM included.
  const PaneScreen screen = run("i=1; while [ $i -le 30 ]; do echo \"line $i\"; i=$((i+1)); done; printf BOTTOM",
                                "printf '" + std::string(100, 'A') + "\\nafter 1\\nafter 2'");
  EXPECT_EQ(screen.rows[21], std::string(80, 'A'));
  EXPECT_EQ(screen.rows[22], std::string(20, 'A'));
  EXPECT_EQ(screen.rows[23], "after 1");
  EXPECT_EQ(screen.rows[24], "after 2");
  EXPECT_EQ(screen.rows[20], "Finished !");
}

TEST_P(ScreenEndToEnd, WithNoColorShowsTheSameTextWithoutColours) {
  const PaneScreen screen = run("", "", "NO_COLOR=1");
  const std::vector<std::string> banner = bannerLines();
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(screen.rows[i], banner[i]) << "row " << i + 1;
  for (std::size_t row = 0; row < 8; ++row) {
    for (const StyledChar& cell : screen.styledRows[row]) EXPECT_EQ(cell.colour, -1) << "row " << row + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ScreenEndToEnd, ::testing::Values("zephalon", "zephalon2"));

}  // namespace
}  // namespace zephalon::testing
