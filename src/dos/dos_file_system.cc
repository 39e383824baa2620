#include "dos/dos_file_system.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include "base/run_error.h"
#include "dos/diagnostics.h"

namespace zephalon {

DosFileSystem::DosFileSystem(HostFileSystem& host, DriveMap drives, const std::string& hostWorkingDirectory)
    : host_(host), drives_(std::move(drives)), current_(currentDirectoryFor(drives_, hostWorkingDirectory)) {}

int DosFileSystem::listingOf(const std::string& hostDirectory, const std::vector<std::string>*& names) {
  // Every lookup runs with the process's own rights, so a listing serves
  // all of them alike.
  const int64_t started = wallClockNanoseconds();
  HostEntryStamp stamp;
  const bool stamped = host_.stampOf(hostDirectory, stamp) == 0 && stamp.isDirectory;
  Listing& listing = listings_[hostDirectory];
  if (stamped && listing.kept && listing.stamp == stamp) {
    names = &listing.names;
    return 0;
  }
  listing.kept = false;
  listing.indexed = false;
  listing.byShortForm.clear();
  const int listed = host_.listDirectory(hostDirectory, listing.names);
  if (listed != 0) {
    listings_.erase(hostDirectory);
    return listed;
  }
  names = &listing.names;
  if (!stamped) return 0;
  // A change after the stamp was taken gets a later time than the stamp's
  // only when the stamp lies more than the file system's grain before the
  // moment it was taken; a directory changed more recently is listed again
  // at each lookup until it is not.
  auto grain = timeGrains_.find(stamp.device);
  if (grain == timeGrains_.end()) {
    int64_t nanoseconds = 0;
    if (host_.timeGrainOf(hostDirectory, nanoseconds) != 0) return 0;
    grain = timeGrains_.emplace(stamp.device, nanoseconds).first;
  }
  // Times in whole seconds on a file system that could keep nanoseconds
  // (ext4 with small inodes, ext3) have a grain of a second at least.
  constexpr int64_t kSecond = 1000 * 1000 * 1000;
  constexpr int64_t kWholeSecondsGrain = 2 * kSecond;
  const bool wholeSeconds = stamp.modified % kSecond == 0 && stamp.changed % kSecond == 0;
  const int64_t settled = started - (wholeSeconds ? std::max(grain->second, kWholeSecondsGrain) : grain->second);
  if (stamp.modified < settled && stamp.changed < settled) {
    listing.stamp = stamp;
    listing.kept = true;
  }
  return 0;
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

bool DosFileSystem::isDirectory(const std::string& hostPath) {
  HostEntryStamp stamp;
  return host_.stampOf(hostPath, stamp) == 0 && stamp.isDirectory;
}

bool DosFileSystem::matchEntry(const std::string& hostDirectory, const std::string& dosName, bool directoriesOnly,
                               std::string& hostName, int& hostError, HostFileStatus* status, bool* statusKnown) {
  // The exact-case name wins whenever it is there, so one look at it spares
  // the listing; the listing decides only among other spellings.
  const bool reachable = isValidShortHostName(dosName);
  bool exactIsNoDirectory = false;
  // A directory listed before and kept tells without a look that the
  // exact-case name is not there, as a DOS emulator's lower-case tree has
  // it at almost every lookup.
  const std::vector<std::string>* names = nullptr;
  // Validity does not depend on case, so a name equal to the valid dosName
  // once upper-cased is valid too. The exact-case name is among them.
  std::vector<const std::string*> matches;
  const auto findMatches = [&] {
    if (const std::vector<std::size_t>* indexed = shortFormMatches(hostDirectory, dosName)) {
      for (const std::size_t k : *indexed) matches.push_back(&(*names)[k]);
    } else {
      for (const std::string& candidate : *names) {
        if (hasShortForm(candidate, dosName)) matches.push_back(&candidate);
      }
    }
  };
  bool exactAbsent = false;
  if (reachable) {
    const auto listed = listings_.find(hostDirectory);
    if (listed != listings_.end() && listed->second.kept && listingOf(hostDirectory, names) == 0) {
      findMatches();
      exactAbsent = std::none_of(matches.begin(), matches.end(), [&](const std::string* m) { return *m == dosName; });
    } else {
      names = nullptr;
    }
  }
  if (reachable && !exactAbsent) {
    const std::string exact = joinHostPath(hostDirectory, dosName);
    bool found;
    if (directoriesOnly || status == nullptr) {
      // A stat tells whether the name is there, and what it leads to.
      HostEntryStamp stamp;
      found = host_.stampOf(exact, stamp) == 0;
      exactIsNoDirectory = directoriesOnly && found && !stamp.isDirectory;
    } else {
      HostFileStatus exactStatus;
      found = host_.status(exact, exactStatus) == 0;
      if (found) {
        *status = exactStatus;
        *statusKnown = true;
      }
    }
    if (found && !exactIsNoDirectory) {
      hostName = dosName;
      return true;
    }
  }
  if (names == nullptr) {
    const int listed = listingOf(hostDirectory, names);
    if (listed != 0) {
      if (listed != -ENOENT && listed != -ENOTDIR) hostError = -listed;
      return false;
    }
    if (!reachable) return false;
    findMatches();
  }
  if (matches.empty()) return false;
  // The exact-case name was looked at above; here it can only be an entry
  // that could not be looked at (a dangling link) or one that is no
  // directory.
  for (const std::string* candidate : matches) {
    if (*candidate != dosName) continue;
    if (!directoriesOnly) {
      hostName = *candidate;
      return true;
    }
    if (!exactIsNoDirectory && isDirectory(joinHostPath(hostDirectory, *candidate))) {
      hostName = *candidate;
      return true;
    }
  }
  std::sort(matches.begin(), matches.end(),
            [](const std::string* a, const std::string* b) { return *a < *b; });  // unsigned byte order
  for (const std::string* candidate : matches) {
    if (*candidate == dosName) continue;
    if (directoriesOnly && !isDirectory(joinHostPath(hostDirectory, *candidate))) continue;
    hostName = *candidate;
    return true;
  }
  return false;
}

bool DosFileSystem::hostDirectoryOf(const ResolvedName& name, std::string& hostPath, int& hostError,
                                    std::string* relative) {
  if (name.leavesRoot) return false;
  hostPath = drives_.roots.at(name.drive);
  for (const auto& directory : name.directories) {
    std::string hostName = directory.hostName;
    if (hostName.empty() && !matchEntry(hostPath, directory.dosName, true, hostName, hostError)) return false;
    hostPath = joinHostPath(hostPath, hostName);
    if (relative != nullptr) *relative = relative->empty() ? hostName : *relative + "/" + hostName;
  }
  return true;
}

std::string DosFileSystem::findFirstFile(std::string_view spec) {
  const FileWorkNote note(FileWork::LookingFor, spec);
  const ResolvedName name = resolveDosName(spec, NameUse::Search, drives_, current_);
  std::string directory;
  int ignoredError = 0;  // a search that fails simply finds nothing
  if (name.namesDirectory || !hostDirectoryOf(name, directory, ignoredError)) return std::string();
  auto isOrdinary = [](const HostFileStatus& status) { return status.isRegular && !status.hidden && !status.system; };
  auto isOrdinaryFile = [this, &directory, &isOrdinary](const std::string& hostName) {
    HostFileStatus status;
    return host_.status(joinHostPath(directory, hostName), status) == 0 && isOrdinary(status);
  };
  // A match is judged on the entry that opening its name would take, so
  // the search never passes a list that the open then finds hidden, a
  // directory or a dangling link.
  const std::string pattern = name.fileName.empty() ? std::string("*.*") : name.fileName;
  if (pattern.find_first_of("*?") == std::string::npos) {
    std::string hostName;
    HostFileStatus status;
    bool statusKnown = false;
    if (!matchEntry(directory, pattern, false, hostName, ignoredError, &status, &statusKnown)) return std::string();
    return (statusKnown ? isOrdinary(status) : isOrdinaryFile(hostName)) ? pattern : std::string();
  }
  const std::vector<std::string>* listed = nullptr;
  if (listingOf(directory, listed) != 0) return std::string();
  std::vector<std::string> names(*listed);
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
    if (isOrdinaryFile(candidate)) return shortName;
  }
  return std::string();
}

std::string DosFileSystem::hostPathLookedAt(std::string_view spec) {
  const ResolvedName name = resolveDosName(spec, NameUse::Search, drives_, current_);
  if (name.leavesRoot) return std::string();
  // The host directories as far as they are there, then the DOS names of
  // the rest as they were asked for.
  std::string path = drives_.roots.at(name.drive);
  bool found = true;
  for (const auto& directory : name.directories) {
    std::string hostName = directory.hostName;
    int ignoredError = 0;
    if (found && hostName.empty() && !matchEntry(path, directory.dosName, true, hostName, ignoredError)) {
      found = false;
    }
    path = joinHostPath(path, found ? hostName : directory.dosName);
  }
  return joinHostPath(path, name.fileName);
}

HostTarget DosFileSystem::locate(std::string_view nameText, bool withStatus) {
  if (nameText.empty()) raiseRunError(kBadFileNameOrNumber);
  const ResolvedName name = resolveDosName(nameText, NameUse::Open, drives_, current_);
  HostTarget target;
  target.dosFullPath = name.fullPath;
  target.driveRoot = drives_.roots.at(name.drive);
  if (!hostDirectoryOf(name, target.hostDirectory, target.hostError, &target.relativeDirectory)) {
    target.kind = HostTarget::Kind::MissingDirectory;
    return target;
  }
  if (name.fileName.empty()) {
    // "C:\FILES\" names a directory, not a file.
    target.kind = HostTarget::Kind::Existing;
    target.hostPath = target.hostDirectory;
    return target;
  }
  std::string hostName;
  if (matchEntry(target.hostDirectory, name.fileName, false, hostName, target.hostError,
                 withStatus ? &target.status : nullptr, &target.statusKnown)) {
    target.kind = HostTarget::Kind::Existing;
    target.entryName = hostName;
  } else {
    // Files the system creates get their 8.3 name in lower case, as DOS
    // emulators do.
    target.entryName = name.fileName;
    for (char& c : target.entryName) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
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
