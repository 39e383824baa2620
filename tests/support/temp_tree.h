#ifndef ZEPHALON_TESTS_SUPPORT_TEMP_TREE_H_
#define ZEPHALON_TESTS_SUPPORT_TEMP_TREE_H_

// A real directory tree in the tests' scratch directory for one test, mapped as drive C:, with
// helpers to write and read files byte for byte.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "dos/dos_file_system.h"
#include "dos/dos_names.h"
#include "sharing/lock_roots.h"
#include "files/text_files.h"
#include "host/host_file_system.h"
#include "run/run_services.h"
#include "support/captured_console.h"
#include "support/fake_host_file_system.h"

namespace zephalon::testing {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  /// Host path of the tree's root (drive C:).
  const std::string& root() const { return root_; }
  /// Host path of a path relative to the root ("FILES/UTIL/FILES.BBS").
  std::string path(const std::string& relative) const;
  /// Writes a file, creating its directories.
  void write(const std::string& relative, const std::string& bytes) const;
  void makeDirectory(const std::string& relative) const;
  /// A directory in memory (on /dev/shm, linked from the tree) where there
  /// is one, else an ordinary one: for the lock roots of tests that make and
  /// remove many lock directories.
  void makeMemoryDirectory(const std::string& relative);
  /// The file's bytes; "<missing>" when it does not exist.
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  /// Sets user.DOSATTRIB (e.g. 0x02 hidden); false where xattrs are not supported.
  bool setDosAttributes(const std::string& relative, unsigned attributes) const;

  /// The journal directory of runs on this tree, beside it.
  std::string journal() const { return root_ + ".journal"; }
  /// Every path below `relative` (a directory), relative to it, sorted;
  /// directories end in '/'.
  std::vector<std::string> listing(const std::string& relative) const;

  /// "C=<root>", for ZEPHALON_DRIVES.
  std::string driveMapText() const { return "C=" + root_; }
  DriveMap drives() const;

 private:
  std::string root_;
  std::string memory_;  // on /dev/shm, removed with the tree
};

/// Every entry below `root`, as lstat sees it (mode, owner, inode, size,
/// modification time), with the bytes of its regular files: what
/// "untouched" compares.
std::map<std::string, std::string> stateOf(const std::string& root);

/// The lock roots a run takes for ZEPHALON_DOSEMU2_LOCKS=`named`.
LockRootChoice lockRootsNamed(const std::string& named);
/// The lock roots a run takes with the variable unset, were `parent` /tmp.
LockRootChoice lockRootsFoundIn(const std::string& parent);

/// A console, DOS file system and text files on a temp tree, for running
/// phases in-process. The host calls pass a fault wrapper that injects
/// nothing unless asked, and counts the descriptors left open.
struct ServicesOnTree {
  explicit ServicesOnTree(const TempTree& tree, FileServiceFlavour flavour = kDosFileServices,
                          const std::string& workingDirectory = "", LockRootChoice lockRoots = {});
  RealHostFileSystem real;
  FaultInjectingFileSystem host{real};
  CapturedConsole captured;
  DosFileSystem dos;
  TextFiles files;
  RunServices services;
};

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_TEMP_TREE_H_
