// The programs on a real terminal: a tmux pane, read back with
// capture-pane, its history included. Only what the console is answerable
// for is checked, so the lines later phases print may come and go.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/log_lines.h"
#include "support/process.h"
#include "support/temp_tree.h"
#include "support/tmux_pane.h"

namespace zephalon::testing {
namespace {

std::string withoutTrailingBlanks(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// The lines of a text, split at LF or CR LF, without the blanks that end
// them; with `dropEmptyEnd` the empty lines at its end go too.
std::vector<std::string> linesOf(const std::string& text, bool dropEmptyEnd = false) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    if (c == '\n') {
      lines.push_back(withoutTrailingBlanks(line));
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(withoutTrailingBlanks(line));
  while (dropEmptyEnd && !lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

struct StyledChar {
  char c;               // '?' for anything beyond ASCII
  int foreground = -1;  // palette colours, -1 for the default
  int background = -1;
  bool bold = false;
};

// One row of `capture-pane -e`: tmux writes its own SGR, so the attributes
// are parsed rather than compared as bytes. They carry over from the row
// before.
std::vector<StyledChar> styledRow(const std::string& line, StyledChar& pen) {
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
          if (p == 0) pen = StyledChar{' '};
          if (p == 1) pen.bold = true;
          if (p == 22) pen.bold = false;
          if (p == 39) pen.foreground = -1;
          if (p == 49) pen.background = -1;
          if (p >= 30 && p <= 37) pen.foreground = p - 30;
          if (p >= 90 && p <= 97) pen.foreground = p - 90 + 8;
          if (p >= 40 && p <= 47) pen.background = p - 40;
          if (p >= 100 && p <= 107) pen.background = p - 100 + 8;
          if ((p == 38 || p == 48) && k + 2 < parameters.size() && parameters[k + 1] == 5) {
            (p == 38 ? pen.foreground : pen.background) = parameters[k + 2];
          }
          if (p == 38 || p == 48) k += k + 1 < parameters.size() && parameters[k + 1] == 2 ? 4 : 2;
        }
      }
      i = end;
    } else if (byte >= 0x80) {
      if ((byte & 0xC0) != 0x80) row.push_back({'?', pen.foreground, pen.background, pen.bold});
    } else {
      row.push_back({static_cast<char>(byte), pen.foreground, pen.background, pen.bold});
    }
  }
  return row;
}

// Waits for `done`, checking every 20 ms for up to 10 s.
bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    usleep(20'000);
  }
  return done();
}

struct PaneScreen {
  std::vector<std::string> rows;
  std::vector<std::vector<StyledChar>> styledRows;
};

std::string title(const std::string& program) {
  return program == "zephalon2" ? "ZEPHALON 1.1 for OS/2" : "ZEPHALON 1.1";
}

// The shell script a pane runs: the program on bbs.log between `before`
// and `after`, with `environment` exported.
std::string paneScript(const TempTree& tree, const std::string& program, const std::string& before,
                       const std::string& after, const std::string& environment = "") {
  return "export TERM=xterm-256color ZEPHALON_DRIVES=" + shellQuoted(tree.driveMapText()) +
         " ZEPHALON_JOURNAL=" + shellQuoted(tree.journal()) + " " + environment + "\n" + before + "\n" +
         shellQuoted(programPath(program)) + " bbs.log\n" + after + "\n";
}

class ScreenEndToEnd : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed; the screen tests need it";
    tree.write("BBS.LOG", "");
  }

  // Runs the program in a fresh 80x25 pane: `before` and `after` are shell
  // lines around it; `environment` goes into the pane.
  PaneScreen run(const std::string& before, const std::string& after, const std::string& environment = "") {
    tree.write("pane.sh", paneScript(tree, GetParam(), before, after, environment));
    const PaneCapture capture = runInPane("sh " + shellQuoted(tree.path("pane.sh")), tree.root(), "xterm-256color");
    EXPECT_TRUE(capture.started);
    PaneScreen screen;
    screen.rows = linesOf(capture.text);
    StyledChar pen{' '};
    for (const std::string& line : linesOf(capture.styled)) screen.styledRows.push_back(styledRow(line, pen));
    EXPECT_TRUE(capture.finished) << "the pane did not finish";
    screen.rows.resize(25);
    screen.styledRows.resize(25);
    return screen;
  }

  std::vector<std::string> bannerLines() const { return linesOf(bannerOf(GetParam())); }

  TempTree tree;
};

