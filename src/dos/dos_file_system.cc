#include "dos/dos_file_system.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <utility>

#include "base/run_error.h"
#include "base/text.h"
#include "dos/diagnostics.h"

namespace zephalon {

// The stat(2) of host paths, following links, that one lookup took: no
// path is stat'ed twice in one lookup, and a directory known to lie on the
// way to another needs no stat of its own to be found one. A stat that
// failed for another reason than a missing entry is taken again when it is
// asked for again, so a passing fault costs no more than before. Nothing
// is kept from one lookup to the next.
class DosFileSystem::LookupStamps {
 public:
  struct Look {
    int result = 0;  ///< 0 or -errno
    HostEntryStamp stamp;
    /// False for a directory known only from a path through it: the stamp
    /// tells that it is a directory, and nothing more.
    bool whole = true;
    int64_t started = 0;  ///< the wall clock just before the stat
  };

  explicit LookupStamps(HostFileSystem& host) : host_(host) {}

  /// The look this lookup took at `path`, else a new one; `whole` asks for
  /// all of its stamp.
  const Look& at(const std::string& path, bool whole) {
    Look* look = find(path);
    const bool settled = look != nullptr && (look->result == 0 || look->result == -ENOENT || look->result == -ENOTDIR);
    if (settled && (look->whole || !whole)) return *look;
    if (look == nullptr) look = &looks_.emplace_back(path, Look{}).second;
    look->whole = true;
    look->started = wallClockNanoseconds();
    look->result = host_.stampOf(path, look->stamp);
    return *look;
  }

  /// Notes that `path` leads to a directory.
  void onTheWay(const std::string& path) {
    if (find(path) != nullptr) return;
    Look look;
    look.stamp.isDirectory = true;
    look.whole = false;
    looks_.emplace_back(path, look);
  }

 private:
  Look* find(const std::string& path) {
    for (auto& [looked, look] : looks_) {
      if (looked == path) return &look;
    }
    return nullptr;
  }

