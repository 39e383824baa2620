// The per-line hot paths of a run: reading lines through a channel,
// classifying a log line, matching a list line against the table (through
// the name index and by the plain rule it stands for), and advancing a
// download counter.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "bench_support.h"
#include "filelist/counter_field.h"
#include "filelist/file_list_update.h"
#include "filelist/file_name_index.h"
#include "dos/dos_file_system.h"
#include "dos/dos_names.h"
#include "files/text_files.h"
#include "host/host_file_system.h"
#include "log/log_line.h"

namespace zephalon::bench {
namespace {

// Log lines as a BBS writes them: about one in thirteen a download.
std::vector<std::string> logLines(int count) {
  std::mt19937 random(11);
  const std::vector<std::string> paths = downloadPaths(count / 13 + 1, 3);
  static const char* const kNoise[] = {
      "  21 Mar 10:12:01 MAX  Vince Perriello on-line, line 1",
      "# 21 Mar 10:12:04 MAX  Vince Perriello entered area 12",
      "+ 21 Mar 10:12:09 BINK Connect 28800/ARQ/V34",
      "+ 21 Mar 10:12:30 BINK Received-Z/32 C:\\INBOUND\\X01234.PKT",
      "= 21 Mar 10:13:00 MAX  UL-Z C:\\UPLOAD\\NEWFILE.ZIP",
      "# 21 Mar 10:13:07 SQSH Tossing msgs from 44 (secure)",
  };
  std::vector<std::string> lines;
  for (int k = 0; k < count; ++k) {
    if (random() % 13 == 0) {
      const std::string& path = paths[random() % paths.size()];
      lines.push_back(random() % 2 ? "+ 21 Mar 10:14:22 BINK Sent-Z/32 " + path : "= 21 Mar 10:14:22 MAX  DL-Z " + path);
    } else {
      lines.push_back(kNoise[random() % 6]);
    }
  }
  return lines;
}

void classifyingLogLines(benchmark::State& state) {
  const std::vector<std::string> lines = logLines(100000);
  for (auto _ : state) {
    int downloads = 0;
    for (const std::string& line : lines) downloads += classifyLogLine(line) != LogLineKind::NotDownload;
    benchmark::DoNotOptimize(downloads);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(classifyingLogLines);

// A log of 200,000 lines (about 10 MB) read through channel 1, as each
// pass of the log analysis reads it.
class LogOnDisk {
 public:
  LogOnDisk() {
    char pattern[] = "/tmp/zephalon-bench-log-XXXXXX";
    root_ = mkdtemp(pattern);
    std::ofstream out(root_ + "/BBS.LOG", std::ios::binary);
    for (const std::string& line : logLines(200000)) {
      out << line << "\r\n";
      bytes_ += line.size() + 2;
    }
  }
  ~LogOnDisk() {
    std::remove((root_ + "/BBS.LOG").c_str());
    std::remove(root_.c_str());
  }
  const std::string& root() const { return root_; }
  std::size_t bytes() const { return bytes_; }

 private:
  std::string root_;
  std::size_t bytes_ = 0;
};

void readingLogLines(benchmark::State& state) {
  const LogOnDisk log;
  RealHostFileSystem host;
  DosFileSystem dos(host, parseDriveMap(("C=" + log.root()).c_str()), log.root());
  TextFiles files(dos, host, kDosFileServices);
  int64_t lines = 0;
  for (auto _ : state) {
    files.openFile("C:\\BBS.LOG", 1, OpenMode::ReadShared);
    while (!files.atEndOfFile(1)) {
      benchmark::DoNotOptimize(files.readLine(1).size());
      ++lines;
    }
    files.closeChannel(1);
  }
  state.SetItemsProcessed(lines);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(log.bytes()));
}
BENCHMARK(readingLogLines)->Unit(benchmark::kMillisecond);

// A list entry of `name`, counted (padded, with a field) two times in five,
// and three times in ten followed by a continuation line.
void appendEntry(std::vector<std::string>& lines, std::string name, std::mt19937& random) {
  if (random() % 5 < 2) {
    name.resize(13, ' ');
    lines.push_back(name + "[  17] Utility for sysops");
  } else {
    lines.push_back(name + "  A fine archiver");
  }
  if (random() % 10 < 3) lines.push_back("             continued description");
}

// Lines of one area's FILES.BBS: entries of listed files (some counted),
// continuation lines, and headers; about one in ten names a downloaded
// file, each downloaded file as likely as any other.
std::vector<std::string> listLines(std::vector<std::string> downloads, int count) {
  std::sort(downloads.begin(), downloads.end());
  downloads.erase(std::unique(downloads.begin(), downloads.end()), downloads.end());
  std::mt19937 random(5);
  std::vector<std::string> lines = {" Files of this area", " ----------------------------------------", ""};
  while (static_cast<int>(lines.size()) < count) {
    std::string name;
    if (random() % 10 == 0) {
      const std::string& path = downloads[random() % downloads.size()];
      name = path.substr(path.rfind('\\') + 1);
    } else {
      name = randomName(random);
    }
    appendEntry(lines, name, random);
  }
  return lines;
}

// The plain rule the index stands for: every row, in table order, tested
// against the line.
int32_t plainMatches(std::string_view line, const DownloadTable& table) {
  int32_t matches = 0;
  for (int32_t row = 1; row <= table.size(); ++row) {
    const std::string_view name = table.fileName(row);
    matches += !name.empty() && startsWith(line, name);
  }
  return matches;
}

double perLine(uint64_t count, const benchmark::State& state, const std::vector<std::string>& lines) {
  return static_cast<double>(count) / static_cast<double>(state.iterations() * lines.size());
}

void matchingListLines(benchmark::State& state, bool indexed) {
  const std::vector<std::string> paths = downloadPaths(kMaxDownloadRows, 7);
  const DownloadTable table = tableOf(paths);
  const FileNameIndex index(table);
  const std::vector<std::string> lines = listLines(paths, 2000);
  for (auto _ : state) {
    int32_t matches = 0;
    for (const std::string& line : lines) {
      if (indexed) {
        for (int32_t row = index.nextMatch(line, 0); row != 0; row = index.nextMatch(line, row)) ++matches;
      } else {
        matches += plainMatches(line, table);
      }
    }
    benchmark::DoNotOptimize(matches);
  }
  if (indexed) state.counters["probes_per_line"] = perLine(index.probes(), state, lines);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK_CAPTURE(matchingListLines, indexed, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(matchingListLines, plain_lines_x_rows, false)->Unit(benchmark::kMillisecond);

// The matching work per list line as the distinct names grow to the
// table's capacity, all of them numbered so that they share their first
// bytes (F0000000.ZIP, F0000002.ZIP, ...; the table holds the even numbers,
// the list both, so half its entries are neighbours of a name). The index's
// probes per line stay flat; shared_start_names_per_line is how many names
// share the line's first four bytes, which an index filing names by those
// bytes would compare one by one.
void matchingAmongNumberedNames(benchmark::State& state) {
  const auto names = static_cast<int>(state.range(0));
  auto nameOf = [](int number) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.ZIP", number);
    return std::string(name);
  };
  std::vector<std::string> paths;
  for (int k = 0; k < names; ++k) paths.push_back("AREA" + std::to_string(k / 1333) + "\\" + nameOf(2 * k));
  const DownloadTable table = tableOf(paths);
  const FileNameIndex index(table);
  std::mt19937 random(3);
  std::vector<std::string> lines;
  const unsigned numbers = 2 * static_cast<unsigned>(names);
  while (lines.size() < 2000) appendEntry(lines, nameOf(static_cast<int>(random() % numbers)), random);
  std::map<std::string, int> sharingStart;
  for (int k = 0; k < names; ++k) ++sharingStart[nameOf(2 * k).substr(0, 4)];
  uint64_t sharing = 0;
  for (const std::string& line : lines) {
    const auto found = sharingStart.find(line.substr(0, 4));
    if (found != sharingStart.end()) sharing += static_cast<uint64_t>(found->second);
  }
  const uint64_t probesBefore = index.probes();
  for (auto _ : state) {
    int32_t matches = 0;
    for (const std::string& line : lines) {
      for (int32_t row = index.nextMatch(line, 0); row != 0; row = index.nextMatch(line, row)) ++matches;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.counters["probes_per_line"] = perLine(index.probes() - probesBefore, state, lines);
  state.counters["shared_start_names_per_line"] = static_cast<double>(sharing) / static_cast<double>(lines.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(matchingAmongNumberedNames)->Arg(16)->Arg(128)->Arg(1024)->Arg(4096)->Arg(kMaxDownloadRows)
    ->Unit(benchmark::kMicrosecond);

// The whole rewrite of one 2,000-line list through the index, counters
// raised and report lines printed to a file. Rows stay padded from one
// iteration to the next, as they do from one list to the next in a run.
void rewritingListLines(benchmark::State& state) {
  const std::vector<std::string> paths = downloadPaths(kMaxDownloadRows, 7);
  DownloadTable table = tableOf(paths);
  FileNameIndex index(table);
  const std::vector<std::string> lines = listLines(paths, 2000);
  FileConsole report;
  for (auto _ : state) {
    for (const std::string& line : lines) benchmark::DoNotOptimize(rewriteLine(report.console(), line, table, index));
    state.PauseTiming();
    report.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(rewritingListLines)->Unit(benchmark::kMicrosecond);

void advancingCounters(benchmark::State& state) {
  static constexpr std::string_view kRests[] = {
      "[  12] A fine archiver", "A fine archiver", "[OS/2] Utility", "[   7]", "[ 1.5] x", "[&H1F] x", "",
  };
  for (auto _ : state) {
    for (std::string_view rest : kRests) benchmark::DoNotOptimize(advanceCounter(rest));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kRests)));
}
BENCHMARK(advancingCounters);

}  // namespace
}  // namespace zephalon::bench
