#ifndef ZEPHALON_DOS_TRUSTED_DIRECTORY_H_
#define ZEPHALON_DOS_TRUSTED_DIRECTORY_H_

// A directory that a run keeps files of its own in (its journal, a lock
// root the sysop named), reached so that no other account can swap it, or
// anything on its way, under the run. Every directory from "/" down to it
// must belong to root or to the running account and be writable by no one
// else; a directory of root's that everyone may write in but that is
// sticky (/tmp) may be on the way, since nobody can rename what others own
// there. A symbolic link on the way is followed only where it lies in a
// directory nobody else may write, so nobody else can have made it. The
// directory is then opened once, without following a link, and used only
// through that descriptor.
//
// The directory need not exist yet: what is missing of it is made later,
// for the running account alone, beneath the deepest directory that was
// checked.


#include <memory>
#include <string>
#include <vector>

#include "host/host_file_system.h"

namespace zephalon {

/// An open descriptor shared by those who keep a trusted directory, closed
/// with the last of them.
using SharedDescriptor = std::shared_ptr<const HostDescriptor>;

struct TrustedDirectory {
  /// The directory itself, or, while `missing` is not empty, the deepest
  /// of its parents that exists.
  SharedDescriptor directory;
  /// The components still to be made below it, in order.
  std::vector<std::string> missing;
  /// Why the path cannot be trusted, or empty; `error`, the host's errno
  /// when a call failed rather than a check.
  std::string problem;
  int error = 0;

  int fd() const { return directory ? directory->fd() : -1; }
};

/// Checks `path` (absolute) from "/" for the account `user`, as above, and
/// opens it (or its deepest existing parent). `problem` tells what is
/// wrong: a directory of another account, one others may write in, a link
/// where others could have made it, something that is no directory. The
/// directory itself is checked as its parents are; what more it must be is
/// its caller's rule.
TrustedDirectory openTrustedDirectory(HostFileSystem& host, const std::string& path, uid_t user);

/// Makes what is missing of a trusted directory, each component mode 0700,
/// and makes each new entry durable in its parent (fsync of the parent)
/// before the next relies on it; one that someone else made meanwhile must
/// pass the checks as one found would (-EACCES). 0 or -errno; on success
/// `missing` is empty and `directory` the directory itself.
int makeTrustedDirectory(HostFileSystem& host, TrustedDirectory& trusted, uid_t user);

/// True when a directory of `info` may be on the way to a trusted one for
/// `user`: root's or the account's, writable by no one else unless it is
/// root's and sticky.
bool mayLeadToTrusted(const HostFileInfo& info, uid_t user);

}  // namespace zephalon

#endif  // ZEPHALON_DOS_TRUSTED_DIRECTORY_H_
