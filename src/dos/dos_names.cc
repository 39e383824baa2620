/*
 * Turns text into names on both sides of a DOS view of the host: a drive-map string into canonical
 * roots, a host path into a drive and its components, and a typed name into directories, file name
 * and full path. A program builds the DriveMap first, derives the CurrentDirectory from it, and
 * hands both to the resolver, which folds a name's components one by one into a ResolvedName.
 * Refusals travel inward-out as optional NameRefusal values, and thin wrappers turn them into
 * raised errors. The matching functions at the end compare names already in 8.3 form with host
 * names, treating blanks that end a part as padding.
 */
#include "dos/dos_names.h"

#include <algorithm>
#include <cstring>

#include "base/run_error.h"
#include "base/text.h"
#include "dos/diagnostics.h"
#include "host/host_file_system.h"

namespace zephalon {
namespace {

// Measured on the whole resolved name, drive and "C:\" included: 129 characters pass, 130 are
// refused.
constexpr std::size_t kMaxFullPathLength = 129;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The characters DOS refuses in a name, besides the bytes below 0x20.
bool isRefusedCharacter(char c) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and count as
  // control characters. The first test also catches '\0', for which strchr would find the string's
  // own terminator.
  return static_cast<unsigned char>(c) < 0x20 || std::strchr("\"+,:;<=>[]|", c) != nullptr;
}

bool isWildcard(char c) { return c == '*' || c == '?'; }

// Raises kBadFileName, telling the diagnostic why.
[[noreturn]] void refuseName(std::string_view why) {
  // The cause has to be noted first, since raising does not return.
  noteFailureCause(why);
  raiseRunError(kBadFileName);
}

NameRefusal characterRefusal(char c) {
  std::string why = "the character ' ', which DOS names cannot hold";
  // sizeof counts the terminating zero, so 16 - 1 = 15 is the index of the blank between the
  // quotes, which the refused character replaces.
  why[sizeof "the character '" - 1] = c;
  return NameRefusal{kBadFileName, std::move(why)};
}

// The size test keeps "/" itself from becoming empty.
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Empty parts are dropped, so "/srv//dos/" gives "srv" and "dos", and "/" gives no parts at all;
// placeOnDrive relies on the latter to let a root of "/" hold every absolute path.
std::vector<std::string> splitHostPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The eleven-character form used by DOS directory searches: name padded to
// eight, extension to three, "*" filling the rest of its part with "?".
std::string elevenCharacterForm(std::string_view shortName) {
  std::string form(11, ' ');
  const std::size_t dot = shortName.find('.');
  const std::string_view name = shortName.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : shortName.substr(dot + 1);
  auto fill = [&form](std::string_view part, std::size_t start, std::size_t width) {
    for (std::size_t i = 0; i < width && i < part.size(); ++i) {
      if (part[i] == '*') {
        // Whatever follows the star in the same part is ignored: "A*Z" gives the same form as
        // "A*".
        std::fill(form.begin() + static_cast<long>(start + i), form.begin() + static_cast<long>(start + width), '?');
        return;
      }
      form[start + i] = part[i];
    }
  };
  fill(name, 0, 8);
  fill(extension, 8, 3);
  return form;
}

// The blanks that end a name part are padding, unless they are all of it.
std::string_view withoutPadding(std::string_view part) {
  const std::string_view trimmed = withoutTrailingBlanks(part);
  return trimmed.empty() ? part : trimmed;
}

// The name part and extension of a valid host name without DOS's padding:
// the blanks that end either part are dropped.
struct HostNameParts {
  std::string_view name;
  std::string_view extension;
};

HostNameParts partsOfHostName(std::string_view hostName) {
  // find gives npos without a dot, and min turns that into the length, so the whole text is the
  // name part. The parts returned are views into hostName, which must outlive them.
  const std::size_t dot = std::min(hostName.find('.'), hostName.size());
  return HostNameParts{withoutPadding(hostName.substr(0, dot)),
                       withoutTrailingBlanks(dot < hostName.size() ? hostName.substr(dot + 1) : std::string_view())};
}

}  // namespace

