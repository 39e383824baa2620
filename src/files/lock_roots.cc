#include "files/lock_roots.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "base/text.h"

namespace zephalon {
namespace {

constexpr std::string_view kDefaultRootPrefix = "dosemu2_";
constexpr const char* kLockKinds[] = {"dosemu2_sh", "dosemu2_ex"};

// Why `path` cannot hold lock directories, or "" when it can: it and the
// two kinds' directories in it (where they exist) must be directories we
// may write.
std::string unusableBecause(HostFileSystem& host, const std::string& path, bool named, HostFileStatus& status) {
  const int result = host.status(path, status);
  if (result == -ENOENT) return "it does not exist";
  if (result < 0) return "it cannot be reached";
  if (!named && status.isLink) return "it is a symbolic link";
  if (!status.isDirectory) return "it is not a directory";
  if (status.readOnly) return "it is not writable";
  for (const char* kind : kLockKinds) {
    HostFileStatus inner;
    if (host.status(path + "/" + kind, inner) < 0) continue;
    if (!inner.isDirectory || inner.readOnly) return std::string("its ") + kind + " is not a writable directory";
  }
  return "";
}

}  // namespace

LockRootChoice chooseLockRoots(HostFileSystem& host, const char* named, uid_t user, const std::string& defaultParent) {
  LockRootChoice choice;
  std::vector<std::string> candidates;
  if (named != nullptr) {
    std::string_view rest(named);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view one = rest.substr(0, colon);
      if (!one.empty()) candidates.emplace_back(one);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  } else {
    std::vector<std::string> names;
    if (host.listDirectory(defaultParent, names) == 0) {
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) {
        if (startsWith(name, kDefaultRootPrefix)) candidates.push_back(defaultParent + "/" + name);
      }
    }
  }

  for (const std::string& candidate : candidates) {
    HostFileStatus status;
    const std::string reason = unusableBecause(host, candidate, named != nullptr, status);
    if (!reason.empty()) {
      const std::string line = candidate + " cannot be used as a dosemu2 lock root: " + reason;
      if (named != nullptr) {
        choice.roots.clear();
        choice.error = "ZEPHALON_DOSEMU2_LOCKS: " + line;
        return choice;
      }
      choice.warnings.push_back("warning: " + line + "; its locks are not honoured");
      continue;
    }
    LockRoot root;
    root.path = canonicalHostPath(candidate);
    if (user == 0 && status.owner != 0) root.rights = FileIdentity::ofAccount(status.owner, status.group);
    // One root named twice would have an open wait for its own guard.
    const bool known = std::any_of(choice.roots.begin(), choice.roots.end(),
                                   [&](const LockRoot& other) { return other.path == root.path; });
    if (!known) choice.roots.push_back(root);
  }
  // Every run takes the guards of several roots in the same order, so two
  // runs never wait for each other's.
  std::sort(choice.roots.begin(), choice.roots.end(),
            [](const LockRoot& a, const LockRoot& b) { return a.path < b.path; });
  return choice;
}

}  // namespace zephalon
