/*
 * Builds the list of lock roots a run works with, either from a colon-separated setting or, when
 * there is none, from the names found in a parent directory. Both ways open a candidate first,
 * inspect the open descriptor, and hand that same descriptor on in the result. The functions that
 * open a root return a reason, and an empty one means the root is usable. What a reason leads to
 * depends on the caller: a named root's ends the choice with an error and no roots, a default
 * root's is recorded and the next name is tried. The finished list is sorted by path.
 */
#include "sharing/lock_roots.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <string_view>

#include "base/text.h"

namespace zephalon {
namespace {

constexpr std::string_view kDefaultRootPrefix = "dosemu2_";

// A number as dosemu2 prints one: decimal digits, no leading zero.
std::optional<std::uint32_t> idText(std::string_view text) {
  // At most ten digits are let through, so the sum below stays far inside 64 bits and the range
  // needs checking just once, after the loop. Refusing a leading zero gives each number a single
  // spelling: "0" passes, "007" does not.
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // The largest 32-bit value is refused too, because as a uid_t it is -1, which system calls take
  // to mean no user.
  if (value > UINT32_MAX - 1) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// dosemu2's own name of a root: dosemu2_<uid>, or dosemu2_<uid>_<suid>.
struct DefaultName {
  std::string name;
  uid_t user;
  std::int64_t setUser;  // -1 for the plain root
};

std::optional<DefaultName> defaultNameOf(const std::string& name) {
  if (!startsWith(name, kDefaultRootPrefix)) return std::nullopt;
  const std::string_view rest = std::string_view(name).substr(kDefaultRootPrefix.size());
  const std::size_t underscore = rest.find('_');
  // Without an underscore, find gives npos and substr takes the whole rest. "dosemu2_1000" gives
  // user 1000 and -1, "dosemu2_1000_0" gives 1000 and 0, and "dosemu2_1000_" is refused because
  // its second number is empty.
  const std::optional<std::uint32_t> user = idText(rest.substr(0, underscore));
  if (!user) return std::nullopt;
  if (underscore == std::string_view::npos) return DefaultName{name, *user, -1};
  const std::optional<std::uint32_t> setUser = idText(rest.substr(underscore + 1));
  if (!setUser) return std::nullopt;
  return DefaultName{name, *user, *setUser};
}

// dosemu2's names in the default directory, at most a few an account, in
// the order of their accounts.
std::vector<DefaultName> defaultNamesIn(HostFileSystem& host, int parent) {
  std::vector<std::string> names;
  std::vector<DefaultName> found;
  if (host.listOpenDirectory(parent, names) < 0) return found;
  for (const std::string& name : names) {
    if (std::optional<DefaultName> parsed = defaultNameOf(name)) found.push_back(*parsed);
  }
  // The names are sorted as numbers, with -1 putting an account's plain root first, so the bound
  // below keeps the same names whatever order the directory lists them in. With -1, 0 and 5 for
  // one account, 5 is dropped. Names count here before they are opened, so one that later proves
  // unusable still takes a place.
  std::sort(found.begin(), found.end(), [](const DefaultName& a, const DefaultName& b) {
    return a.user != b.user ? a.user < b.user : a.setUser < b.setUser;
  });
  std::vector<DefaultName> kept;
  std::map<uid_t, std::size_t> ofAccount;
  for (DefaultName& name : found) {
    if (++ofAccount[name.user] <= kMostLockRootsOfAnAccount) kept.push_back(std::move(name));
  }
  return kept;
}

LockRootAccount accountOf(HostFileSystem& host, uid_t user, gid_t group) {
  LockRootAccount account{user, {group}};
  // On failure the list is set again to the one known group, so nothing the failed call put in it
  // is used.
  if (host.groupsOf(user, group, account.groups) < 0) account.groups = {group};
  return account;
}

std::string joined(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// Opens the default root `name` below `parent`: why it cannot be used, or
// "" with `root` filled in.
std::string openDefaultRoot(HostFileSystem& host, int parent, const std::string& parentPath,
                            const DefaultName& name, uid_t runner, LockRoot& root) {
  const int fd = host.openInDirectory(parent, name.name, HostOpenMode::Directory);
  // The open fails this way for a link as well as for a plain file; reading the name as a link
  // tells the two apart for the message.
  if (fd == -ENOTDIR || fd == -ELOOP) {
    std::string target;
    const int read = host.readLink(parent, name.name, target);
    if (read == -ENOMEM) throw std::bad_alloc();
    return read == 0 ? "it is a symbolic link" : "it is not a directory";
  }
  if (fd < 0) return std::string("it cannot be opened: ") + std::strerror(-fd);
  // The descriptor is stored before the checks, so it is closed on every early return once `root`
  // goes, and the caller can still describe a root that was refused. The checks use it rather than
  // the name, which could meanwhile lead elsewhere.
  root.directory = std::make_shared<const HostDescriptor>(host, fd);
  HostFileInfo info;
  if (host.describe(fd, info) < 0) return "it cannot be read";
  if (!info.isDirectory) return "it is not a directory";
  if (info.owner != name.user) {
    return "it belongs to user " + std::to_string(info.owner) + ", not to user " + std::to_string(name.user);
  }
  // Write permission for group or others is enough to refuse: 0755 passes, 0775 leaves 020 and
  // fails.
  if ((info.permissions & 022) != 0) return "it may be written by others than its owner";
  // Only root can work in it as its account does.
  if (runner != 0 && runner != info.owner) return "only root or its own account may make locks in it";
  root.path = joined(parentPath, name.name);
  root.account = accountOf(host, name.user, info.group);
  if (runner == 0 && info.owner != 0) root.rights = FileIdentity::ofAccount(info.owner, info.group);
  return "";
}

void chooseDefaultRoots(HostFileSystem& host, uid_t runner, const std::string& parentPath, LockRootChoice& choice) {
  // Nothing in a directory others could swap is trusted.
  const TrustedDirectory parent = openTrustedDirectory(host, parentPath, runner);
  if (!parent.problem.empty() || !parent.missing.empty()) return;
  std::size_t beyondTheBound = 0;
  for (const DefaultName& name : defaultNamesIn(host, parent.fd())) {
    LockRoot root;
    std::string reason = openDefaultRoot(host, parent.fd(), parentPath, name, runner, root);
    // The bound counts usable roots alone. Past it, an unusable name is still recorded with its
    // reason.
    if (reason.empty() && choice.roots.size() >= kMostLockRoots) {
      ++beyondTheBound;
      continue;
    }
    if (reason.empty()) {
      choice.roots.push_back(std::move(root));
      continue;
    }
    HostFileInfo info;
    gid_t group = 0;
    if (root.directory && host.describe(root.fd(), info) == 0) group = info.group;
    choice.passedOver.push_back(
        PassedOverRoot{joined(parentPath, name.name), accountOf(host, name.user, group), std::move(reason)});
  }
  if (beyondTheBound > 0) {
    choice.warnings.push_back("warning: " + std::to_string(beyondTheBound) + " more dosemu2 lock roots in " +
                              parentPath + " are passed over: no more than " + std::to_string(kMostLockRoots) +
                              " are honoured");
  }
}

// The named root `path`: why it cannot be used, or "" with `root` filled in.
std::string openNamedRoot(HostFileSystem& host, const std::string& path, uid_t runner, LockRoot& root) {
  TrustedDirectory trusted = openTrustedDirectory(host, path, runner);
  if (!trusted.problem.empty()) return trusted.problem;
  if (!trusted.missing.empty()) return "it does not exist";
  HostFileInfo info;
  if (host.describe(trusted.fd(), info) < 0) return "it cannot be read";
  if ((info.permissions & 022) != 0) return "it may be written by others than its owner";
  // From here the root owns the descriptor, so it is reached through `root`, no longer through
  // `trusted`.
  root.directory = std::move(trusted.directory);
  // The path is asked of the open descriptor, so that two spellings of one directory compare equal
  // in the caller's search for duplicates.
  if (host.locationOf(root.fd(), root.path) < 0) root.path = canonicalHostPath(path);
  root.named = true;
  return "";
}

void chooseNamedRoots(HostFileSystem& host, std::string_view named, uid_t runner, LockRootChoice& choice) {
  while (!named.empty()) {
    const std::size_t colon = named.find(':');
    const std::string one(named.substr(0, colon));
    named = colon == std::string_view::npos ? std::string_view() : named.substr(colon + 1);
    // Empty parts are skipped: "/a::/b" gives two roots, and an empty setting gives none.
    if (one.empty()) continue;
    LockRoot root;
    const std::string reason = openNamedRoot(host, one, runner, root);
    if (!reason.empty()) {
      choice.roots.clear();
      choice.error = "ZEPHALON_DOSEMU2_LOCKS: " + lockRootProblem(one, reason);
      return;
    }
    // One root named twice would have an open wait for its own guard.
    const bool known = std::any_of(choice.roots.begin(), choice.roots.end(),
                                   [&](const LockRoot& other) { return other.path == root.path; });
    if (!known) choice.roots.push_back(std::move(root));
  }
  // Checked after duplicates are dropped, so 33 entries with one repeated still pass.
  if (choice.roots.size() > kMostLockRoots) {
    choice.roots.clear();
    choice.error = "ZEPHALON_DOSEMU2_LOCKS names more than " + std::to_string(kMostLockRoots) + " lock roots";
  }
}

}  // namespace

std::string lockRootProblem(const std::string& path, const std::string& reason) {
  return path + " cannot be used as a dosemu2 lock root: " + reason;
}

bool accountMayRead(const HostFileInfo& info, const LockRootAccount& account) {
  if (account.user == 0) return true;
  // Exactly one class of bits decides, as in the kernel's own check: owner, else group, else
  // others. An owner is refused a file of mode 0044, and a group member one of mode 0604, although
  // others may read both.
  if (info.owner == account.user) return (info.permissions & 0400) != 0;
  const bool member = std::find(account.groups.begin(), account.groups.end(), info.group) != account.groups.end();
  return (info.permissions & (member ? 040 : 04)) != 0;
}

LockRootChoice chooseLockRoots(HostFileSystem& host, const char* named, uid_t user, const std::string& defaultParent) {
  LockRootChoice choice;
  if (named != nullptr) {
    chooseNamedRoots(host, named, user, choice);
  } else {
    chooseDefaultRoots(host, user, defaultParent, choice);
  }
  // Every run takes the guards of several roots in the same order, so two
  // runs never wait for each other's.
  std::sort(choice.roots.begin(), choice.roots.end(),
            [](const LockRoot& a, const LockRoot& b) { return a.path < b.path; });
  return choice;
}

}  // namespace zephalon
