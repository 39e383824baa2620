#ifndef ZEPHALON_DOS_DOS_NAMES_H_
#define ZEPHALON_DOS_DOS_NAMES_H_

// The DOS name rules: drive letters mapped to host directories, a current
// directory, and names resolved by the DOS rules (either slash, "." and
// "..", upper-casing, the 8.3 rule, the characters DOS refuses, the
// 129-character limit), with the 8.3 forms of host names they are matched
// against. Nothing here looks at the host file system itself.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_error.h"


namespace zephalon {

/// Drive letters and the host directories that are their roots.
struct DriveMap {
  std::map<char, std::string> roots;  ///< 'C' -> "/srv/dos" (no trailing slash; "/" stays "/")
  /// The entries that could not be read, one diagnostic line each: a run
  /// with any of them ends before it starts.
  std::vector<std::string> problems;
};

/// Reads a map such as "C=/home/sysop/dos;D=/srv/files". A null text means
/// the variable is unset: drive C: is the host root. An entry that is not
/// LETTER=/DIRECTORY, a second root for a drive, a root that is no
/// existing directory and a map of no drive are its problems. For a run as
/// the superuser (`forSuperuser`), whose log the BBS's account writes, a
/// map that is unset or gives a drive the whole host is one too: the log's
/// download lines would then name any file of the system.
DriveMap parseDriveMap(const char* text, bool forSuperuser = false);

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

/// How DOS names a host path: the mapped drive whose root holds it and its
/// 8.3 components below that root.
struct DosNameOfHostPath {
  bool onDrive = false;       ///< a mapped root holds the path
  std::string dosName;        ///< "C:\LOGS\BBS.LOG"; empty when no DOS name reaches it
  std::string notShortName;   ///< the first component below the root that is no 8.3 name
};
DosNameOfHostPath dosNameOfHostPath(const DriveMap& drives, const std::string& hostPath);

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

/// Resolves `spec` by the DOS rules. Raises kBadFileName for a name DOS
/// cannot hold and kDeviceUnavailable for a drive that is not mapped.
ResolvedName resolveDosName(std::string_view spec, NameUse use, const DriveMap& drives,
                            const CurrentDirectory& current);
/// Why a name is refused: the code it raises, and words for the diagnostic.
struct NameRefusal {
  RunErrorCode code;
  std::string why;
};
/// The same without raising: why the name is refused, or nothing once
/// `resolved` holds it.
std::optional<NameRefusal> resolveDosNameInto(std::string_view spec, NameUse use, const DriveMap& drives,
                                              const CurrentDirectory& current, ResolvedName& resolved);

/// The 8.3 form of one name component; raises kBadFileName for a second
/// dot, or for nothing but a dot and padding.
std::string shortNameOf(std::string_view component);
/// The same without raising: why it is refused, or nothing once `out`
/// holds it.
std::optional<NameRefusal> shortNameInto(std::string_view component, std::string& out);

/// True when a host directory entry's name can be reached by a DOS name.
bool isValidShortHostName(std::string_view hostName);

/// The 8.3 form of a valid host name: a-z upper-cased, the blanks that end
/// its name part or extension dropped ("bbs .log" is BBS.LOG).
std::string shortFormOfHostName(std::string_view hostName);

/// True when a short name matches a pattern that may hold * and ?, by the
/// DOS rule that expands both into the eleven-character name.ext form.
bool matchesShortNamePattern(std::string_view pattern, std::string_view name);

/// True when a host name's 8.3 form (shortFormOfHostName) is `dosName`,
/// without making a copy.
bool hasShortForm(std::string_view hostName, std::string_view dosName);
/// `dosName` in the form shortFormOfHostName gives: the two are equal
/// exactly when hasShortForm(hostName, dosName).
std::string shortFormOfDosName(std::string_view dosName);

/// Joins a host directory and a name with one slash.
std::string joinHostPath(const std::string& directory, const std::string& name);

}  // namespace zephalon

#endif  // ZEPHALON_DOS_DOS_NAMES_H_