DriveMap parseDriveMap(const char* text, bool forSuperuser) {
  DriveMap map;
  // Null and empty text differ: null maps C: to "/", while an empty text runs through the loop
  // without an entry and ends as a map of no drive.
  if (text == nullptr) {
    map.roots['C'] = "/";
    if (forSuperuser) map.problems.push_back(std::string(kSuperuserWithoutDriveMap));
    return map;
  }
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find(';'), rest.size());
    const std::string_view entry = rest.substr(0, end);
    // The last entry has no ';' after it, so end + 1 would run one past the text without the min.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (entry.empty()) continue;  // "C=/a;" and "C=/a;;D=/b" add nothing
    // The length is tested first because the other tests index up to entry[2]; "C=/" is the
    // shortest entry that passes.
    if (entry.size() < 3 || entry[1] != '=' || !isDriveLetter(entry[0]) || entry[2] != '/') {
      map.problems.push_back(driveMapProblem(entry, "not LETTER=/DIRECTORY"));
      continue;
    }
    // Letters are compared upper-cased, so "c=/a;C=/b" is a second root for C:. The first one
    // stays.
    const char letter = upperLetter(entry[0]);
    if (map.roots.count(letter) != 0) {
      map.problems.push_back(driveMapProblem(entry, "a second root for the same drive"));
      continue;
    }
    // Canonical roots let the working directory be placed on its drive even
    // when a root is reached through a symbolic link. The trailing slash
    // makes anything but a directory fail.
    std::string root;
    const int resolved = canonicalHostPath(std::string(entry.substr(2)) + "/", root);
    if (resolved != 0) {
      map.problems.push_back(driveMapProblem(entry, -resolved));
      continue;
    }
    root = withoutTrailingSlashes(root);
    // Tested on the canonical root, so that another spelling of the host root, such as "/srv/..",
    // is caught too.
    if (forSuperuser && root == "/") {
      map.problems.push_back(driveMapProblem(entry, kSuperuserWholeHost));
      continue;
    }
    map.roots[letter] = root;
  }
  // Reached with both empty for a text such as "" or ";;", whose entries were all skipped. Where
  // an entry was refused, its own problem already explains the empty map.
  if (map.roots.empty() && map.problems.empty()) {
    map.problems.push_back(driveMapProblem(text, "maps no drive"));
  }
  return map;
}

namespace {

// The mapped drive whose root holds a host path (the longest root wins),
// and the path's components below that root.
bool placeOnDrive(const DriveMap& drives, const std::string& hostPath, char& drive,
                  std::vector<std::string>& components) {
  std::size_t bestRootLength = 0;
  bool placed = false;
  // Paths are compared by components rather than as text, so a root "/srv/dos" does not hold
  // "/srv/dosbox".
  const std::vector<std::string> pathParts = splitHostPath(hostPath);
  for (const auto& [letter, root] : drives.roots) {
    const std::vector<std::string> rootParts = splitHostPath(root);
    // std::equal below takes its length from rootParts and would read past the end of a shorter
    // path.
    if (rootParts.size() > pathParts.size()) continue;
    if (!std::equal(rootParts.begin(), rootParts.end(), pathParts.begin())) continue;
    // With C=/srv and D=/srv/files, "/srv/files/a" goes to D: with the single component "a". For
    // equal roots the lower letter stays, as the map is walked in letter order.
    if (placed && root.size() <= bestRootLength) continue;
    placed = true;
    bestRootLength = root.size();
    drive = letter;
    components.assign(pathParts.begin() + static_cast<long>(rootParts.size()), pathParts.end());
  }
  return placed;
}

}  // namespace

