// Figures of a run on a tree made by generate_tree.py, for run_bench.sh:
// the sort of that run's table with its dots to a file and without any
// console work, and the plain matching of every list line against every
// row that the name index stands in for. Registered only when
// ZEPHALON_BENCH_TREE names the tree (its log is LOGS/BBS.LOG); the tree is
// only read.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_support.h"
#include "filelist/area_list.h"
#include "filelist/file_name_index.h"
#include "filelist/table_sort.h"
#include "dos/dos_file_system.h"
#include "dos/dos_names.h"
#include "files/text_files.h"
#include "host/host_file_system.h"
#include "log/log_analysis.h"

namespace zephalon::bench {
namespace {

constexpr std::string_view kLogName = "C:\\LOGS\\BBS.LOG";

struct Tree {
  explicit Tree(const std::string& root)
      : dos(host, parseDriveMap(("C=" + root).c_str()), root), files(dos, host, kDosFileServices) {}
  RealHostFileSystem host;
  DosFileSystem dos;
  TextFiles files;
};

DownloadTable tableOfTree(const std::string& root) {
  Tree tree(root);
  DiscardingConsole console;
  RunServices services{console, tree.dos, tree.files};
  DownloadTable table(static_cast<int32_t>(countDownloads(services, kLogName).downloads));
  fillDownloadTable(services, kLogName, table);
  return table;
}

void sortOfTheTree(benchmark::State& state, const std::string& root, bool dots) {
  const DownloadTable unsorted = tableOfTree(root);
  FileConsole file;
  DiscardingConsole discarding;
  double comparisons = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DownloadTable table = unsorted;
    file.reset();
    state.ResumeTiming();
    sortDownloadTable(dots ? file.console() : discarding, table);
    if (dots) file.console().finish();
    state.PauseTiming();
    if (dots) comparisons = file.dots();
    state.ResumeTiming();
  }
  if (dots) {
    state.counters["comparisons"] = comparisons;
    state.counters["comparisons/s"] =
        benchmark::Counter(comparisons, benchmark::Counter::kIsIterationInvariantRate);
  }
}

// Every line of every list the run visits, against every row's name in
// table order, as the rewrite would test them without the index.
void plainMatchingOfTheTree(benchmark::State& state, const std::string& root, bool indexed) {
  DownloadTable table = tableOfTree(root);
  DiscardingConsole console;
  sortDownloadTable(console, table);
  const AreaList areas = buildAreaList(table);
  Tree tree(root);
  std::vector<std::string> lines;
  for (const std::string& dir : areas) {
    if (tree.dos.findFirstFile(dir + "FILES.BBS").empty()) continue;
    tree.files.openFile(dir + "FILES.BBS", 1, OpenMode::ReadShared);
    while (!tree.files.atEndOfFile(1)) lines.emplace_back(tree.files.readLine(1));
    tree.files.closeChannel(1);
  }
  const FileNameIndex index(table);
  for (auto _ : state) {
    int64_t matches = 0;
    for (const std::string& line : lines) {
      if (indexed) {
        for (int32_t row = index.nextMatch(line, 0); row != 0; row = index.nextMatch(line, row)) ++matches;
        continue;
      }
      for (int32_t row = 1; row <= table.size(); ++row) {
        const std::string_view name = table.fileName(row);
        matches += !name.empty() && startsWith(line, name);
      }
    }
    benchmark::DoNotOptimize(matches);
  }
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["rows"] = table.size();
  if (indexed) {
    state.counters["probes_per_line"] =
        static_cast<double>(index.probes()) / static_cast<double>(state.iterations() * lines.size());
  }
}

const bool kRegistered = [] {
  const char* root = std::getenv("ZEPHALON_BENCH_TREE");
  if (root == nullptr || root[0] == '\0') return false;
  const std::string tree(root);
  benchmark::RegisterBenchmark("treeSort/dots_to_file", sortOfTheTree, tree, true)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("treeSort/without_dots", sortOfTheTree, tree, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("treeMatching/indexed", plainMatchingOfTheTree, tree, true)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("treeMatching/plain_lines_x_rows", plainMatchingOfTheTree, tree, false)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  return true;
}();

}  // namespace
}  // namespace zephalon::bench
