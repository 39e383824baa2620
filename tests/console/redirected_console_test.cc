// Redirected output byte for byte: the fit rule on a column counter, the
// pacing of its writes, and reprints done many at once.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "console/console.h"
#include "console/redirected_console.h"
#include "support/captured_console.h"
#include "support/tables.h"

namespace zephalon {
namespace {

using testing::CapturedConsole;

std::int64_t frozenTime = 0;
std::int64_t frozenClock() { return frozenTime; }

struct RedirectedCase {
  const char* name;
  std::function<void(Console&)> actions;
  std::string bytes;
};

void PrintTo(const RedirectedCase& c, std::ostream* os) { *os << c.name; }

std::string dots(int n) { return std::string(static_cast<std::size_t>(n), '.'); }

const RedirectedCase kRedirectedCases[] = {
    {"line ends are CR LF, an empty line is a line end alone",
     [](Console& c) { c.printLine("a"); c.printLine(""); c.printText("b"); c.printLine(""); },
     "a\r\n\r\nb\r\n"},
    {"LF and CR bytes in a text become CR LF; other bytes pass unchanged",
     [](Console& c) { c.printText(std::string_view("a\nb\rc\a\b\x00\x1b\x7f\xff\x0b\x0c", 13)); },
     std::string("a\r\nb\r\nc\a\b\x00\x1b\x7f\xff\x0b\x0c", 15)},
    {"no colour is written",
     [](Console& c) { c.setTextColor(15); c.printText("ZEPHALON 1.1"); c.setTextColor(7); c.printLine(" - x"); },
     "ZEPHALON 1.1 - x\r\n"},
    {"positioned prints are appended",
     [](Console& c) {
       c.printText("Analyzing BBS.LOG....");
       const int row = c.cursorRow();
       const int column = c.cursorColumn();
       for (int i = 1; i <= 3; ++i) {
         c.moveCursor(row, column);
         c.printNumber(static_cast<float>(i));
       }
       c.printLine("downloads found. ");
     },
     "Analyzing BBS.LOG.... 1  2  3 downloads found. \r\n"},
    {"a counter value that would pass column 80 starts a new line",
     [](Console& c) {
       c.printText(dots(74));  // column 75: room for 6
       c.printNumber(12345);   // " 12345 " is 7
       c.printNumber(1);
     },
     dots(74) + "\r\n 12345  1 "},
    {"a text that fits exactly stays, the next one starts a new line",
     [](Console& c) { c.printText(dots(76)); c.printText("1234"); c.printText("x"); },
     dots(76) + "1234\r\nx"},
    {"from column 1 a long text is written whole",
     [](Console& c) { c.printText(dots(100)); c.printText(""); c.printText("x"); },
     dots(100) + "\r\nx"},
    {"texts of 256 bytes or more start a new line after column 1",
     [](Console& c) { c.printText("a"); c.printText(dots(256)); },
     "a\r\n" + dots(256)},
    {"a tab moves the counter to the next column 8k+1",
     [](Console& c) { c.printText(dots(70) + "\t"); c.printText("12345678"); },
     dots(70) + "\t12345678"},
    {"...so the room after it is smaller",
     [](Console& c) { c.printText(dots(70) + "\t"); c.printText("1234567890"); },
     dots(70) + "\t\r\n1234567890"},
    {"0x0B and 0x0C start the counter again",
     [](Console& c) { c.printText(dots(70) + "\v"); c.printText(dots(80)); c.printText("\f"); c.printText(dots(80)); },
     dots(70) + "\v" + dots(80) + "\r\n\f" + dots(80)},
    {"the sort's dots run on, a line end whenever the line is full",
     [](Console& c) {
       c.printText("Sorting...");
       for (int i = 0; i < 75; ++i) {
         c.moveCursor(5, 11);
         c.printText(".");
       }
       c.printLine("done !");
     },
     "Sorting..." + dots(70) + "\r\n" + dots(5) + "done !\r\n"},
};

class RedirectedOutput : public ::testing::TestWithParam<RedirectedCase> {};

TEST_P(RedirectedOutput, IsTheBytesOfTheTexts) {
  CapturedConsole redirected(frozenClock);
  GetParam().actions(redirected.console());
  EXPECT_EQ(redirected.text(), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, RedirectedOutput, ::testing::ValuesIn(kRedirectedCases),
                         [](const ::testing::TestParamInfo<RedirectedCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST(RedirectedConsole, ReportsAScreenCursorThatPrintsDoNotMove) {
  CapturedConsole redirected(frozenClock);
  Console& console = redirected.console();
  console.printLine("some text");
  EXPECT_EQ(console.cursorRow(), 1);
  EXPECT_EQ(console.cursorColumn(), 1);
  console.moveCursor(25, 80);
  console.printText("x");
  EXPECT_EQ(console.cursorRow(), 25);
  EXPECT_EQ(console.cursorColumn(), 80);
  for (const auto& [row, column] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {26, 1}, {1, 81}}) {
    EXPECT_THROW(console.moveCursor(row, column), RunError) << row << "," << column;
  }
  EXPECT_EQ(console.cursorRow(), 25);
  for (const int colour : {-1, 16}) {
    try {
      console.setTextColor(colour);
      ADD_FAILURE() << colour;
    } catch (const RunError& error) {
      EXPECT_EQ(error.code, kIllegalFunctionCall);
    }
  }
}

TEST(RedirectedConsole, SendsSparseLinesAtOnceAndAStreamAtABoundedRate) {
  frozenTime = 0;
  CapturedConsole redirected(frozenClock);
  Console& console = redirected.console();
  console.printLine("banner");
  EXPECT_EQ(redirected.written(), "banner\r\n");
  for (int i = 1; i <= 100000; ++i) {
    console.moveCursor(1, 1);
    console.printText(".");
  }
  const std::size_t soFar = redirected.written().size();
  EXPECT_LT(soFar, 8u + 1000u);  // the clock stood still: no flushes after the first few
  frozenTime += 60'000'000;
  for (int i = 1; i <= 200; ++i) {
    console.moveCursor(1, 1);
    console.printText(".");
  }
  EXPECT_GT(redirected.written().size(), 100000u);  // the stream went out once time moved on
  EXPECT_EQ(redirected.text().size(), 8u + 100200u + 2u * (100200u / 80u));
}

TEST(RedirectedConsole, IgnoresWriteFailures) {
  signal(SIGPIPE, SIG_IGN);  // as the programs do
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  auto console = makeRedirectedConsole(fds[1]);
  console->printLine("nobody reads this");
  console->printText(std::string(300000, 'x'));
  console->finish();
  console.reset();
  close(fds[1]);
}

TEST(NumberText, IsWhatPrintNumberWritesByTheFitRule) {
  CapturedConsole redirected(frozenClock);
  redirected.console().printText(dots(70));
  redirected.console().printNumber(16777216.0f);
  EXPECT_EQ(redirected.text(), dots(70) + "\r\n 1.677722E+07 ");
}

}  // namespace
}  // namespace zephalon
