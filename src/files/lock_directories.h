#ifndef ZEPHALON_FILES_LOCK_DIRECTORIES_H_
#define ZEPHALON_FILES_LOCK_DIRECTORIES_H_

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
// (its owner's, for a run as root), giving back included.

#include <string>
#include <vector>

#include "files/lock_roots.h"
#include "files/sharing_rules.h"
#include "files/tree_access.h"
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
  FileIdentity identity_;  // the rights it was taken with
  std::string kindDirectory_;  // ROOT/KIND once made
  std::string directory_;      // the temporary directory, then ROOT/KIND/NAME
  std::string holder_;         // our holder file, where it is now
  int holderFd_ = -1;
  int directoryFd_ = -1;
};

class LockDirectories {
 public:
  LockDirectories(HostFileSystem& host, AccountRights& rights, std::vector<LockRoot> roots);
  LockDirectories(const LockDirectories&) = delete;
  LockDirectories& operator=(const LockDirectories&) = delete;

  bool empty() const { return roots_.empty(); }
  int rootCount() const { return static_cast<int>(roots_.size()); }

  /// The lock name of a file: its canonical host path with every '/'
  /// turned into '\'.
  static std::string lockNameOf(const std::string& canonicalPath);
  /// The name of one of a file's markers: "NAME.denyW".
  static std::string markerNameOf(const std::string& lockName, Marker marker);

  /// The guards of one file in every root (an exclusive lock of its name
  /// in dosemu2_ex), taken in the roots' order, each waited for within the
  /// bound, and held until destroyed.
  class Guards {
   public:
    Guards(LockDirectories& locks, const std::string& lockName);
    Guards(const Guards&) = delete;
    Guards& operator=(const Guards&) = delete;

   private:
    std::vector<HeldLock> held_;
  };

  /// True when someone else holds `name` in the root's dosemu2_sh.
  bool heldByOthers(int root, const std::string& name);
  /// Claims `name` in the root's dosemu2_sh as a shared lock; the number
  /// returned gives it back.
  int claim(int root, const std::string& name);
  /// Gives back a claim. Never raises.
  void release(int claim);

 private:
  struct OwnLock {
    int root = -1;
    std::string name;
    HeldLock lock;
    int claims = 0;  // 0: a free slot
  };

  /// Tries to take `name` in the root's `kind` without waiting: false (and
  /// nothing left behind) when another holder's lock conflicts.
  bool tryTake(int root, const char* kind, const std::string& name, WholeFileLock lock, HeldLock& out);
  /// True when a holder file of `lock` other than ours is held by a live
  /// process.
  bool othersHold(const OwnLock& own);

  HostFileSystem& host_;
  AccountRights& rights_;
  std::vector<LockRoot> roots_;
  std::string holderPrefix_;  // "LCK..<pid>_"
  std::vector<OwnLock> own_;
};

}  // namespace zephalon

#endif  // ZEPHALON_FILES_LOCK_DIRECTORIES_H_