// Light grey is the terminal's own foreground and bright white its bold;
// ZEPHALON_COLORS=dos keeps the DOS colours on black; NO_COLOR drops colour
// and bold alike.
TEST_P(ScreenEndToEnd, ShowsTheBannerInItsColoursAsAskedFor) {
  struct Case {
    std::string environment;
    StyledChar titlePen;
    StyledChar creditsPen;
  };
  for (const Case& c : std::vector<Case>{
           {"", {'T', -1, -1, true}, {'c', -1, -1, false}},
           {"ZEPHALON_COLORS=dos", {'T', 15, 0, false}, {'c', 7, 0, false}},
           {"NO_COLOR=1 ZEPHALON_COLORS=dos", {'T', -1, -1, false}, {'c', -1, -1, false}},
       }) {
    SCOPED_TRACE(c.environment);
    const PaneScreen screen = run("", "", c.environment);
    const std::vector<std::string> banner = bannerLines();  // four lines, two empty ones
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(screen.rows[i], banner[i]) << "row " << i + 1;
    EXPECT_EQ(screen.rows[6].rfind("Analyzing BBS.LOG....", 0), 0u) << screen.rows[6];

    for (std::size_t row = 0; row < 8; ++row) {
      const std::vector<StyledChar>& cells = screen.styledRows[row];
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].c == ' ') continue;
        const StyledChar& wanted = row == 0 && i < title(GetParam()).size() ? c.titlePen : c.creditsPen;
        EXPECT_EQ(cells[i].foreground, wanted.foreground) << "row " << row + 1 << " column " << i + 1;
        EXPECT_EQ(cells[i].background, wanted.background) << "row " << row + 1 << " column " << i + 1;
        EXPECT_EQ(cells[i].bold, wanted.bold) << "row " << row + 1 << " column " << i + 1;
      }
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

INSTANTIATE_TEST_SUITE_P(BothPrograms, ScreenEndToEnd, ::testing::Values("zephalon", "zephalon2"));

// A run of some 2,400 report lines over 27 areas (one without a list, one
// deep below the others, sorting last) that scrolls the screen many times
// over.
struct LongRun {
  static constexpr int kFiles = 60;

  static std::string area(int k) {
    return k < 26 ? std::string("FILES/") + static_cast<char>('A' + k) : "FILES/_LAST/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD";
  }
  static std::string fileName(int file) { return "F" + std::to_string(100 + file) + ".ZIP"; }
  static std::string dosPath(const std::string& area) {
    std::string path = "C:\\" + area + "\\";
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }

  // Writes the tree; returns the number of downloads in its log.
  static int writeTo(const TempTree& tree) {
    std::string log;
    int downloads = 0;
    for (int file = 0; file < kFiles; ++file) {
      for (int k = 26; k >= 0; --k) {
        const std::string path = dosPath(area(k)) + fileName(file);
        const int times = file % 3 == 0 ? 2 : 1;
        for (int t = 0; t < times; ++t) {
          log += (file % 2 == 0 ? binkDownloadLine(path) : maxDownloadLine(path)) + "\r\n";
          log += "= 12 Mar 10:12:00 MAX  Caller off-line\r\n";
          ++downloads;
        }
      }
    }
    log += maxDownloadLine("C:\\FILES\\NOLIST\\GONE.ZIP") + "\r\n";
    ++downloads;
    tree.write("BBS.LOG", log);
    for (int k = 0; k <= 26; ++k) {
      std::string list = " Files of this area\r\n";
      for (int file = 0; file < kFiles; ++file) list += fileName(file) + "      A file of the area\r\n";
      tree.write(area(k) + "/FILES.BBS", list);
    }
    tree.makeDirectory("FILES/NOLIST");
    return downloads;
  }

  // What the run prints as redirected output, on a tree of its own.
  static std::string redirectedOutput(const std::string& program) {
    TempTree tree;
    writeTo(tree);
    return runProcess(programPath(program), {"bbs.log"}, tree.root(), {{"ZEPHALON_DRIVES", tree.driveMapText()}})
        .output;
  }
};

// The lines of redirected output as a screen shows them in the end: the
// counter's values and the sort's dots collapsed into their last form.
std::vector<std::string> screenLinesOf(const std::string& redirected, int downloads) {
  std::vector<std::string> lines;
  bool counting = false;
  bool sorting = false;
  for (const std::string& line : linesOf(redirected, true)) {
    if (line.rfind("Analyzing BBS.LOG....", 0) == 0) counting = true;
    if (line.rfind("Sorting...", 0) == 0) sorting = true;
    if (counting && line.find("downloads found.") != std::string::npos) {
      lines.push_back("Analyzing BBS.LOG.... " + std::to_string(downloads) + " downloads found.");
      counting = false;
    } else if (sorting && line.find("done !") != std::string::npos) {
      lines.push_back("Sorting....done !");
      sorting = false;
    } else if (!counting && !sorting) {
      lines.push_back(line);
    }
  }
  return lines;
}

class LongRunOnScreen : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed; the screen tests need it";
  }
  TempTree tree;
};

// Every line that scrolled off reached the terminal's history once, in
// order, as it was when it left: the history and the screen hold exactly
// the lines of the redirected output.
TEST_P(LongRunOnScreen, LeavesEveryPrintedLineInTheTerminalsHistory) {
  const int downloads = LongRun::writeTo(tree);
  tree.write("pane.sh", paneScript(tree, GetParam(), "", ""));
  TmuxPane pane("sh " + shellQuoted(tree.path("pane.sh")), tree.root(), "xterm-256color");
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitUntilDone());
  const std::vector<std::string> shown = linesOf(pane.capture(false, true), true);
  const std::vector<std::string> printed = screenLinesOf(LongRun::redirectedOutput(GetParam()), downloads);
  ASSERT_GT(printed.size(), 2000u);
  EXPECT_EQ(shown.size(), printed.size());
  for (std::size_t i = 0; i < std::min(shown.size(), printed.size()); ++i) {
    ASSERT_EQ(shown[i], printed[i]) << "line " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, LongRunOnScreen, ::testing::Values("zephalon", "zephalon2"));

