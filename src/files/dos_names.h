#ifndef ZEPHALON_FILES_DOS_NAMES_H_
#define ZEPHALON_FILES_DOS_NAMES_H_

// A DOS view of the Linux file system: drive letters mapped to host
// directories, a current directory, and names resolved by the DOS rules
// (either slash, "." and "..", upper-casing, the 8.3 rule, the characters
// DOS refuses, the 129-character limit) and matched case-insensitively
// against host names.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_file_system.h"

namespace zephalon {

/// Drive letters and the host directories that are their roots.
struct DriveMap {
  std::map<char, std::string> roots;  ///< 'C' -> "/srv/dos" (no trailing slash; "/" stays "/")
};

/// Reads a map such as "C=/home/sysop/dos;D=/srv/files". A null text means
/// the variable is unset: drive C: is the host root.
DriveMap parseDriveMap(const char* text);

/// The current drive and directory, as DOS sees them.
struct CurrentDirectory {
  char drive = 'C';
  std::vector<std::string> dosComponents;   ///< upper-cased host names below the root
  std::vector<std::string> hostComponents;  ///< the same components as the host spells them
};

/// Places the host working directory on the mapped drive whose root holds
/// it (the longest root wins); elsewhere the current directory is the root
/// of C: or, without C:, of the first mapped drive.
CurrentDirectory currentDirectoryFor(const DriveMap& drives, const std::string& hostWorkingDirectory);

/// What a name is resolved for: a search accepts the wildcards * and ?,
/// an open refuses them.
enum class NameUse { Search, Open };

/// A name resolved by the DOS rules, before any host lookup.
struct ResolvedName {
  struct Directory {
    std::string dosName;   ///< 8.3 form, upper-cased
    std::string hostName;  ///< known host spelling (from the current directory), or empty
  };
  char drive = 'C';
  std::vector<Directory> directories;  ///< below the drive's root
  std::string fileName;                ///< 8.3 form; empty when the name ends with a separator
  std::string fullPath;                ///< "C:\FILES\UTIL\FILES.BBS"
  bool leavesRoot = false;             ///< ".." above the root: a path that does not exist
  bool namesDirectory = false;         ///< ends in "." or "..": a directory, never a file
};

/// Resolves `spec` by the DOS rules. Raises 64 for a name DOS cannot hold
/// and 68 for a drive that is not mapped.
ResolvedName resolveDosName(std::string_view spec, NameUse use, const DriveMap& drives,
                            const CurrentDirectory& current);

/// The 8.3 form of one name component, or raises 64 (a second dot).
std::string shortNameOf(std::string_view component);

/// True when a host directory entry's name can be reached by a DOS name.
bool isValidShortHostName(std::string_view hostName);

/// The 8.3 form of a valid host name: a-z upper-cased, the blanks that end
/// its name part or extension dropped ("bbs .log" is BBS.LOG).
std::string shortFormOfHostName(std::string_view hostName);

/// True when a short name matches a pattern that may hold * and ?, by the
/// DOS rule that expands both into the eleven-character name.ext form.
bool matchesShortNamePattern(std::string_view pattern, std::string_view name);

/// Where a name to be opened stands on the host.
struct HostTarget {
  enum class Kind { Existing, Missing, MissingDirectory };
  Kind kind = Kind::Missing;
  std::string dosFullPath;    ///< resolved DOS name, the identity of the file
  std::string hostDirectory;  ///< the host directory that holds the entry
  std::string hostPath;       ///< the existing entry, or the lower-case name to create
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
  /// 64 or 68 for a spec that cannot be resolved; everything else that
  /// goes wrong simply finds nothing.
  std::string findFirstFile(std::string_view spec);

  /// Resolves a name to open (wildcards refused) and finds its host entry.
  /// Raises 52 for the empty name, 64, 68.
  HostTarget locate(std::string_view name);

  const DriveMap& drives() const { return drives_; }
  const CurrentDirectory& currentDirectory() const { return current_; }
  HostFileSystem& host() { return host_; }

 private:
  /// Host path of the resolved name's directory, or false when it is missing.
  /// A listing that fails for another reason than a missing directory
  /// sets `hostError` to its errno.
  bool hostDirectoryOf(const ResolvedName& name, std::string& hostPath, int& hostError);
  /// The host entry matching a DOS name in a host directory (exact case
  /// first, else the smallest host name), optionally directories only.
  bool matchEntry(const std::string& hostDirectory, const std::string& dosName, bool directoriesOnly,
                  std::string& hostName, int& hostError);

  HostFileSystem& host_;
  DriveMap drives_;
  CurrentDirectory current_;
};

/// Joins a host directory and a name with one slash.
std::string joinHostPath(const std::string& directory, const std::string& name);

}  // namespace zephalon

#endif  // ZEPHALON_FILES_DOS_NAMES_H_