  HostFileSystem& host_;
  std::deque<std::pair<std::string, Look>> looks_;  // a deque: a look keeps its place as others come
};

namespace {

bool isOrdinary(const HostFileStatus& status) { return status.isRegular && !status.hidden && !status.system; }

// Files the system creates get their 8.3 name in lower case, as DOS
// emulators do.
std::string nameToCreate(std::string_view dosName) { return lowerCased(dosName); }

bool holds(const std::vector<const std::string*>& spellings, const std::string& name) {
  return std::any_of(spellings.begin(), spellings.end(), [&](const std::string* spelling) { return *spelling == name; });
}

}  // namespace

DosFileSystem::DosFileSystem(HostFileSystem& host, DriveMap drives, const std::string& hostWorkingDirectory)
    : host_(host), drives_(std::move(drives)), current_(currentDirectoryFor(drives_, hostWorkingDirectory)) {}

DosFileSystem::ListedNames DosFileSystem::listingOf(LookupStamps& stamps, const std::string& hostDirectory) {
  // Every lookup runs with the process's own rights, so a listing serves
  // all of them alike.
  const LookupStamps::Look look = stamps.at(hostDirectory, true);
  const bool stamped = look.result == 0 && look.stamp.isDirectory;
  Listing& listing = listings_[hostDirectory];
  if (stamped && listing.kept && listing.stamp == look.stamp) return ListedNames{0, &listing.names};
  listing.kept = false;
  listing.indexed = false;
  listing.byShortForm.clear();
  const int listed = host_.listDirectory(hostDirectory, listing.names);
  if (listed != 0) {
    listings_.erase(hostDirectory);
    return ListedNames{listed, nullptr};
  }
  if (stamped && staysRight(hostDirectory, look.stamp, look.started)) {
    listing.stamp = look.stamp;
    listing.kept = true;
  }
  return ListedNames{0, &listing.names};
}

bool DosFileSystem::staysRight(const std::string& hostDirectory, const HostEntryStamp& stamp, int64_t started) {
  // A change after the stamp was taken gets a later time than the stamp's
  // only when the stamp lies more than the file system's grain before the
  // moment it was taken; a directory changed more recently is listed again
  // at each lookup until it is not.
  auto grain = timeGrains_.find(stamp.device);
  if (grain == timeGrains_.end()) {
    int64_t nanoseconds = 0;
    if (host_.timeGrainOf(hostDirectory, nanoseconds) != 0) return false;
    grain = timeGrains_.emplace(stamp.device, nanoseconds).first;
  }
  // Times in whole seconds on a file system that could keep nanoseconds
  // (ext4 with small inodes, ext3) have a grain of a second at least.
  constexpr int64_t kSecond = 1000 * 1000 * 1000;
  constexpr int64_t kWholeSecondsGrain = 2 * kSecond;
  const bool wholeSeconds = stamp.modified % kSecond == 0 && stamp.changed % kSecond == 0;
  const int64_t settled = started - (wholeSeconds ? std::max(grain->second, kWholeSecondsGrain) : grain->second);
  return stamp.modified < settled && stamp.changed < settled;
}

const std::vector<std::string>* DosFileSystem::keptListingOf(LookupStamps& stamps, const std::string& hostDirectory) {
  const auto listed = listings_.find(hostDirectory);
  if (listed == listings_.end() || !listed->second.kept) return nullptr;
  const ListedNames names = listingOf(stamps, hostDirectory);
  return names.error == 0 ? names.names : nullptr;
}

const std::vector<std::size_t>* DosFileSystem::shortFormMatches(const std::string& hostDirectory,
                                                                 const std::string& dosName) {
  // Worth it for a directory met again and again, as the root of a tree
  // with hundreds of areas is: one hash lookup instead of a look at every
  // name, each time.
  constexpr std::size_t kIndexedFrom = 32;
  const auto found = listings_.find(hostDirectory);
  if (found == listings_.end() || !found->second.kept || found->second.names.size() < kIndexedFrom) return nullptr;
  Listing& listing = found->second;
  if (!listing.indexed) {
    for (std::size_t k = 0; k < listing.names.size(); ++k) {
      listing.byShortForm[shortFormOfHostName(listing.names[k])].push_back(k);
    }
    listing.indexed = true;
  }
  static const std::vector<std::size_t> kNone;
  const auto matched = listing.byShortForm.find(shortFormOfDosName(dosName));
  return matched == listing.byShortForm.end() ? &kNone : &matched->second;
}

std::vector<const std::string*> DosFileSystem::spellingsIn(const std::string& hostDirectory,
                                                           const std::vector<std::string>& names,
                                                           const std::string& dosName) {
  // Validity does not depend on case, so a name equal to the valid dosName
  // once upper-cased is valid too. The exact-case name is among them.
  std::vector<const std::string*> spellings;
  if (const std::vector<std::size_t>* indexed = shortFormMatches(hostDirectory, dosName)) {
    for (const std::size_t k : *indexed) spellings.push_back(&names[k]);
    return spellings;
  }
  for (const std::string& candidate : names) {
    if (hasShortForm(candidate, dosName)) spellings.push_back(&candidate);
  }
  return spellings;
}

DosFileSystem::EntryMatch DosFileSystem::matchEntry(LookupStamps& stamps, const std::string& hostDirectory,
                                                    const std::string& dosName, Wanted wanted) {
  // The exact-case name wins whenever it is there, so one look at it spares
  // the listing; the listing decides only among other spellings.
  const bool reachable = isValidShortHostName(dosName);
  // A directory listed before and kept tells without a look that the
  // exact-case name is not there, as a DOS emulator's lower-case tree has
  // it at almost every lookup.
  const std::vector<std::string>* names = reachable ? keptListingOf(stamps, hostDirectory) : nullptr;
  std::vector<const std::string*> spellings;
  if (names != nullptr) spellings = spellingsIn(hostDirectory, *names, dosName);
  if (reachable && (names == nullptr || holds(spellings, dosName))) {
    EntryMatch exact = lookAtExactName(stamps, hostDirectory, dosName, wanted);
    if (exact.found) return exact;
  }
  if (names == nullptr) {
    const ListedNames listed = listingOf(stamps, hostDirectory);
    EntryMatch none;
    if (listed.error != 0) {
      if (listed.error != -ENOENT && listed.error != -ENOTDIR) none.hostError = -listed.error;
      return none;
    }
    if (!reachable) return none;
    spellings = spellingsIn(hostDirectory, *listed.names, dosName);
  }
  return otherSpelling(stamps, hostDirectory, dosName, wanted, std::move(spellings));
}

DosFileSystem::EntryMatch DosFileSystem::lookAtExactName(LookupStamps& stamps, const std::string& hostDirectory,
                                                         const std::string& dosName, Wanted wanted) {
  const std::string exact = joinHostPath(hostDirectory, dosName);
  EntryMatch match;
  if (wanted == Wanted::EntryWithStatus) {
    match.found = host_.status(exact, match.status) == 0;
    match.statusKnown = match.found;
  } else {
    // A stat tells whether the name is there, and what it leads to.
    const LookupStamps::Look& look = stamps.at(exact, false);
    match.found = look.result == 0 && (wanted != Wanted::Directory || look.stamp.isDirectory);
  }
  if (match.found) match.hostName = dosName;
  return match;
}

DosFileSystem::EntryMatch DosFileSystem::otherSpelling(LookupStamps& stamps, const std::string& hostDirectory,
                                                       const std::string& dosName, Wanted wanted,
                                                       std::vector<const std::string*> spellings) {
  EntryMatch match;
  const bool directoriesOnly = wanted == Wanted::Directory;
  const auto isDirectory = [&](const std::string& hostName) {
    const LookupStamps::Look& look = stamps.at(joinHostPath(hostDirectory, hostName), false);
    return look.result == 0 && look.stamp.isDirectory;
  };
  // The exact-case name was looked at and not taken: it is listed all the
  // same as an entry that could not be looked at (a dangling link, a
  // passing fault), which an open takes, or as one that is no directory.
  if (holds(spellings, dosName) && (!directoriesOnly || isDirectory(dosName))) {
    match.found = true;
    match.hostName = dosName;
    return match;
  }
  std::sort(spellings.begin(), spellings.end(),
            [](const std::string* a, const std::string* b) { return *a < *b; });  // unsigned byte order
  for (const std::string* candidate : spellings) {
    if (*candidate == dosName || (directoriesOnly && !isDirectory(*candidate))) continue;
    match.found = true;
    match.hostName = *candidate;
    return match;
  }
  return match;
}

bool DosFileSystem::mayHoldExactName(const std::string& hostDirectory, const std::string& dosName) const {
  if (!isValidShortHostName(dosName)) return false;
  const auto listed = listings_.find(hostDirectory);
  if (listed == listings_.end()) return true;
  const std::vector<std::string>& names = listed->second.names;
  return std::find(names.begin(), names.end(), dosName) != names.end();
}

void DosFileSystem::lookAlongExactNames(LookupStamps& stamps, const ResolvedName& name) {
  if (name.directories.size() < 2) return;
  // A name that a listing in memory does not hold would make the look miss,
  // as it would at every lookup in a DOS emulator's lower-case tree.
  std::string path = drives_.roots.at(name.drive);
  std::vector<std::string> onTheWay;
  for (const auto& directory : name.directories) {
    if (directory.hostName.empty() && !mayHoldExactName(path, directory.dosName)) return;
    if (&directory != &name.directories.front()) onTheWay.push_back(path);
    path = joinHostPath(path, directory.hostName.empty() ? directory.dosName : directory.hostName);
  }
  const LookupStamps::Look& last = stamps.at(path, true);
  if (last.result != 0 || !last.stamp.isDirectory) return;
  for (const std::string& directory : onTheWay) stamps.onTheWay(directory);
}

DosFileSystem::DirectoryWalk DosFileSystem::walkDirectories(LookupStamps& stamps, const ResolvedName& name) {
  DirectoryWalk walk;
  walk.hostPath = drives_.roots.at(name.drive);
  lookAlongExactNames(stamps, name);
  for (const auto& directory : name.directories) {
    std::string hostName = directory.hostName;
    if (hostName.empty()) {
      EntryMatch match = matchEntry(stamps, walk.hostPath, directory.dosName, Wanted::Directory);
      if (!match.found) {
        walk.hostError = match.hostError;
        return walk;
      }
      hostName = std::move(match.hostName);
    }
    walk.hostPath = joinHostPath(walk.hostPath, hostName);
    walk.relative = walk.relative.empty() ? hostName : walk.relative + "/" + hostName;
    ++walk.reached;
  }
  return walk;
}

bool DosFileSystem::isOrdinaryFile(const std::string& hostPath) {
  HostFileStatus status;
  return host_.status(hostPath, status) == 0 && isOrdinary(status);
}

std::string DosFileSystem::findFirstFile(std::string_view spec) {
  const FileWorkNote note(FileWork::LookingFor, spec);
  const ResolvedName name = resolveDosName(spec, NameUse::Search, drives_, current_);
  // A search that fails simply finds nothing.
  if (name.namesDirectory || name.leavesRoot) return std::string();
  LookupStamps stamps(host_);
  const DirectoryWalk walk = walkDirectories(stamps, name);
  if (walk.reached < name.directories.size()) return std::string();
  // A match is judged on the entry that opening its name would take, so
  // the search never passes a list that the open then finds hidden, a
  // directory or a dangling link.
  const std::string pattern = name.fileName.empty() ? std::string("*.*") : name.fileName;
  if (pattern.find_first_of("*?") != std::string::npos) return firstMatchOf(stamps, walk.hostPath, pattern);
  const EntryMatch match = matchEntry(stamps, walk.hostPath, pattern, Wanted::EntryWithStatus);
  if (!match.found) return std::string();
  const bool ordinary =
      match.statusKnown ? isOrdinary(match.status) : isOrdinaryFile(joinHostPath(walk.hostPath, match.hostName));
  return ordinary ? pattern : std::string();
}

std::string DosFileSystem::firstMatchOf(LookupStamps& stamps, const std::string& hostDirectory,
                                        const std::string& pattern) {
  const ListedNames listed = listingOf(stamps, hostDirectory);
  if (listed.error != 0) return std::string();
  std::vector<std::string> names(*listed.names);
  std::sort(names.begin(), names.end());  // std::string orders bytes as unsigned
  std::map<std::string, const std::string*> takenFor;  // 8.3 form -> the entry an open takes
  for (const std::string& candidate : names) {
    if (!isValidShortHostName(candidate)) continue;
    const std::string shortName = shortFormOfHostName(candidate);
    auto [entry, first] = takenFor.emplace(shortName, &candidate);
    if (!first && candidate == shortName) entry->second = &candidate;  // the exact-case name wins
  }
  for (const std::string& candidate : names) {
    if (!isValidShortHostName(candidate)) continue;
    const std::string shortName = shortFormOfHostName(candidate);
    if (takenFor.at(shortName) != &candidate || !matchesShortNamePattern(pattern, shortName)) continue;
    if (isOrdinaryFile(joinHostPath(hostDirectory, candidate))) return shortName;
  }
  return std::string();
}

std::string DosFileSystem::hostPathLookedAt(std::string_view spec) {
  const ResolvedName name = resolveDosName(spec, NameUse::Search, drives_, current_);
  if (name.leavesRoot) return std::string();
  // The host directories as far as they are there, then the DOS names of
  // the rest as they were asked for.
  LookupStamps stamps(host_);
  const DirectoryWalk walk = walkDirectories(stamps, name);
  std::string path = walk.hostPath;
  for (std::size_t k = walk.reached; k < name.directories.size(); ++k) {
    path = joinHostPath(path, name.directories[k].dosName);
  }
  return joinHostPath(path, name.fileName);
}

HostTarget DosFileSystem::locate(std::string_view nameText, bool withStatus) {
  if (nameText.empty()) raiseRunError(kBadFileNameOrNumber);
  const ResolvedName name = resolveDosName(nameText, NameUse::Open, drives_, current_);
  HostTarget target;
  target.dosFullPath = name.fullPath;
  target.driveRoot = drives_.roots.at(name.drive);
  target.kind = HostTarget::Kind::MissingDirectory;
  if (name.leavesRoot) return target;
  LookupStamps stamps(host_);
  DirectoryWalk walk = walkDirectories(stamps, name);
  target.hostDirectory = std::move(walk.hostPath);
  target.relativeDirectory = std::move(walk.relative);
  target.hostError = walk.hostError;
  if (walk.reached < name.directories.size()) return target;
  target.kind = HostTarget::Kind::Existing;
  if (name.fileName.empty()) {
    // "C:\FILES\" names a directory, not a file.
    target.hostPath = target.hostDirectory;
    return target;
  }
  const EntryMatch match =
      matchEntry(stamps, target.hostDirectory, name.fileName, withStatus ? Wanted::EntryWithStatus : Wanted::Entry);
  target.hostError = match.hostError;
  if (match.found) {
    target.entryName = match.hostName;
    target.statusKnown = match.statusKnown;
    target.status = match.status;
  } else {
    target.entryName = nameToCreate(name.fileName);
    target.kind = HostTarget::Kind::Missing;
  }
  target.hostPath = joinHostPath(target.hostDirectory, target.entryName);
  return target;
}

int DosFileSystem::openDirectoryOf(const HostTarget& target) {
  return host_.openBeneath(target.driveRoot, target.relativeDirectory, HostOpenMode::Directory, LinkRule::Beneath);
}

int DosFileSystem::openBeneathDrive(const HostTarget& target, HostOpenMode mode) {
  const std::string relative = target.relativeDirectory.empty() || target.entryName.empty()
                                   ? target.relativeDirectory + target.entryName
                                   : target.relativeDirectory + "/" + target.entryName;
  return host_.openBeneath(target.driveRoot, relative, mode, LinkRule::Beneath);
}

}  // namespace zephalon