CurrentDirectory currentDirectoryFor(const DriveMap& drives, const std::string& hostWorkingDirectory) {
  CurrentDirectory current;
  if (!placeOnDrive(drives, hostWorkingDirectory, current.drive, current.hostComponents)) {
    // The test for an empty map keeps begin() from being dereferenced when there is no drive; the
    // letter is then C all the same.
    current.drive = drives.roots.count('C') || drives.roots.empty() ? 'C' : drives.roots.begin()->first;
    current.hostComponents.clear();
  }
  current.dosComponents.clear();
  // Keeps the two lists the same length and in the same order: resolveDosNameInto reads both with
  // one index. The names are upper-cased but not cut to 8.3.
  for (const std::string& part : current.hostComponents) current.dosComponents.push_back(upperCased(part));
  return current;
}

DosNameOfHostPath dosNameOfHostPath(const DriveMap& drives, const std::string& hostPath) {
  DosNameOfHostPath named;
  char drive = 'C';
  std::vector<std::string> components;
  named.onDrive = placeOnDrive(drives, hostPath, drive, components);
  if (!named.onDrive) return named;
  std::string dosName = std::string(1, drive) + ":";
  for (const std::string& component : components) {
    // A component outside the 8.3 rule ends the naming with onDrive true and dosName empty, so a
    // caller must look at notShortName or dosName as well as onDrive.
    if (!isValidShortHostName(component)) {
      named.notShortName = component;
      return named;
    }
    dosName += "\\" + shortFormOfHostName(component);
  }
  // Only the root itself ends with a backslash: "C:\", but "C:\LOGS".
  if (components.empty()) dosName += "\\";
  named.dosName = std::move(dosName);
  return named;
}

std::optional<NameRefusal> shortNameInto(std::string_view component, std::string& out) {
  std::string name = upperCased(component);
  std::size_t dot = name.find('.');
  if (dot == std::string::npos) dot = name.size();
  // A name part that runs past eight characters gets a dot after the eighth;
  // that dot counts, so a name that already had one now has two.
  if (dot > 8) {
    // "LONGFILENAME" becomes "LONGFILE.NAME" and ends as LONGFILE.NAM, while "LONGFILENAME.TXT"
    // becomes "LONGFILE.NAME.TXT" and is refused for its second dot.
    name.insert(8, ".");
    dot = 8;
  }
  std::string extension;
  if (dot < name.size()) {
    extension = name.substr(dot + 1);
    // Has to come before the cut to three characters, which would hide the second dot of "A.TXT.B"
    // and accept it as A.TXT.
    if (extension.find('.') != std::string::npos) return NameRefusal{kBadFileName, "a second dot in one name"};
    if (extension.size() > 3) extension.resize(3);
  }
  name.resize(dot);
  // DOS keeps a name as eight and three characters padded with blanks, so
  // blanks that end either part are that padding: "BBS .LOG" is BBS.LOG.
  name = std::string(withoutPadding(name));
  extension = std::string(withoutTrailingBlanks(extension));
  // An extension that is empty or all blanks takes its dot with it, so "NAME." and "NAME.  " both
  // give NAME.
  if (!extension.empty()) name += "." + extension;
  // Nothing but a dot and padding (". ") names nothing DOS can hold.
  if (name.empty()) return NameRefusal{kBadFileName, "a name of nothing but a dot and blanks"};
  // Written last, so a refusal leaves the caller's string as it was.
  out = std::move(name);
  return std::nullopt;
}

std::string shortNameOf(std::string_view component) {
  std::string name;
  if (const std::optional<NameRefusal> refusal = shortNameInto(component, name)) refuseName(refusal->why);
  return name;
}

bool isValidShortHostName(std::string_view hostName) {
  if (hostName.empty()) return false;
  for (char c : hostName) {
    // Wildcards are valid host characters but would read as a pattern in a DOS name, so an entry
    // holding one is not reachable.
    if (isRefusedCharacter(c) || isWildcard(c) || isSeparator(c)) return false;
  }
  const std::size_t dot = hostName.find('.');
  const std::size_t nameLength = dot == std::string_view::npos ? hostName.size() : dot;
  // Nothing is cut here, unlike in shortNameInto: "longfilename" is refused rather than taken as
  // LONGFILE.NAM. An empty name part rules out host names such as ".profile".
  if (nameLength == 0 || nameLength > 8) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view extension = hostName.substr(dot + 1);
  return !extension.empty() && extension.size() <= 3 && extension.find('.') == std::string_view::npos;
}

