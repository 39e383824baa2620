#ifndef ZEPHALON_FILES_LOCK_ROOTS_H_
#define ZEPHALON_FILES_LOCK_ROOTS_H_

// Which dosemu2 lock roots a run honours. A DOS BBS under dosemu2 keeps
// its lock directories in /tmp/dosemu2_<uid> of the account that runs it;
// ZEPHALON_DOSEMU2_LOCKS names the roots instead (colon-separated, set but
// empty for none). The roots are chosen once, before anything is opened.

#include <string>
#include <vector>

#include "host/host_file_system.h"

namespace zephalon {

/// One lock root a run takes its lock directories in.
struct LockRoot {
  std::string path;  ///< canonical host path
  /// The rights a run works in it with. A run as root works in another
  /// account's root as that account: what it makes there belongs to the
  /// account, so that dosemu2 running as it can still take its locks
  /// beside ours and clear what a killed run left, and no name the account
  /// swaps for a link can lead the run further than the account may go.
  FileIdentity rights;
};

struct LockRootChoice {
  std::vector<LockRoot> roots;  ///< in the order every open takes their guards
  /// A root found by the default rule that cannot be used: one line each.
  std::vector<std::string> warnings;
  /// A named root that cannot be used ("" when all can): the run must not
  /// start.
  std::string error;
};

/// The default rule's directory: every dosemu2_* entry in it is a root.
constexpr const char* kDefaultLockRootParent = "/tmp";

/// The roots `named` gives (the variable's value, or null when it is
/// unset), as seen by a process whose effective user is `user`. A root the
/// default rule finds must be a directory itself, not a link to one: any
/// account may make entries in /tmp.
LockRootChoice chooseLockRoots(HostFileSystem& host, const char* named, uid_t user,
                               const std::string& defaultParent = kDefaultLockRootParent);

}  // namespace zephalon

#endif  // ZEPHALON_FILES_LOCK_ROOTS_H_
