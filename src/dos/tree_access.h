#ifndef ZEPHALON_DOS_TREE_ACCESS_H_
#define ZEPHALON_DOS_TREE_ACCESS_H_

// How a run reaches host files in a tree that other accounts may write. A
// run as root (from cron) works on an area's files with the rights of the
// account that owns the area's directory, and in a dosemu2 lock root with
// its owner's: a link or a name that such an account swaps in can then
// lead the run only where that account could go itself, and what the run
// makes belongs to it. The log and the journal are the run's own, worked
// on with its own rights.
//
// Rights are taken for one piece of file work at a time (ActingAs) and
// given back at its end, so an error or an interruption never leaves later
// work with another account's rights. The entries of an area are opened
// relative to the very directory whose owner gave the rights, so no
// directory swapped in between can tell the two apart.

#include <new>
#include <string>

#include "host/host_file_system.h"

namespace zephalon {

/// The rights file work runs with now; they change only through ActingAs.
class AccountRights {
 public:
  explicit AccountRights(HostFileSystem& host) : host_(host) {}
  AccountRights(const AccountRights&) = delete;
  AccountRights& operator=(const AccountRights&) = delete;

  const FileIdentity& current() const { return current_; }

 private:
  friend class ActingAs;
  HostFileSystem& host_;
  FileIdentity current_;
};

/// Runs the file work of its lifetime with `identity`'s rights, and gives
/// them back for the rights before when it goes.
class ActingAs {
 public:
  /// Raises kPathFileAccessError when the rights cannot be taken: going on
  /// with the rights before could do what the account may not.
  ActingAs(AccountRights& rights, const FileIdentity& identity);
  /// The same without raising; taken() tells.
  ActingAs(AccountRights& rights, const FileIdentity& identity, std::nothrow_t);
  ~ActingAs();
  ActingAs(const ActingAs&) = delete;
  ActingAs& operator=(const ActingAs&) = delete;

  bool taken() const { return taken_; }

 private:
  AccountRights& rights_;
  FileIdentity previous_;
  bool taken_ = false;
  bool changed_ = false;
  int error_ = 0;
};

/// Why a file just opened must not be used: -EINVAL when it is no regular
/// file (a FIFO or a device swapped in after its name was looked at),
/// -EMLINK when it is to be written and has another hard link (another
/// name, perhaps outside the tree, would see what is written), the
/// describing call's -errno, or 0. `info`, where given, gets what the file
/// is.
int refusalOfOpened(HostFileSystem& host, int fd, bool writing, HostFileInfo* info = nullptr);

/// A directory open for the entries in it, with the rights its entries
/// are worked on with and its canonical host path; closed when it goes.
class OpenedDirectory {
 public:
  explicit OpenedDirectory(HostFileSystem& host) : host_(host) {}
  ~OpenedDirectory();
  OpenedDirectory(const OpenedDirectory&) = delete;
  OpenedDirectory& operator=(const OpenedDirectory&) = delete;

  /// Takes `fd`, the result of opening the directory found at `hostPath`
  /// with openBeneath just now (a descriptor, or -errno, which is passed
  /// on). With `asOwner` its
  /// entries are worked on with the rights of its owner and group (unless
  /// root owns it), else with the run's own. 0 or -errno.
  int take(int fd, bool asOwner, const std::string& hostPath);

  int fd() const { return fd_; }
  const FileIdentity& rights() const { return rights_; }
  /// Where the descriptor leads, every link resolved (the host's answer,
  /// else the path it was found at, resolved).
  const std::string& canonicalPath() const { return canonicalPath_; }

 private:
  HostFileSystem& host_;
  int fd_ = -1;
  FileIdentity rights_;
  std::string canonicalPath_;
};

}  // namespace zephalon

#endif  // ZEPHALON_DOS_TREE_ACCESS_H_
