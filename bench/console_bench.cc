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
#include "host/terminal.h"

namespace zephalon {
namespace {

class CountingTerminal : public Terminal {
 public:
  bool size(int& width, int& height) override {
    width = 80;
    height = 25;
    return true;
  }
  bool queryCursor(int& row, int& column) override {
    row = 10;
    column = 1;
    return true;
  }
  void write(std::string_view bytes) override {
    this->bytes += bytes.size();
    ++writes;
  }
  std::size_t bytes = 0;
  std::size_t writes = 0;
};

// A whole run's worth of positioned output: the counter to its largest
// value, then a million dots.
void BM_ScreenCounterAndDots(benchmark::State& state) {
  CountingTerminal terminal;
  for (auto _ : state) {
    terminal = CountingTerminal();
    auto console = makeScreenConsole(terminal, true);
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
  state.counters["terminal_bytes"] = static_cast<double>(terminal.bytes);
  state.counters["terminal_writes"] = static_cast<double>(terminal.writes);
}
BENCHMARK(BM_ScreenCounterAndDots)->Unit(benchmark::kMillisecond);

void BM_RedirectedDots(benchmark::State& state) {
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto console = makeRedirectedConsole(fd);
  console->printText("Sorting...");
  std::int64_t dots = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1'000'000; ++i) {
      console->moveCursor(5, 11);
      console->printText(".");
    }
    dots += 1'000'000;
  }
  console->finish();
  console.reset();
  close(fd);
  state.counters["dots_per_second"] = benchmark::Counter(static_cast<double>(dots), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RedirectedDots)->Unit(benchmark::kMillisecond);

void BM_ScreenDots(benchmark::State& state) {
  CountingTerminal terminal;
  auto console = makeScreenConsole(terminal, true);
  console->printText("Sorting...");
  std::int64_t dots = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1'000'000; ++i) {
      console->moveCursor(10, 11);
      console->printText(".");
    }
    dots += 1'000'000;
  }
  console->finish();
  state.counters["dots_per_second"] = benchmark::Counter(static_cast<double>(dots), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScreenDots)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephalon
