// The console's hot paths and its byte budgets: the live counter and the
// sort's dots, reprinted at one place, on the screen (bytes that reach the
// terminal) and redirected (dots per second); and a whole full-capacity
// run's console output on the screen against the bytes of its printed lines.

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/redirected_console.h"
#include "console/screen_console.h"
#include "support/fake_terminal.h"

namespace zephalon {
namespace {

// The terminal counts what it is sent; its cursor answer is row 10.
const testing::FakeTerminal::Answers kTerminal{80, 25, true, true, 10, 1};

// A clock the benchmarks move at the pace of a real run, so the flush
// pacing sends as often as it would then, however fast the loop runs.
std::int64_t simulatedNow = 0;
std::int64_t simulatedClock() { return simulatedNow; }

// The counting pass at full capacity: the counter to its largest value,
// 16,373 downloads among 200,000 log lines read in about 0.3 s.
void countDownloads(Console& console) {
  console.printText("Analyzing BBS.LOG....");
  const int row = console.cursorRow();
  const int column = console.cursorColumn();
  for (int i = 1; i <= 16373; ++i) {
    console.moveCursor(row, column);
    console.printNumber(static_cast<float>(i));
    simulatedNow += 18'000;
  }
  console.printLine("downloads found. ");
}

// The sort's dots at one place, handed over 4,096 at a time as the sort
// does, `comparisons` of them at 140 million a second.
void sortWithDots(Console& console, std::int64_t comparisons) {
  console.printText("Sorting...");
  const int row = console.cursorRow();
  const int column = console.cursorColumn();
  for (std::int64_t done = 0; done < comparisons; done += 4096) {
    const std::int64_t dots = std::min<std::int64_t>(4096, comparisons - done);
    console.reprintAt(row, column, ".", dots);
    simulatedNow += dots * 7;
  }
  console.printLine("done !");
}

// The counter and a million dots: under 64 KiB to the terminal.
void BM_ScreenCounterAndDots(benchmark::State& state) {
  testing::FakeTerminal terminal(kTerminal);
  for (auto _ : state) {
    terminal.sent.clear();
    terminal.writes = 0;
    auto console = makeScreenConsole(terminal, ColourMapping::kTerminalTheme, simulatedClock);
    countDownloads(*console);
    sortWithDots(*console, 1'000'000);
    console->finish();
  }
  state.counters["terminal_bytes"] = static_cast<double>(terminal.sent.size());
  state.counters["terminal_writes"] = static_cast<double>(terminal.writes);
}
BENCHMARK(BM_ScreenCounterAndDots)->Unit(benchmark::kMillisecond);

// The report lines of a full-capacity run: 16,373 paths of 255 areas, each
// padded with dots to 40 columns and followed by its count.
std::vector<std::string> reportLines() {
  std::mt19937 random(1994);
  std::vector<std::string> lines;
  for (int i = 0; i < 16373; ++i) {
    std::string name;
    const int length = 3 + static_cast<int>(random() % 6);
    for (int k = 0; k < length; ++k) name += static_cast<char>('A' + random() % 26);
    std::string line = "C:\\FILES\\A" + std::to_string(100 + i * 255 / 16373).substr(0, 3) + "\\" + name + ".ZIP";
    line.resize(40, '.');
    lines.push_back(line + std::to_string(1 + random() % 900));
  }
  return lines;
}

// A whole full-capacity run on the screen, at the pace of the real one
// (0.6 s): the bytes sent against those of its printed lines with CR LF,
// the counter and the dots counted in their last form only. Target: 1.1.
void BM_ScreenWholeRun(benchmark::State& state) {
  const std::vector<std::string> lines = reportLines();
  // The banner: its title, then credit lines of the real ones' lengths.
  const std::vector<std::string> banner{"ZEPHALON 1.1" + std::string(47, '-'), std::string(67, '-'),
                                        std::string(61, '-'), std::string(68, '-'), "", ""};
  std::size_t printed = 0;
  for (const std::string& line : banner) printed += line.size() + 2;
  printed += std::string_view("Analyzing BBS.LOG.... 16373 downloads found. \r\nSorting....done !\r\n").size();
  for (const std::string& line : lines) printed += line.size() + 2;
  printed += std::string_view("\r\nFinished !\r\n").size();

  testing::FakeTerminal terminal(kTerminal);
  for (auto _ : state) {
    terminal.sent.clear();
    terminal.writes = 0;
    auto console = makeScreenConsole(terminal, ColourMapping::kTerminalTheme, simulatedClock);
    console->setTextColor(15);
    console->printText("ZEPHALON 1.1");
    console->setTextColor(7);
    console->printLine(banner[0].substr(12));
    for (std::size_t k = 1; k < banner.size(); ++k) console->printLine(banner[k]);
    countDownloads(*console);
    sortWithDots(*console, 360'270);
    for (const std::string& line : lines) {
      console->printLine(line);
      simulatedNow += 18'000;
    }
    console->printLine("");
    console->printLine("Finished !");
    console->finish();
  }
  state.counters["terminal_bytes"] = static_cast<double>(terminal.sent.size());
  state.counters["printed_bytes"] = static_cast<double>(printed);
  state.counters["ratio"] = static_cast<double>(terminal.sent.size()) / static_cast<double>(printed);
  state.counters["terminal_writes"] = static_cast<double>(terminal.writes);
}
BENCHMARK(BM_ScreenWholeRun)->Unit(benchmark::kMillisecond);

// The sort's dots at one place on `row`, a million each iteration.
void printDots(benchmark::State& state, Console& console, int row) {
  console.printText("Sorting...");
  std::int64_t dots = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1'000'000; ++i) {
      console.moveCursor(row, 11);
      console.printText(".");
    }
    dots += 1'000'000;
  }
  console.finish();
  state.counters["dots_per_second"] = benchmark::Counter(static_cast<double>(dots), benchmark::Counter::kIsRate);
}

void BM_RedirectedDots(benchmark::State& state) {
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto console = makeRedirectedConsole(fd);
  printDots(state, *console, 5);
  console.reset();
  close(fd);
}
BENCHMARK(BM_RedirectedDots)->Unit(benchmark::kMillisecond);

void BM_ScreenDots(benchmark::State& state) {
  testing::FakeTerminal terminal(kTerminal);
  auto console = makeScreenConsole(terminal, ColourMapping::kTerminalTheme);
  printDots(state, *console, 10);
}
BENCHMARK(BM_ScreenDots)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephalon
