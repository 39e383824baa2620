#ifndef ZEPHALON_SHARING_LOCK_ROOTS_H_
#define ZEPHALON_SHARING_LOCK_ROOTS_H_

// Which dosemu2 lock roots a run honours, chosen once before anything is
// opened. dosemu2 keeps its lock directories in /tmp/dosemu2_<uid> (or
// /tmp/dosemu2_<uid>_<suid>, set-uid) of the account that runs it, and any
// account can make names in /tmp, so the default rule trusts only those
// names, and only a real directory that belongs to that uid and that no one
// else may write in. Such a root serves only the files its account may
// read: an account that cannot open a file cannot share it under dosemu2
// either, so its locks are not asked about that file. A default root that
// cannot be used is passed over, and told of only where its account could
// have shared a file that the run opens.
//
// ZEPHALON_DOSEMU2_LOCKS names the roots instead (colon-separated, set but
// empty for none). A named root serves every file; it must belong to root
// or to the running account, be writable by no one else, and lie on a path
// nobody else can change (trusted_directory.h). One that cannot be used
// stops the run before it starts.
//
// Every root is opened once, without following a link, and all work in it
// goes through that descriptor.


#include <cstddef>
#include <string>
#include <vector>

#include "dos/trusted_directory.h"
#include "host/host_file_system.h"

namespace zephalon {

/// The most lock roots a run honours, and the most of one account's (its
/// plain root and one set-uid one): past them, roots are passed over, the
/// first bound with one warning, the second silently.
constexpr std::size_t kMostLockRoots = 32;
constexpr std::size_t kMostLockRootsOfAnAccount = 2;

/// The account a default root belongs to, as far as reading files goes.
struct LockRootAccount {
  uid_t user = 0;
  std::vector<gid_t> groups;
};

/// One lock root a run takes its lock directories in.
struct LockRoot {
  std::string path;            ///< canonical host path, for messages
  SharedDescriptor directory;  ///< the root, opened without following a link
  /// The rights a run works in it with. A run as root works in another
  /// account's root as that account: what it makes there belongs to the
  /// account, so that dosemu2 running as it can still take its locks
  /// beside ours and clear what a killed run left.
  FileIdentity rights;
  /// Named in ZEPHALON_DOSEMU2_LOCKS: it serves every file, and a failure
  /// in it ends the run. A default root serves its account's files and is
  /// passed over when it fails.
  bool named = false;
  LockRootAccount account;

  int fd() const { return directory->fd(); }
};

/// A default root that is not honoured, and why.
struct PassedOverRoot {
  std::string path;
  LockRootAccount account;
  std::string reason;
};

struct LockRootChoice {
  std::vector<LockRoot> roots;  ///< in the order every open takes their guards
  std::vector<PassedOverRoot> passedOver;
  /// What the run tells at once: how many roots the bound passed over.
  std::vector<std::string> warnings;
  /// A named root that cannot be used ("" when all can): the run must not
  /// start.
  std::string error;
};

/// The default rule's directory.
constexpr const char* kDefaultLockRootParent = "/tmp";

/// The roots `named` gives (the variable's value, or null when it is
/// unset), as seen by a process whose effective user is `user`.
LockRootChoice chooseLockRoots(HostFileSystem& host, const char* named, uid_t user,
                               const std::string& defaultParent = kDefaultLockRootParent);

/// True when the permission bits of a file of `info` let `account` read it.
bool accountMayRead(const HostFileInfo& info, const LockRootAccount& account);

/// "<path> cannot be used as a dosemu2 lock root: <reason>".
std::string lockRootProblem(const std::string& path, const std::string& reason);

}  // namespace zephalon

#endif  // ZEPHALON_SHARING_LOCK_ROOTS_H_
