// The diminishing-gap sort at the table's full size, with its progress dot
// printed before every comparison. Each dot is one comparison, so the dots
// a file receives count the comparisons.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench_support.h"
#include "filelist/table_sort.h"

namespace zephalon::bench {
namespace {

enum class Order { Random, Sorted, Adversarial };

// Random order costs this gap sequence more comparisons than sorted,
// reversed, interleaved or organ-pipe order (446k against 196k-290k at
// n = 16373); the adversarial input keeps that order and gives every path
// a long common prefix, so each comparison reads 60 bytes before the
// paths differ.
std::vector<std::string> pathsFor(Order order) {
  if (order == Order::Adversarial) {
    return downloadPaths(kMaxDownloadRows, 7, "C:\\BBS\\FILES\\ARCHIVES\\SHAREWARE\\DOS\\UTILITIES\\AREAS\\");
  }
  std::vector<std::string> paths = downloadPaths(kMaxDownloadRows, 7);
  if (order == Order::Sorted) std::sort(paths.begin(), paths.end());
  return paths;
}

// `toFile`: dots to a redirected console on a file; otherwise to one on
// /dev/null.
void sortAtFullSize(benchmark::State& state, Order order, bool toFile) {
  const DownloadTable unsorted = tableOf(pathsFor(order));
  FileConsole file(toFile ? "" : "/dev/null");
  // One untimed sort to count the comparisons.
  FileConsole counting;
  {
    DownloadTable table = unsorted;
    sortDownloadTable(counting.console(), table);
  }
  const double comparisons = counting.dots();
  for (auto _ : state) {
    state.PauseTiming();
    DownloadTable table = unsorted;
    if (toFile) file.reset();
    state.ResumeTiming();
    sortDownloadTable(file.console(), table);
    file.console().finish();
    benchmark::DoNotOptimize(table);
  }
  state.counters["comparisons"] = comparisons;
  state.counters["comparisons/s"] =
      benchmark::Counter(comparisons, benchmark::Counter::kIsIterationInvariantRate);
}

// The same sort with no console work at all: the comparisons alone.
void sortWithoutDots(benchmark::State& state, Order order) {
  const DownloadTable unsorted = tableOf(pathsFor(order));
  DiscardingConsole console;
  for (auto _ : state) {
    state.PauseTiming();
    DownloadTable table = unsorted;
    state.ResumeTiming();
    sortDownloadTable(console, table);
    benchmark::DoNotOptimize(table);
  }
}

BENCHMARK_CAPTURE(sortAtFullSize, random_to_file, Order::Random, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sortAtFullSize, sorted_to_file, Order::Sorted, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sortAtFullSize, adversarial_to_file, Order::Adversarial, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sortAtFullSize, random_to_dev_null, Order::Random, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sortWithoutDots, random, Order::Random)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sortWithoutDots, sorted, Order::Sorted)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sortWithoutDots, adversarial, Order::Adversarial)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephalon::bench
