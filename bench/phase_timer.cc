// Times each phase of a whole run in-process on a tree made by
// generate_tree.py, for run_bench.sh: the two log passes, the sort with its
// dots going to a file and without any console work, the area list, the
// file-list update, and (with --plain) the plain matching of every list
// line against every row that the name index stands in for.
//
//     zephalon_phases TREE 'C:\LOGS\BBS.LOG' [--plain]
//
// The tree's lists are rewritten: give it a fresh copy. Prints one
// "name value" line per figure.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "filelist/area_list.h"
#include "filelist/file_list_update.h"
#include "filelist/file_name_index.h"
#include "filelist/table_sort.h"
#include "log/download_table.h"
#include "services/dos_names.h"
#include "services/host_file_system.h"
#include "services/text_files.h"

namespace zephalon::bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::string> linesOf(TextFiles& files, const std::string& name) {
  std::vector<std::string> lines;
  files.openFile(name, 1, OpenMode::ReadShared);
  while (!files.atEndOfFile(1)) lines.emplace_back(files.readLine(1));
  files.closeChannel(1);
  return lines;
}

int run(const std::string& root, const std::string& logName, bool plain) {
  RealHostFileSystem host;
  DosFileSystem dos(host, parseDriveMap(("C=" + root).c_str()), root);
  TextFiles files(dos, host, FileServiceFlavour{});
  FileConsole output;
  RunServices services{output.console(), dos, files};

  Clock::time_point start = Clock::now();
  const float count = countDownloads(services, logName);
  std::printf("count_pass_s %.6f\n", secondsSince(start));

  start = Clock::now();
  DownloadTable table(static_cast<int32_t>(count));
  fillDownloadTable(services, logName, table);
  std::printf("fill_pass_s %.6f\n", secondsSince(start));
  std::printf("rows %d\n", table.size());

  const DownloadTable unsorted = table;
  FileConsole dots;
  start = Clock::now();
  sortDownloadTable(dots.console(), table);
  dots.console().finish();
  const double sortSeconds = secondsSince(start);
  const double comparisons = dots.dots();
  std::printf("sort_s %.6f\n", sortSeconds);
  std::printf("sort_comparisons %.0f\n", comparisons);
  std::printf("sort_comparisons_per_s %.0f\n", sortSeconds > 0 ? comparisons / sortSeconds : 0.0);

  DownloadTable quiet = unsorted;
  DiscardingConsole discarding;
  start = Clock::now();
  sortDownloadTable(discarding, quiet);
  std::printf("sort_without_dots_s %.6f\n", secondsSince(start));

  start = Clock::now();
  const AreaList areas = buildAreaList(table);
  std::printf("area_list_s %.6f\n", secondsSince(start));
  std::printf("areas %zu\n", areas.size());

  start = Clock::now();
  updateFileLists(services, table, areas);
  output.console().finish();
  std::printf("update_s %.6f\n", secondsSince(start));

  if (plain) {
    // The lines as the last rewrite left them, against the rows' names as
    // they stand at the end of the run.
    std::vector<std::vector<std::string>> lists;
    std::size_t lineCount = 0;
    for (const std::string& dir : areas) {
      if (dos.findFirstFile(dir + "FILES.BBS").empty()) continue;
      lists.push_back(linesOf(files, dir + "FILES.BBS"));
      lineCount += lists.back().size();
    }
    std::vector<std::string_view> names;
    for (int32_t row = 1; row <= table.size(); ++row) names.push_back(table.fileName(row));

    start = Clock::now();
    std::size_t plainMatches = 0;
    for (const auto& list : lists) {
      for (const std::string& line : list) {
        for (std::string_view name : names) {
          if (!name.empty() && startsWith(line, name)) ++plainMatches;
        }
      }
    }
    std::printf("plain_match_s %.6f\n", secondsSince(start));

    const FileNameIndex index(table);
    start = Clock::now();
    std::size_t indexedMatches = 0;
    for (const auto& list : lists) {
      for (const std::string& line : list) {
        for (int32_t row = index.nextMatch(line, 0); row != 0; row = index.nextMatch(line, row)) ++indexedMatches;
      }
    }
    std::printf("indexed_match_s %.6f\n", secondsSince(start));
    std::printf("match_lines %zu\n", lineCount);
    std::printf("matches %zu %zu\n", plainMatches, indexedMatches);
  }
  return 0;
}

}  // namespace
}  // namespace zephalon::bench

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TREE LOGNAME [--plain]\n", argv[0]);
    return 2;
  }
  const bool plain = argc > 3 && std::strcmp(argv[3], "--plain") == 0;
  // A RunError ends the program uncaught: the figures would mean nothing.
  return zephalon::bench::run(argv[1], argv[2], plain);
}
