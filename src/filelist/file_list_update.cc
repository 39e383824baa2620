#include "filelist/file_list_update.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "base/text.h"
#include "console/console.h"
#include "filelist/counter_field.h"
#include "filelist/uncounted_downloads.h"
#include "dos/diagnostics.h"
#include "dos/dos_file_system.h"
#include "files/text_files.h"
#include "rewrite/list_rewrites.h"

namespace zephalon {
namespace {

// The count text of a report line starts in this column.
constexpr std::size_t kReportWidth = 40;

constexpr int kReadChannel = ListRewrites::kReadChannel;

// What the rewrite makes of each line of a list, in a dry run too.
struct LineRewriter {
  Console& console;
  DownloadTable& table;
  FileNameIndex& index;
  UncountedDownloads& uncounted;

  // The line with its counters raised and its report lines printed, or
  // nothing when it names no download and stays as it is.
  std::optional<std::string> changeOf(std::string_view line) const {
    if (index.nextMatch(line, 0) == 0) {
      uncounted.unmatchedLine(line);
      return std::nullopt;
    }
    return rewriteLine(console, line, table, index);
  }
};

// Lines that plainLinesAhead gave, ending where `lineEnds` tell. Most name
// no download: they go on as they came in, a run of them at a time,
// between the lines that change.
void rewritePlainLines(const LineRewriter& lines, std::string_view plain, const std::vector<std::size_t>& lineEnds,
                       NewList& list) {
  std::size_t unchanged = 0;
  std::size_t start = 0;
  for (const std::size_t end : lineEnds) {
    const std::string_view line = plain.substr(start, end - start);
    if (const std::optional<std::string> changed = lines.changeOf(line)) {
      list.keepLines(plain.substr(unchanged, start - unchanged));
      list.changeLine(line.size(), *changed);
      unchanged = end + 2;
    }
    start = end + 2;
  }
  list.keepLines(plain.substr(unchanged));
}

// Makes the rewrite of a list from its backup, read on the rewrite's
// reading channel.
void buildRewrite(TextFiles& files, const LineRewriter& lines, NewList& list) {
  std::vector<std::size_t> lineEnds;
  while (!files.atEndOfFile(kReadChannel)) {
    const std::string_view plain = files.plainLinesAhead(kReadChannel, &lineEnds);
    if (!plain.empty()) {
      rewritePlainLines(lines, plain, lineEnds, list);
      files.skipPlainLines(kReadChannel, plain.size());
      continue;
    }
    const std::string_view line = files.readLine(kReadChannel);
    if (const std::optional<std::string> changed = lines.changeOf(line)) {
      list.changeLine(line.size(), *changed);
    } else {
      list.keepLine(line);
    }
  }
}

// The list of the area `dir`, or nothing when it has none: the area is then
// reported, and passed over.
std::optional<ResolvedName> listOfArea(RunServices& services, const std::string& dir, ListRewrites& rewrites,
                                       UncountedDownloads& uncounted) {
  const std::string listName = dir + "FILES.BBS";
  // A directory text the file system cannot hold comes from one bad log
  // line (modem noise): it names no list, and must not keep every other
  // area from being counted, now and in every later run.
  ResolvedName list;
  const std::optional<NameRefusal> refusal =
      resolveDosNameInto(listName, NameUse::Search, services.dos.drives(), services.dos.currentDirectory(), list);
  if (!refusal && !services.dos.findFirstFile(listName).empty()) return list;
  rewrites.finishLast();
  services.console.printLine("File " + dir + "FILES.BBS not found !");
  if (refusal) {
    const std::string why = refusal->code == kDeviceUnavailable ? unmappedDriveReason(list.drive, services.dos.drives())
                                                                : refusal->why;
    tellAtEnd(areaWithoutListLine(dir, why));
  }
  // Where the first missing list was looked for is told when no list is
  // found at all.
  const bool told = refusal || !uncounted.noListMissing();
  uncounted.listMissing(listName, told ? std::string() : services.dos.hostPathLookedAt(listName));
  return std::nullopt;
}

// A dry run's pass over a list: every line is matched and its report
// lines printed as the rewrite would, and nothing is written.
void countWithoutWriting(TextFiles& files, const std::string& dir, const LineRewriter& lines) {
  files.openFile(dir + "files.bbs", kReadChannel, OpenMode::ReadShared);
  while (!files.atEndOfFile(kReadChannel)) lines.changeOf(files.readLine(kReadChannel));
  files.closeChannel(kReadChannel);
}

}  // namespace

std::vector<std::string> updateFileLists(RunServices& services, DownloadTable& table, const AreaList& areas,
                                         ListWriting writing) {
  // Padded names stay padded for the rest of the run, so one index serves
  // every list.
  FileNameIndex index(table);
  UncountedDownloads uncounted(table);
  // Every line of a list is compared with every row of the table, so one
  // rewrite counts all of a list's downloads. A directory met again (its
  // rows split by a subdirectory's in the sorted order, or spelled another
  // way) would have each of them counted once more.
  std::set<std::string> rewritten;
  // One ListRewrites for every list: it finishes each list while the next
  // one is copied.
  std::optional<ListRewrites> own;
  if (services.rewrites == nullptr) own.emplace(services.files, services.journal);
  ListRewrites& rewrites = services.rewrites != nullptr ? *services.rewrites : *own;
  const LineRewriter lines{services.console, table, index, uncounted};
  const ListRewrites::Build build = [&](NewList& list) { buildRewrite(services.files, lines, list); };
  for (const std::string& dir : areas) {
    const std::optional<ResolvedName> list = listOfArea(services, dir, rewrites, uncounted);
    if (!list || !rewritten.insert(list->fullPath).second) continue;
    uncounted.listFound(dir, list->fullPath);
    if (writing == ListWriting::Nowhere) {
      countWithoutWriting(services.files, dir, lines);
    } else {
      rewrites.rewrite(dir, list->fullPath, build);
    }
  }
  rewrites.finishLast();
  return uncounted.linesToTell(services.dos.drives());
}

std::string rewriteLine(Console& console, std::string_view line, DownloadTable& table,
                        FileNameIndex& index) {
  std::string current(line);
  for (int32_t row = index.nextMatch(current, 0); row != 0; row = index.nextMatch(current, row)) {
    const std::size_t lengthBefore = table.fileName(row).size();
    current = rewriteEntry(console, current, table, row);
    const std::string_view name = table.fileName(row);
    index.renamed(row, name.substr(0, lengthBefore), name);
  }
  return current;
}

std::string rewriteEntry(Console& console, std::string_view line, DownloadTable& table, int32_t row) {
  // The name is blanked before the line is trimmed: a name that begins
  // with blanks would otherwise blank part of the description instead.
  std::string blanked(line);
  const std::size_t nameLength = table.fileName(row).size();
  std::fill_n(blanked.begin(), std::min(nameLength, blanked.size()), ' ');
  const AdvancedCounter counter = advanceCounter(trimmedBlanks(blanked));

  table.padFileName(row);
  std::string rebuilt(table.fileName(row));
  rebuilt += counter.field;
  rebuilt += counter.description;
  console.printLine(reportLine(table.fullPath(row), counter.countText));
  return rebuilt;
}

std::string reportLine(std::string_view fullPath, std::string_view countText) {
  std::string line(fullPath);
  if (fullPath.size() < kReportWidth) line.append(kReportWidth - fullPath.size(), '.');
  line += countText;
  return line;
}

}  // namespace zephalon