std::string shortFormOfHostName(std::string_view hostName) {
  // Dropping padding means different host names can share a form: "bbs.log", "BBS.LOG" and "bbs
  // .log" all give BBS.LOG.
  const HostNameParts parts = partsOfHostName(hostName);
  std::string form = upperCased(parts.name);
  if (!parts.extension.empty()) form += "." + upperCased(parts.extension);
  return form;
}

bool matchesShortNamePattern(std::string_view pattern, std::string_view name) {
  const std::string wanted = elevenCharacterForm(pattern);
  const std::string given = elevenCharacterForm(name);
  for (std::size_t i = 0; i < 11; ++i) {
    // A '?' also matches the blank padding, so "AB?" matches "AB" as well as "ABC". Letters are
    // compared as they stand; both sides should already be upper-cased.
    if (wanted[i] != '?' && wanted[i] != given[i]) return false;
  }
  return true;
}

namespace {

// The first character of a name that DOS refuses in it, for its use.
std::optional<NameRefusal> refusedCharacterIn(std::string_view rest, NameUse use) {
  for (char c : rest) {
    if (isRefusedCharacter(c)) return characterRefusal(c);
    if (use == NameUse::Open && isWildcard(c)) {
      return NameRefusal{kBadFileName, "a wildcard in the name of a file to open"};
    }
  }
  return std::nullopt;
}

// The components between separators; an empty last one means the whole
// directory.
std::vector<std::string_view> componentsOf(std::string_view rest) {
  // There is at least one component, even for an empty text: "A\B\" gives "A", "B" and "". The
  // last one therefore stands for the file name, empty or not.
  std::vector<std::string_view> components;
  while (true) {
    std::size_t end = 0;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    components.push_back(rest.substr(0, end));
    if (end == rest.size()) return components;
    rest.remove_prefix(end + 1);
  }
}

// Applies one component to the name resolved so far; the last is the
// file name.
std::optional<NameRefusal> addComponent(std::string_view component, bool isLast, ResolvedName& resolved) {
  if (component == "." || component == "..") {
    // "C:\LOGS\." and "SUB\.." name directories, never files.
    if (isLast) resolved.namesDirectory = true;
    if (component == "..") {
      if (resolved.directories.empty()) {
        // The flag stays set whatever follows, so "..\SUB" from the root still counts as leaving
        // it although SUB is added to the directories.
        resolved.leavesRoot = true;
      } else {
        resolved.directories.pop_back();
      }
    }
    return std::nullopt;
  }
  // Doubled separators collapse, and an empty last component leaves fileName empty.
  if (component.empty()) return std::nullopt;
  std::string shortName;
  if (std::optional<NameRefusal> refusal = shortNameInto(component, shortName)) return refusal;
  if (isLast) {
    resolved.fileName = std::move(shortName);
  } else {
    // The host spelling of a typed directory is not known yet; it stays empty, unlike for those
    // copied from the current directory.
    resolved.directories.push_back({std::move(shortName), std::string()});
  }
  return std::nullopt;
}

}  // namespace

