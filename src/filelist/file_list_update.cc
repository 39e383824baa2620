#include "filelist/file_list_update.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <vector>

#include "base/text.h"
#include "console/console.h"
#include "filelist/counter_field.h"
#include "filelist/uncounted_downloads.h"
#include "files/diagnostics.h"
#include "files/dos_file_system.h"
#include "files/list_journal.h"
#include "files/text_files.h"

namespace zephalon {

namespace {

constexpr int kReadChannel = 1;
constexpr int kWriteChannel = 2;

// The count text of a report line starts in this column.
constexpr std::size_t kReportWidth = 40;

}  // namespace

namespace {

// A list's backup, written and on its way to the disk.
struct BackupCopy {
  std::string listPath;
  std::string backupPath;
  Fingerprint backup;
  bool exact = true;
  ClosingId closing;
};

// A list larger than a run rewrites is passed over before anything is made
// from it, and the sysop told why: its downloads are not counted.
bool passedOverForItsSize(TextFiles& files) {
  const std::uint64_t size = files.sizeOf(kReadChannel);
  if (size <= files.largestList()) return false;
  tellAtEnd(visibleText(files.dosNameOf(kReadChannel)) + " (" + visibleText(files.hostPathOf(kReadChannel)) +
            ") is passed over, and its downloads are not counted: it holds " + std::to_string(size) +
            " bytes, more than the " + std::to_string(files.largestList()) + " that ZEPHALON_MAX_LIST_SIZE allows");
  files.closeChannel(kReadChannel);
  return true;
}

std::optional<BackupCopy> copyToBackup(RunServices& services, const std::string& dir) {
  TextFiles& files = services.files;
  files.openFile(dir + "files.bbs", kReadChannel, OpenMode::ReadDenyAll);
  if (passedOverForItsSize(files)) return std::nullopt;
  files.openFile(dir + "files.bak", kWriteChannel, OpenMode::WriteDenyWrite);
  // A backup made by root from cron must stay the BBS account's own, or its
  // later runs could not replace it.
  files.takeOwnershipFrom(kWriteChannel, kReadChannel);
  // The copy must be on the disk before the list itself is cut.
  files.keepDurable(kWriteChannel);
  while (!files.atEndOfFile(kReadChannel)) {
    // Plain lines go over as they lie in the block, many at a time.
    const std::string_view plain = files.plainLinesAhead(kReadChannel);
    if (plain.empty()) {
      files.writeLine(kWriteChannel, files.readLine(kReadChannel));
    } else {
      files.writeLines(kWriteChannel, plain);
      files.skipPlainLines(kReadChannel, plain.size());
    }
  }
  // Rewritten as before all the same; the sysop is told once per run.
  const LineEndCount lineEnds = files.lineEnds(kReadChannel);
  if (lineEnds.lineFeedsOnly()) {
    warnLineFeedOnlyList(files.dosNameOf(kReadChannel), files.hostPathOf(kReadChannel), lineEnds);
  }
  BackupCopy copy;
  copy.exact = files.readVerbatim(kReadChannel);
  copy.listPath = files.canonicalPathOf(kReadChannel);
  copy.backupPath = files.canonicalPathOf(kWriteChannel);
  copy.backup = files.writtenFingerprint(kWriteChannel);
  files.closeChannel(kReadChannel);
  copy.closing = files.closeChannelLater(kWriteChannel);
  return copy;
}

// Begins the journal's record of the rewrite, which reaches the disk while
// the backup does.
void beginRewrite(RunServices& services, const std::string& dir, const BackupCopy& copy) {
  if (services.journal != nullptr) {
    services.journal->beginRewrite(copy.listPath, dir + "FILES.BBS", copy.backupPath, copy.backup, copy.exact);
  }
}

// The list is cut only once the journal's record and the backup are on
// the disk.
class BackupOnDisk : public CutGate {
 public:
  BackupOnDisk(RunServices& services, ClosingId backup) : services_(services), backup_(backup) {}
  void open() override {
    if (services_.journal != nullptr) services_.journal->awaitBegun();
    services_.files.finishClosing(backup_);
  }

