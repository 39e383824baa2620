#include "filelist/uncounted_downloads.h"

#include <new>
#include <utility>

#include "base/text.h"

namespace zephalon {
namespace {

// The names a line about uncounted downloads shows; the rest are counted.
constexpr std::size_t kNamesShown = 5;

}  // namespace

void UncountedDownloads::listFound(std::string_view dir, std::string_view listName) {
  areasFound_.emplace(dir);
  currentArea_.assign(dir);
  currentList_.assign(listName);
}

void UncountedDownloads::listMissing(std::string_view listName, std::string_view hostPath) {
  if (listsMissing_.empty()) {
    firstMissing_.assign(listName);
    firstMissingHostPath_.assign(hostPath);
  }
  listsMissing_.emplace(listName);
}

void UncountedDownloads::lowerCaseLine(std::string_view line) {
  // What is told beside the report is not worth failing a run for: a
  // spelling that cannot be noted for want of memory is left out.
  try {
    noteLowerCaseLine(line);
  } catch (const std::bad_alloc&) {
  }
}

void UncountedDownloads::noteLowerCaseLine(std::string_view line) {
  if (!namesKnown_) {
    namesKnown_ = true;
    for (int32_t row = 1; row <= table_.size(); ++row) {
      // A name a list matched has been padded since; its blanks go.
      const std::string_view name = withoutTrailingBlanks(table_.fileName(row));
      if (!name.empty()) namesByArea_[table_.areaDir(row)].insert(name);
    }
  }
  const auto area = namesByArea_.find(currentArea_);
  if (area == namesByArea_.end()) return;
  const std::string_view entry = line.substr(0, line.find_first_of(" \t"));
  std::string name = upperCased(entry);
  if (area->second.count(name) == 0 || lowerCaseEntries_.count(name) != 0) return;
  LowerCaseEntry found{currentList_, std::string(entry), name};
  lowerCaseEntries_.emplace(std::move(name), std::move(found));
}

UncountedDownloadsSummary UncountedDownloads::summary() const {
  UncountedDownloadsSummary summary;
  std::set<std::string_view> seen;
  for (int32_t row = 1; row <= table_.size(); ++row) {
    const std::string_view name = table_.fileName(row);
    if (name.empty() || table_.matched(row) || areasFound_.count(table_.areaDir(row)) == 0) continue;
    ++summary.downloads;
    if (!seen.insert(name).second) continue;
    if (summary.names.size() < kNamesShown) {
      summary.names.emplace_back(name);
    } else {
      ++summary.moreNames;
    }
    const auto lowerCase = lowerCaseEntries_.find(name);
    if (lowerCase == lowerCaseEntries_.end()) continue;
    if (summary.lowerCase) {
      ++summary.moreInLowerCase;
    } else {
      summary.lowerCase = lowerCase->second;
    }
  }
  return summary;
}

std::vector<std::string> UncountedDownloads::linesToTell(const DriveMap& drives) const {
  try {
    return lines(drives);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::vector<std::string> UncountedDownloads::lines(const DriveMap& drives) const {
  if (areasFound_.empty()) {
    if (listsMissing_.empty()) return {};
    return {noListFoundLine(static_cast<std::int64_t>(listsMissing_.size()), firstMissing_, firstMissingHostPath_,
                            drives)};
  }
  const UncountedDownloadsSummary uncounted = summary();
  if (uncounted.downloads == 0) return {};
  return {uncountedDownloadsLine(uncounted)};
}

}  // namespace zephalon