// Keys typed while the program starts are the shell's: the cursor is not
// asked for while they wait, so they reach the shell's next read, a line
// not yet ended among them.
TEST(TypeAheadOnScreen, KeysTypedBeforeTheStartReachTheShellAfterwards) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed; the screen tests need it";
  TempTree tree;
  tree.write("BBS.LOG", "");
  tree.write("pane.sh",
             paneScript(tree, "zephalon", "until [ -e go ]; do sleep 0.02; done",
                        "touch ran; read -r first; read -r second; echo \"first=[$first] second=[$second]\""));
  TmuxPane pane("sh " + shellQuoted(tree.path("pane.sh")), tree.root(), "xterm-256color");
  ASSERT_TRUE(pane.started());
  pane.type("typed ahead\rpartial");
  // The terminal echoes them once they wait in its input.
  ASSERT_TRUE(waitFor([&] { return pane.capture().find("partial") != std::string::npos; }));
  tree.write("go", "");
  ASSERT_TRUE(waitFor([&] { return tree.exists("ran"); }));
  pane.type(" line\r");
  ASSERT_TRUE(pane.waitUntilDone());
  const std::string screen = pane.capture();
  EXPECT_NE(screen.find("Finished !"), std::string::npos) << screen;
  EXPECT_NE(screen.find("first=[typed ahead] second=[partial line]"), std::string::npos) << screen;
}

// The pane shrinks while the run waits at the guard of one list and grows
// while it waits at the last: afterwards the pane shows the DOS screen as
// the model holds it, clipped to a smaller pane (its bottom rows, its left
// columns) or blank beyond it in a larger one, and nothing else.
struct Resize {
  const char* name;
  int shrunkWidth, shrunkHeight;
  int finalWidth, finalHeight;  // 0: stays shrunk
};

void PrintTo(const Resize& resize, std::ostream* os) { *os << resize.name; }

class ResizeOnScreen : public ::testing::TestWithParam<Resize> {};

TEST_P(ResizeOnScreen, RedrawsTheScreenForTheNewSizeMidRun) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed; the screen tests need it";
  const Resize& resize = GetParam();
  TempTree tree;
  LongRun::writeTo(tree);
  const std::string middle = LongRun::area(15);
  const std::string last = LongRun::area(26);
  const auto hold = [](const std::string& directory, const std::string& name) {
    return "flock " + directory + " sh -c 'touch held" + name + "; until [ -e release" + name +
           " ]; do sleep 0.02; done' &\n";
  };
  tree.write("pane.sh", paneScript(tree, "zephalon",
                                   hold(middle, "1") + hold(last, "2") +
                                       "until [ -e held1 ] && [ -e held2 ]; do sleep 0.02; done",
                                   ""));
  TmuxPane pane("sh " + shellQuoted(tree.path("pane.sh")), tree.root(), "xterm-256color");
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(waitFor([&] { return tree.exists(LongRun::area(3) + "/files.bak"); }));
  pane.resize(resize.shrunkWidth, resize.shrunkHeight);
  tree.write("release1", "");
  ASSERT_TRUE(waitFor([&] { return tree.exists(LongRun::area(20) + "/files.bak"); }));
  const int width = resize.finalWidth > 0 ? resize.finalWidth : resize.shrunkWidth;
  const int height = resize.finalWidth > 0 ? resize.finalHeight : resize.shrunkHeight;
  if (resize.finalWidth > 0) pane.resize(width, height);
  // The run must not end before the signal of the last resize reaches it.
  usleep(100'000);
  tree.write("release2", "");
  ASSERT_TRUE(pane.waitUntilDone());

  // The model: the last 23 lines printed above the cursor's empty row and
  // the bottom row, which the program never wrote.
  std::vector<std::string> printed = linesOf(LongRun::redirectedOutput("zephalon"), true);
  std::vector<std::string> model(printed.end() - 23, printed.end());
  model.resize(25);
  const int hidden = std::max(0, 25 - height);
  std::vector<std::string> expected;
  for (int row = 1; row <= height; ++row) {
    const int modelRow = row + hidden;
    expected.push_back(modelRow <= 25 ? withoutTrailingBlanks(model[modelRow - 1].substr(
                                            0, static_cast<std::size_t>(std::min(width, 80))))
                                      : "");
  }
  std::vector<std::string> shown = linesOf(pane.capture());
  shown.resize(static_cast<std::size_t>(height));
  EXPECT_EQ(shown, expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeOnScreen,
                         ::testing::Values(Resize{"shrunk", 60, 15, 0, 0}, Resize{"shrunk_then_grown", 60, 15, 100, 30},
                                           Resize{"narrower_and_taller", 50, 40, 0, 0}),
                         [](const ::testing::TestParamInfo<Resize>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zephalon::testing
