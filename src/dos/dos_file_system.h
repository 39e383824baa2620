#ifndef ZEPHALON_DOS_DOS_FILE_SYSTEM_H_
#define ZEPHALON_DOS_DOS_FILE_SYSTEM_H_

// A DOS view of the Linux file system: names resolved by the DOS rules and
// matched case-insensitively against the host entries of their directory.
// An exact-case name always wins, so a search and the open that follows it
// agree on the entry. What a name is found to be is opened beneath its
// drive's root: no "..", absolute link or /proc magic link leads an open
// out of the drive, whatever the lookup saw on its way.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/dos_names.h"
#include "host/clock.h"
#include "host/host_file_system.h"

namespace zephalon {

/// Where a name to be opened stands on the host.
struct HostTarget {
  enum class Kind { Existing, Missing, MissingDirectory };
  Kind kind = Kind::Missing;
  std::string dosFullPath;    ///< resolved DOS name, the identity of the file
  std::string hostDirectory;  ///< the host directory that holds the entry
  std::string hostPath;       ///< the existing entry, or the lower-case name to create
  std::string driveRoot;          ///< the host directory of its drive's root
  std::string relativeDirectory;  ///< hostDirectory below driveRoot; empty for the root
  std::string entryName;          ///< the last component of hostPath; empty for a directory
  /// The entry's status, when the lookup took it (its exact-case name was
  /// there), with the process's own rights.
  bool statusKnown = false;
  HostFileStatus status;
  /// errno of a directory listing that failed on the way (EIO...), or 0.
  /// The entry's kind is unknown then: treating it as missing could
  /// create a second file beside an existing one.
  int hostError = 0;
};

class DosFileSystem {
 public:
  DosFileSystem(HostFileSystem& host, DriveMap drives, const std::string& hostWorkingDirectory);

  /// The name, in 8.3 form, of the first ordinary file matching `spec`, or
  /// the empty text. A spec ending with a separator searches "*.*". Raises
  /// kBadFileName or kDeviceUnavailable for a spec that cannot be resolved;
  /// everything else that goes wrong simply finds nothing.
  std::string findFirstFile(std::string_view spec);

  /// Where a search for `spec` looked on the host: its directories as far
  /// as they exist, then the rest as the DOS names asked for; empty for a
  /// name above its drive's root. Raises what resolveDosName raises.
  std::string hostPathLookedAt(std::string_view spec);

  /// Resolves a name to open (wildcards refused) and finds its host entry.
  /// Raises kBadFileNameOrNumber for the empty name, and what
  /// resolveDosName raises.
  /// Without `withStatus` the entry's status is not taken (statusKnown
  /// stays false).
  HostTarget locate(std::string_view name, bool withStatus = true);

  /// Opens the directory that holds a located entry (Directory mode),
  /// resolved beneath its drive's root. A descriptor, or -errno: -EXDEV
  /// when a link on the way leads out of the drive.
  int openDirectoryOf(const HostTarget& target);
  /// Opens a located entry itself, resolved the same way: links that stay
  /// on the drive are followed, but none in the last component of a mode
  /// that writes. A descriptor or -errno.
  int openBeneathDrive(const HostTarget& target, HostOpenMode mode);

  /// Tells that this process made or removed an entry of a host
  /// directory: its next lookup lists it again, whatever its stamp shows.
  void directoryChanged(const std::string& hostDirectory) { listings_.erase(hostDirectory); }

  const DriveMap& drives() const { return drives_; }
  const CurrentDirectory& currentDirectory() const { return current_; }

 private:
  class LookupStamps;

  /// Which entries a lookup takes for a name, and what it learns of them.
  enum class Wanted {
    Directory,        ///< directories only
    Entry,            ///< any entry
    EntryWithStatus,  ///< any entry, and its status where one look takes it
  };
  /// What a lookup found for a DOS name in one host directory.
  struct EntryMatch {
    bool found = false;
    std::string hostName;
    /// errno of a listing that failed for another reason than a missing
    /// directory, or 0.
    int hostError = 0;
    /// The entry's status, where the look at its exact-case name took it.
    bool statusKnown = false;
    HostFileStatus status;
  };
  /// The host directories of a resolved name, as far as they are there.
  struct DirectoryWalk {
    std::string hostPath;      ///< the last directory reached
    std::string relative;      ///< the same below the drive's root
    std::size_t reached = 0;   ///< how many of the name's directories
    int hostError = 0;         ///< as EntryMatch's, for the first not reached
  };