std::optional<NameRefusal> resolveDosNameInto(std::string_view spec, NameUse use, const DriveMap& drives,
                                              const CurrentDirectory& current, ResolvedName& resolved) {
  // Clears what an earlier use left behind. After a refusal the object may be partly filled, and
  // its contents are then not a resolved name.
  resolved = ResolvedName{};
  std::string_view rest = spec;
  resolved.drive = current.drive;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (!isDriveLetter(rest[0])) return NameRefusal{kBadFileName, "a colon that does not follow a drive letter"};
    // Set before any later refusal, because resolveDosName names this drive in its diagnostic for
    // an unmapped one.
    resolved.drive = upperLetter(rest[0]);
    rest.remove_prefix(2);
  }
  // Runs after the drive prefix is removed, since ':' is itself a refused character. It also
  // precedes the drive test, so a bad character on an unmapped drive is reported as a bad name.
  if (std::optional<NameRefusal> refusal = refusedCharacterIn(rest, use)) return refusal;
  if (drives.roots.count(resolved.drive) == 0) return NameRefusal{kDeviceUnavailable, "a drive that is not mapped"};

  if (!rest.empty() && isSeparator(rest.front())) {
    rest.remove_prefix(1);
  } else if (resolved.drive == current.drive) {
    // A relative name starts from the current directory only on the current drive. With C:\LOGS
    // current, "A.TXT" is C:\LOGS\A.TXT, but "D:A.TXT" is D:\A.TXT.
    for (std::size_t i = 0; i < current.dosComponents.size(); ++i) {
      resolved.directories.push_back({current.dosComponents[i], current.hostComponents[i]});
    }
  }
  const std::vector<std::string_view> components = componentsOf(rest);
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (std::optional<NameRefusal> refusal = addComponent(components[i], i + 1 == components.size(), resolved)) {
      return refusal;
    }
  }

  // Built once all components are applied, so the length limit counts the shortened names and not
  // the ".." steps or cut characters of the text typed.
  resolved.fullPath = std::string(1, resolved.drive) + ":\\";
  for (const auto& directory : resolved.directories) resolved.fullPath += directory.dosName + "\\";
  resolved.fullPath += resolved.fileName;
  if (resolved.fullPath.size() > kMaxFullPathLength) {
    return NameRefusal{kBadFileName, "longer than 129 characters in full"};
  }
  return std::nullopt;
}

ResolvedName resolveDosName(std::string_view spec, NameUse use, const DriveMap& drives,
                            const CurrentDirectory& current) {
  ResolvedName resolved;
  if (const std::optional<NameRefusal> refusal = resolveDosNameInto(spec, use, drives, current, resolved)) {
    // An unmapped drive has its own diagnostic and code; all other refusals raise kBadFileName
    // through refuseName.
    if (refusal->code == kDeviceUnavailable) {
      noteUnmappedDrive(resolved.drive, drives);
      raiseRunError(kDeviceUnavailable);
    }
    refuseName(refusal->why);
  }
  return resolved;
}

std::string joinHostPath(const std::string& directory, const std::string& name) {
  // An empty directory gives the bare name, and the root "/" does not get a second slash.
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::string shortFormOfDosName(std::string_view dosName) {
  // "NAME." names the same file as "NAME".
  if (!dosName.empty() && dosName.back() == '.' && dosName.find('.') == dosName.size() - 1) dosName.remove_suffix(1);
  return std::string(dosName);
}

bool hasShortForm(std::string_view hostName, std::string_view dosName) {
  const HostNameParts host = partsOfHostName(hostName);
  // Without a dot, or with a dot at the very end, the DOS extension is empty, so "NAME" and
  // "NAME." both match the host name "name".
  const std::size_t dosDot = std::min(dosName.find('.'), dosName.size());
  const std::string_view name = dosName.substr(0, dosDot);
  const std::string_view extension = dosDot < dosName.size() ? dosName.substr(dosDot + 1) : std::string_view();
  auto sameUpperCased = [](std::string_view hostPart, std::string_view dosPart) {
    if (hostPart.size() != dosPart.size()) return false;
    for (std::size_t i = 0; i < hostPart.size(); ++i) {
      // Only the host side is upper-cased, so dosName must already be in upper case to match a
      // name with letters in it.
      if (upperLetter(hostPart[i]) != dosPart[i]) return false;
    }
    return true;
  };
  return sameUpperCased(host.name, name) && sameUpperCased(host.extension, extension);
}

}  // namespace zephalon
