#ifndef ZEPHALON_SHARING_LOCK_DIRECTORIES_H_
#define ZEPHALON_SHARING_LOCK_DIRECTORIES_H_

// The lock directories of dosemu2 since mid-2023. A lock is the directory
// ROOT/KIND/NAME; each holder puts a file LCK..<pid>_XXXXXX in it and keeps
// flock(LOCK_EX) on that file, and flock (shared or exclusive) on the
// directory itself. The holder files keep the directory from being removed
// while it is held; one whose flock is free belongs to a process that died
// and is removed by the next taker. KIND is dosemu2_ex for the guard of an
// open and dosemu2_sh for the markers ("NAME.denyW") and for "this file is
// open" (NAME itself).
//
// The process's own claims of one name share one lock, and a probe of a
// lock we hold ourselves looks for live holder files other than ours, so
// that our own channels and holds never refuse each other.
//
// Everything in a root is done with the rights the root is worked in with
// (its owner's, for a run as root), giving back included, and relative to
// descriptors: the root's own, opened once, and those of the directories
// made in it, each opened without following a link. The account that owns
// a root can swap any name in it for a link; that link then leads nowhere.
//
// A root found by the default rule that fails as a root that cannot be used
// fails (gone, its rights or a kind's changed, a link in it) is passed over
// for the rest of the run, and told of once; a named one ends the run.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sharing/lock_roots.h"
#include "sharing/sharing_rules.h"
#include "dos/tree_access.h"
#include "host/host_file_system.h"

namespace zephalon {

/// A lock taken in a lock root, given back when it is destroyed.
class HeldLock {
 public:
  HeldLock() = default;
  ~HeldLock() { giveBack(); }
  HeldLock(HeldLock&& other) noexcept { *this = std::move(other); }
  HeldLock& operator=(HeldLock&& other) noexcept;

  bool held() const { return host_ != nullptr; }
  /// Removes our holder file and, when no other holder is left, the lock's
  /// directory and its kind's. Never raises.
  void giveBack();

 private:
  friend class LockDirectories;
  HostFileSystem* host_ = nullptr;
  AccountRights* rights_ = nullptr;
  FileIdentity identity_;       // the rights it was taken with
  int rootFd_ = -1;             // the root's own, not ours to close
  std::string kindName_;        // dosemu2_sh or dosemu2_ex, once made
  // ROOT/KIND, shared by our locks of that kind in the root: while one of
  // them is in it, nobody can remove it.
  std::shared_ptr<HostDescriptor> kind_;
  int kindFd() const { return kind_ ? kind_->fd() : -1; }
  int placeFd_ = -1;            // where our directory is: the root, then ROOT/KIND
  std::string directoryName_;   // its name there: NAME.XXXXXX, then NAME
  int directoryFd_ = -1;        // our directory, then the lock's
  std::string holderName_;      // our holder file in it
  int holderFd_ = -1;
};

class LockDirectories {
 public:
  LockDirectories(HostFileSystem& host, AccountRights& rights, LockRootChoice choice);
  LockDirectories(const LockDirectories&) = delete;
  LockDirectories& operator=(const LockDirectories&) = delete;

  /// True when no root is honoured or to be told of: the lock directories
  /// then cost nothing.
  bool empty() const { return roots_.empty() && passedOver_.empty(); }

  /// The lock name of a file: its canonical host path with every '/'
  /// turned into '\'.
  static std::string lockNameOf(const std::string& canonicalPath);
  /// The name of one of a file's markers: "NAME.denyW".
  static std::string markerNameOf(const std::string& lockName, Marker marker);

  /// The roots that serve the file of `file`, in the order their guards
  /// are taken: every named root, and each default root whose account may
  /// read the file. Tells of a passed-over root the first time its account
  /// may read a file the run opens.
  std::vector<int> rootsFor(const HostFileInfo& file);
  /// False once a root is passed over.
  bool serves(int root) const { return !roots_[static_cast<std::size_t>(root)].passedOver; }