  /// Walks a name's directories from its drive's root (not for a name
  /// above the root).
  DirectoryWalk walkDirectories(LookupStamps& stamps, const ResolvedName& name);
  /// One stat of the whole path of exact-case names: a directory at its
  /// end tells that each directory on its way is there as one.
  void lookAlongExactNames(LookupStamps& stamps, const ResolvedName& name);
  /// False when no host name is spelled as `dosName`, or when the listing
  /// of the host directory in memory, kept or not, does not hold it: a
  /// hint only, which decides no lookup.
  bool mayHoldExactName(const std::string& hostDirectory, const std::string& dosName) const;
  /// The host entry matching a DOS name in a host directory: the exact-case
  /// name first, else the smallest host name with its 8.3 form.
  EntryMatch matchEntry(LookupStamps& stamps, const std::string& hostDirectory, const std::string& dosName,
                        Wanted wanted);
  /// What the exact-case name is, from one look at it: `found` tells that
  /// the lookup takes it.
  EntryMatch lookAtExactName(LookupStamps& stamps, const std::string& hostDirectory, const std::string& dosName,
                             Wanted wanted);
  /// The names of a host directory whose 8.3 form is `dosName`'s, in the
  /// listing's order.
  std::vector<const std::string*> spellingsIn(const std::string& hostDirectory, const std::vector<std::string>& names,
                                              const std::string& dosName);
  /// The other spellings' choice, once the exact-case name is not taken.
  EntryMatch otherSpelling(LookupStamps& stamps, const std::string& hostDirectory, const std::string& dosName,
                           Wanted wanted, std::vector<const std::string*> spellings);

  /// The names in a host directory, or -errno.
  struct ListedNames {
    int error = 0;
    const std::vector<std::string>* names = nullptr;
  };
  /// The names from the listing kept of a host directory while its stamp
  /// has not changed, else from a new listing.
  ListedNames listingOf(LookupStamps& stamps, const std::string& hostDirectory);
  /// The names of a listing kept of the directory and still right, or null.
  const std::vector<std::string>* keptListingOf(LookupStamps& stamps, const std::string& hostDirectory);
  /// True when a listing made after `stamp` was taken (the wall clock at
  /// `started`, before it) stays right while the stamp stays the same.
  bool staysRight(const std::string& hostDirectory, const HostEntryStamp& stamp, int64_t started);
  /// The 8.3 name of the first ordinary file in a host directory matching
  /// a pattern with wildcards, or the empty text.
  std::string firstMatchOf(LookupStamps& stamps, const std::string& hostDirectory, const std::string& pattern);
  bool isOrdinaryFile(const std::string& hostPath);

  /// The names of a kept listing whose short form is `dosName`'s, in the
  /// listing's order; null where no index is kept (a listing not kept, or
  /// too short to be worth one).
  const std::vector<std::size_t>* shortFormMatches(const std::string& hostDirectory, const std::string& dosName);

  struct Listing {
    HostEntryStamp stamp;
    bool kept = false;  ///< the stamp proves the names right later on
    std::vector<std::string> names;
    /// A kept listing's names by their short forms, made at its first use.
    std::unordered_map<std::string, std::vector<std::size_t>> byShortForm;
    bool indexed = false;
  };

  HostFileSystem& host_;
  DriveMap drives_;
  CurrentDirectory current_;
  std::map<std::string, Listing> listings_;  // by host directory
  std::map<uint64_t, int64_t> timeGrains_;   // by device
};

}  // namespace zephalon

#endif  // ZEPHALON_DOS_DOS_FILE_SYSTEM_H_
