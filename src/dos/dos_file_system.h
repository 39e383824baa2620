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
  /// Host path of the resolved name's directory, or false when it is missing.
  /// A listing that fails for another reason than a missing directory
  /// sets `hostError` to its errno. `relative`, when given, gets the path
  /// below the drive's root.
  bool hostDirectoryOf(const ResolvedName& name, std::string& hostPath, int& hostError,
                       std::string* relative = nullptr);
  /// The host entry matching a DOS name in a host directory (exact case
  /// first, else the smallest host name), optionally directories only.
  /// `status`, when given, gets the entry's status where the lookup took
  /// it (else it is left alone), and `statusKnown` tells which; without
  /// it, no status is taken.
  bool matchEntry(const std::string& hostDirectory, const std::string& dosName, bool directoriesOnly,
                  std::string& hostName, int& hostError, HostFileStatus* status = nullptr,
                  bool* statusKnown = nullptr);

  /// True when the path leads to a directory, through links too.
  bool isDirectory(const std::string& hostPath);
  /// The names in a host directory, from the listing kept of it while its
  /// stamp has not changed, else from a new listing. 0 or -errno.
  int listingOf(const std::string& hostDirectory, const std::vector<std::string>*& names);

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
