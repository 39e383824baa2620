// The console's hot paths: the live counter and the sort's dot, reprinted
// at one place, on the screen (bytes that reach the terminal) and
// redirected (dots per second).

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <string_view>

#include "console/console.h"
#include "console/redirected_console.h"
#include "console/screen_console.h"
#include "support/fake_terminal.h"

namespace zephalon {
namespace {

// The terminal counts what it is sent; its cursor answer is row 10.
const testing::FakeTerminal::Answers kTerminal{80, 25, true, true, 10, 1};

// A whole run's worth of positioned output: the counter to its largest
// value, then a million dots.
void BM_ScreenCounterAndDots(benchmark::State& state) {
  testing::FakeTerminal terminal(kTerminal);
  for (auto _ : state) {
    terminal.sent.clear();
    terminal.writes = 0;
    auto console = makeScreenConsole(terminal, ColourMapping::kTerminalTheme);
    console->printText("Analyzing BBS.LOG....");
    int row = console->cursorRow();
    int column = console->cursorColumn();
    for (int i = 1; i <= 16373; ++i) {
      console->moveCursor(row, column);
      console->printNumber(static_cast<float>(i));
    }
    console->printLine("downloads found. ");
    console->printText("Sorting...");
    row = console->cursorRow();
    column = console->cursorColumn();
    for (int i = 0; i < 1'000'000; ++i) {
      console->moveCursor(row, column);
      console->printText(".");
    }
    console->printLine("done !");
    console->finish();
  }
  state.counters["terminal_bytes"] = static_cast<double>(terminal.sent.size());
  state.counters["terminal_writes"] = static_cast<double>(terminal.writes);
}
BENCHMARK(BM_ScreenCounterAndDots)->Unit(benchmark::kMillisecond);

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