  /// The guards of one file in `roots` (an exclusive lock of its name in
  /// dosemu2_ex), taken in their order, each waited for within the bound,
  /// and held until destroyed.
  class Guards {
   public:
    Guards(LockDirectories& locks, const std::string& lockName, const std::vector<int>& roots);
    Guards(const Guards&) = delete;
    Guards& operator=(const Guards&) = delete;

   private:
    std::vector<HeldLock> held_;
  };

  /// True when someone else holds one of the file's `markers` in the
  /// root's dosemu2_sh; false for a root passed over. Only under the
  /// file's guard.
  bool heldByOthers(int root, const std::string& lockName, MarkerSet markers);
  /// Claims `name` in the root's dosemu2_sh as a shared lock; the number
  /// returned gives it back, -1 when the root is passed over.
  int claim(int root, const std::string& name);
  /// Gives back a claim. Never raises.
  void release(int claim);

 private:
  struct Root {
    LockRoot root;
    bool passedOver = false;
    // ROOT/dosemu2_sh and ROOT/dosemu2_ex while a lock of ours is in it.
    std::weak_ptr<HostDescriptor> sharedKind;
    std::weak_ptr<HostDescriptor> guardKind;
  };
  struct PassedOver {
    PassedOverRoot root;
    bool told = false;
  };
  struct OwnLock {
    int root = -1;
    std::string name;
    HeldLock lock;
    int claims = 0;  // 0: a free slot
  };

  /// Tries to take `name` in the root's `kind` without waiting: 1 when it
  /// is taken, 0 when another holder's lock conflicts (nothing is left
  /// behind), -errno when it cannot be made.
  int tryTake(int root, const char* kind, const std::string& name, WholeFileLock lock, HeldLock& out);
  /// Takes the steps of a lock up to its directory in place.
  int makeInPlace(Root& root, const char* kind, const std::string& name, HeldLock& attempt);
  /// The attempt's own directory, named `temporary` in the root, with its
  /// holder file (named `holder`) in it, locked; 0 or -errno.
  int makeOwnDirectory(const LockRoot& root, std::string& temporary, std::string& holder, HeldLock& attempt);
  /// Renames the attempt's directory to `name` in the kind's directory, or
  /// joins the holders of one there; 0 or -errno (-EBUSY after the retries).
  int moveIntoPlace(Root& root, const char* kind, std::string& name, HeldLock& attempt);
  /// Gives the attempt ROOT/KIND: the one our locks of that kind in the
  /// root are in, else the kind's directory made where missing and opened;
  /// 0 or -errno.
  int openKind(Root& root, const char* kind, HeldLock& attempt);
  /// The root's descriptor of `kind` while a lock of ours is in it.
  static std::weak_ptr<HostDescriptor>& ourKind(Root& root, const char* kind);
  /// Moves the attempt's holder file into the lock directory `name` that
  /// another process made; 0 or -errno (-ENOENT when it went meanwhile).
  int joinHolders(const LockRoot& root, std::string& name, HeldLock& attempt);
  /// Removes the holder files in the lock's directory that no live process
  /// keeps.
  void removeStaleHolders(const HeldLock& lock);
  /// True when someone else holds `name`; `kind` is dosemu2_sh once
  /// looked at.
  bool markerHeldByOthers(int root, const std::string& name, std::optional<HostDescriptor>& kind);
  /// True when a holder file of `lock` other than ours is held by a live
  /// process; -errno when the lock's directory cannot be read.
  int othersHold(const OwnLock& own);
  /// What a failure in a root makes of it: a default root that cannot be
  /// used is passed over (and false returned); any other failure raises.
  bool passOver(int root, int error);
  void tell(PassedOver& passed);

  HostFileSystem& host_;
  AccountRights& rights_;
  std::vector<Root> roots_;
  std::vector<PassedOver> passedOver_;
  std::string holderPrefix_;  // "LCK..<pid>_"
  std::vector<OwnLock> own_;
};

}  // namespace zephalon

#endif  // ZEPHALON_SHARING_LOCK_DIRECTORIES_H_
