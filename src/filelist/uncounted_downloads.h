#ifndef ZEPHALON_FILELIST_UNCOUNTED_DOWNLOADS_H_
#define ZEPHALON_FILELIST_UNCOUNTED_DOWNLOADS_H_

// What the file list phase tells beside its report once a run has
// finished: the downloads that no entry of an existing list matched, which
// stay uncounted (names are compared byte for byte with the upper-cased
// log, so an entry written in lower case never counts), with a list that
// holds one of their names in lower case; and a run that found none of its
// lists at all, which is most often a drive map that was forgotten.
//
// The rewrite shows it each line that matched no row; only those that
// begin with a lower-case letter (no counted entry begins so) are looked
// at, so a line costs one byte test.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos/diagnostics.h"
#include "dos/dos_names.h"
#include "run/download_table.h"

namespace zephalon {

class UncountedDownloads {
 public:
  explicit UncountedDownloads(const DownloadTable& table) : table_(table) {}

  /// The list of the area `dir`, named `listName`, was found; its lines
  /// follow.
  void listFound(std::string_view dir, std::string_view listName);
  /// The area's list `listName` was not found; `hostPath` is where it was
  /// looked for (empty when no host path was reached).
  void listMissing(std::string_view listName, std::string_view hostPath);
  /// True until the first missing list.
  bool noListMissing() const { return listsMissing_.empty(); }

  /// A line of the list found last that matched no row.
  void unmatchedLine(std::string_view line) {
    if (!line.empty() && line[0] >= 'a' && line[0] <= 'z') lowerCaseLine(line);
  }

  /// The lines to tell once the run has finished: none, one of the
  /// downloads no entry matched, or one that no list was found.
  std::vector<std::string> linesToTell(const DriveMap& drives) const;

 private:
  void lowerCaseLine(std::string_view line);
  void noteLowerCaseLine(std::string_view line);
  UncountedDownloadsSummary summary() const;
  std::vector<std::string> lines(const DriveMap& drives) const;

  const DownloadTable& table_;
  std::set<std::string, std::less<>> areasFound_;
  std::string currentArea_;
  std::string currentList_;
  std::set<std::string, std::less<>> listsMissing_;
  std::string firstMissing_;
  std::string firstMissingHostPath_;
  // The file names of each area's rows, made when a list first shows a
  // lower-case line.
  bool namesKnown_ = false;
  std::map<std::string_view, std::set<std::string_view, std::less<>>, std::less<>> namesByArea_;
  // By name as the log writes it: the first list entry that spells it in
  // lower case.
  std::map<std::string, LowerCaseEntry, std::less<>> lowerCaseEntries_;
};

}  // namespace zephalon

#endif  // ZEPHALON_FILELIST_UNCOUNTED_DOWNLOADS_H_