 private:
  RunServices& services_;
  ClosingId backup_;
};

// Writes the list anew from its backup, the rewrite's work going on while
// `backup` reaches the disk; the list is left on its way there.
ClosingId writeRewrite(RunServices& services, const std::string& dir, DownloadTable& table,
                       FileNameIndex& index, BackupOnDisk& backup, UncountedDownloads& uncounted) {
  TextFiles& files = services.files;
  // Nobody may change the copy while the list is made from it.
  files.openFile(dir + "files.bak", kReadChannel, OpenMode::ReadDenyAll);
  files.leaveLineEndsUncounted(kReadChannel);  // the list's own, counted in the backup
  if (files.cutsAtOpen()) backup.open();
  // A run that dies before the close puts the list back as it was, rather
  // than leave it half rewritten.
  files.openFile(dir + "files.bbs", kWriteChannel, OpenMode::WriteDenyWrite, Replacement::Restorable);
  files.holdWritesUntil(kWriteChannel, backup);
  std::vector<std::size_t> lineEnds;
  while (!files.atEndOfFile(kReadChannel)) {
    const std::string_view plain = files.plainLinesAhead(kReadChannel, &lineEnds);
    if (plain.empty()) {
      const std::string_view line = files.readLine(kReadChannel);
      if (index.nextMatch(line, 0) == 0) {
        if (UncountedDownloads::mayNameInLowerCase(line)) uncounted.lowerCaseLine(line);
        files.writeLine(kWriteChannel, line);
      } else {
        files.writeLine(kWriteChannel, rewriteLine(services.console, line, table, index));
      }
      continue;
    }
    // Most lines name no downloaded file: they go out as they came in, a
    // run of them at a time, between the lines that change.
    std::size_t unchanged = 0;
    for (std::size_t first = 0; first < lineEnds.size(); first += FileNameIndex::kBatch) {
      const std::size_t count = std::min(FileNameIndex::kBatch, lineEnds.size() - first);
      std::array<std::string_view, FileNameIndex::kBatch> lines;
      std::array<int32_t, FileNameIndex::kBatch> rows;
      for (std::size_t k = 0; k < count; ++k) {
        const std::size_t start = first + k == 0 ? 0 : lineEnds[first + k - 1] + 2;
        lines[k] = std::string_view(plain.data() + start, lineEnds[first + k] - start);
      }
      // Matched as the batch began: a line rewritten before a later one of
      // the batch only pads names, so a later line can only have lost its
      // match meanwhile, and rewriteLine then gives it back as it was.
      index.firstMatches(lines.data(), count, rows.data());
      for (std::size_t k = 0; k < count; ++k) {
        if (rows[k] == 0) {
          if (UncountedDownloads::mayNameInLowerCase(lines[k])) uncounted.lowerCaseLine(lines[k]);
          continue;
        }
        const std::size_t start = static_cast<std::size_t>(lines[k].data() - plain.data());
        files.writeLines(kWriteChannel, plain.substr(unchanged, start - unchanged));
        files.writeLine(kWriteChannel, rewriteLine(services.console, lines[k], table, index));
        unchanged = start + lines[k].size() + 2;
      }
    }
    files.writeLines(kWriteChannel, plain.substr(unchanged));
    files.skipPlainLines(kReadChannel, plain.size());
  }
  const Fingerprint written = files.writtenFingerprint(kWriteChannel);
  if (services.journal != nullptr) services.journal->noteWritten(written);
  files.closeChannel(kReadChannel);
  return files.closeChannelLater(kWriteChannel);
}

// A list whose rewrite is written out, not yet on the disk, and still held.
struct UnfinishedRewrite {
  bool active = false;
  std::string listPath;  // canonical; empty without a journal
  ClosingId closing;
  HoldId hold;
};

void finishRewrite(RunServices& services, UnfinishedRewrite& rewrite) {
  if (!rewrite.active) return;
  rewrite.active = false;
  services.files.finishClosing(rewrite.closing);
  if (services.journal != nullptr) services.journal->finishRewrite();
  services.files.releaseHold(rewrite.hold);
}

// The list of the area `dir`, or nothing when it has none: the area is then
// reported, and passed over.
std::optional<ResolvedName> listOfArea(RunServices& services, const std::string& dir, UnfinishedRewrite& unfinished,
                                       UncountedDownloads& uncounted) {
  const std::string listName = dir + "FILES.BBS";
  // A directory text the file system cannot hold comes from one bad log
  // line (modem noise): it names no list, and must not keep every other
  // area from being counted, now and in every later run.
  ResolvedName list;
  const std::optional<NameRefusal> refusal =
      resolveDosNameInto(listName, NameUse::Search, services.dos.drives(), services.dos.currentDirectory(), list);
  if (!refusal && !services.dos.findFirstFile(listName).empty()) return list;
  finishRewrite(services, unfinished);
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

// Keeps the list of `dir` as its backup and rewrites it, the last list
// reaching the disk meanwhile.
void rewriteArea(RunServices& services, const std::string& dir, const ResolvedName& list, DownloadTable& table,
                 FileNameIndex& index, UncountedDownloads& uncounted, UnfinishedRewrite& unfinished) {
  std::string listPath;
  if (services.journal != nullptr) {
    listPath = services.files.canonicalPathOfName(dir + "files.bbs");
    // The same list by another way is opened again only once its last
    // rewrite is finished; so is any list that putting back what another
    // run left may touch.
    if (listPath == unfinished.listPath || services.journal->othersMayLeaveLists()) {
      finishRewrite(services, unfinished);
    }
    services.journal->claimList(listPath, list.fullPath);
  } else {
    finishRewrite(services, unfinished);
  }
  // From the backup's open to the rewrite's close nobody else may start
  // writing the list, or what they wrote would be lost with the copy the
  // rewrite is made from. Between the two passes others may read it.
  const HoldId hold = services.files.holdAgainstWriters(dir + "FILES.BBS");
  const std::optional<BackupCopy> copy = copyToBackup(services, dir);
  if (!copy) {
    services.files.releaseHold(hold);
    return;
  }
  finishRewrite(services, unfinished);
  beginRewrite(services, dir, *copy);
  BackupOnDisk backup(services, copy->closing);
  unfinished.closing = writeRewrite(services, dir, table, index, backup, uncounted);
  unfinished.listPath = listPath;
  unfinished.hold = hold;
  unfinished.active = true;
}

// A dry run's pass over a list: every line is matched and its report
// lines printed as the rewrite would, and nothing is written.
void countWithoutWriting(RunServices& services, const std::string& dir, DownloadTable& table, FileNameIndex& index,
                         UncountedDownloads& uncounted) {
  TextFiles& files = services.files;
  files.openFile(dir + "files.bbs", kReadChannel, OpenMode::ReadShared);
  while (!files.atEndOfFile(kReadChannel)) {
    const std::string_view line = files.readLine(kReadChannel);
    if (index.nextMatch(line, 0) != 0) {
      rewriteLine(services.console, line, table, index);
    } else if (UncountedDownloads::mayNameInLowerCase(line)) {
      uncounted.lowerCaseLine(line);
    }
  }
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
  // Each list reaches the disk while the next one is copied to its backup;
  // it is complete (and the journal told so) before that backup's rewrite
  // is begun, and before anything more is printed.
  UnfinishedRewrite unfinished;
  for (const std::string& dir : areas) {
    const std::optional<ResolvedName> list = listOfArea(services, dir, unfinished, uncounted);
    if (!list || !rewritten.insert(list->fullPath).second) continue;
    uncounted.listFound(dir, list->fullPath);
    if (writing == ListWriting::Nowhere) {
      countWithoutWriting(services, dir, table, index, uncounted);
    } else {
      rewriteArea(services, dir, *list, table, index, uncounted, unfinished);
    }
  }
  finishRewrite(services, unfinished);
  return uncounted.linesToTell(services.dos.drives());
}

void backUpFileList(RunServices& services, const std::string& dir) {
  const std::optional<BackupCopy> copy = copyToBackup(services, dir);
  if (!copy) return;
  beginRewrite(services, dir, *copy);
  BackupOnDisk(services, copy->closing).open();
}

void rewriteFileList(RunServices& services, const std::string& dir, DownloadTable& table,
                     FileNameIndex& index) {
  BackupOnDisk nothingToAwait(services, ClosingId{});
  UnfinishedRewrite rewrite;
  UncountedDownloads uncounted(table);
  rewrite.closing = writeRewrite(services, dir, table, index, nothingToAwait, uncounted);
  rewrite.active = true;
  finishRewrite(services, rewrite);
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
