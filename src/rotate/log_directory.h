#ifndef ZEPHALON_ROTATE_LOG_DIRECTORY_H_
#define ZEPHALON_ROTATE_LOG_DIRECTORY_H_

// The directory of the log being rotated, opened once, with no symbolic
// link anywhere on its path: everything the rotation looks at, renames or
// makes is an entry of this very directory, whatever the BBS's account
// renames or links in its place meanwhile (it may write the directory
// that holds it). Entries are opened without following a link and without
// waiting (a FIFO swapped in is opened at once, and told apart by fstat);
// renames never replace an entry; a file is made only where none is. As
// root, all of it is done with the rights of the directory's owner, as
// zephalon works on an area with its owner's rights: a name that account
// plants leads only where it could go itself, and what is made is its own.

#include <cerrno>
#include <optional>
#include <string>

#include "dos/tree_access.h"
#include "host/host_file_system.h"

namespace zephalon {

/// An entry of the log's directory, opened for reading.
struct LogEntry {
  /// 0; -ENOENT when there is none; -ELOOP for a symbolic link; another
  /// -errno when it cannot be opened.
  int error = 0;
  HostFileInfo info;  ///< when error is 0
  std::optional<HostDescriptor> descriptor;

  bool exists() const { return error != -ENOENT; }
  bool isRegular() const { return error == 0 && info.isRegular; }
  HostFileIdentity identity() const;
};

/// A name the rotation gave a file, or why it could not.
struct PlacedName {
  int error = 0;     ///< 0, or -errno
  std::string name;  ///< the entry's name, when error is 0
};

class LogDirectory {
 public:
  /// Opens `path` (any form: it is made canonical first). With `asOwner`
  /// (a run as root) its entries are worked on with its owner's rights.
  LogDirectory(HostFileSystem& host, const std::string& path, bool asOwner);

  /// 0 once open, else -errno (-ENOENT: there is no such directory).
  int openError() const { return openError_; }
  /// The canonical host path of the directory.
  const std::string& path() const { return path_; }
  /// The host path of one of its entries.
  std::string pathOf(const std::string& name) const { return path_ + (path_ == "/" ? "" : "/") + name; }
  int fd() const { return directory_.fd(); }

  LogEntry entry(const std::string& name);
  /// Renames an entry; never replaces one (-EEXIST). 0 or -errno.
  int moveEntry(const std::string& from, const std::string& to);
  /// Renames `from` to `name`, or to the first of name.1 ... name.99 that
  /// is free.
  PlacedName moveToFreeName(const std::string& from, const std::string& name);
  /// Makes a new file holding `bytes` under `name`, or the first of
  /// name.1 ... name.99 that is free.
  PlacedName writeToFreeName(const std::string& name, const std::string& bytes);

  /// flock(LOCK_EX | LOCK_NB) of the directory: true when taken.
  bool tryLock();
  void unlock();

 private:
  template <typename Work>
  int asOwner(Work work);
  int writeNewFile(const std::string& name, const std::string& bytes);

  HostFileSystem& host_;
  AccountRights rights_;
  OpenedDirectory directory_;
  std::string path_;
  int openError_ = 0;
};

}  // namespace zephalon

#endif  // ZEPHALON_ROTATE_LOG_DIRECTORY_H_
