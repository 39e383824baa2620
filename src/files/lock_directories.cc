#include "files/lock_directories.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string_view>

#include "base/run_error.h"
#include "base/text.h"
#include "files/host_errors.h"
#include "files/lock_wait.h"
#include "host/process.h"

namespace zephalon {
namespace {

constexpr const char* kSharedKind = "dosemu2_sh";
constexpr const char* kGuardKind = "dosemu2_ex";
constexpr std::string_view kHolderPrefix = "LCK..";
constexpr mode_t kLockDirectoryMode = 0770;
constexpr mode_t kKindDirectoryMode = 0775;
// A directory of a kind can be removed by a releaser between our making
// it and our moving the lock into it; that race is lost only so often.
constexpr int kMostRetries = 1000;

const char* suffixOf(Marker marker) {
  switch (marker) {
    case Marker::Compat:
      return "compat";
    case Marker::Noncompat:
      return "noncompat";
    case Marker::DenyRead:
      return "denyR";
    case Marker::DenyWrite:
      return "denyW";
    case Marker::Read:
      return "R";
    case Marker::Write:
      return "W";
  }
  return "";
}

void raiseLockError(int result) { raiseRunError(markerErrorCode(-result)); }

std::string baseNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
  if (this == &other) return *this;
  giveBack();
  host_ = other.host_;
  rights_ = other.rights_;
  identity_ = other.identity_;
  kindDirectory_ = std::move(other.kindDirectory_);
  directory_ = std::move(other.directory_);
  holder_ = std::move(other.holder_);
  holderFd_ = other.holderFd_;
  directoryFd_ = other.directoryFd_;
  other.host_ = nullptr;
  other.holderFd_ = other.directoryFd_ = -1;
  return *this;
}

void HeldLock::giveBack() {
  if (host_ == nullptr) return;
  {
    // Without the root's rights nothing is removed: what stays is a stale
    // lock, which the next taker clears.
    const ActingAs acting(*rights_, identity_, std::nothrow);
    // Our holder file goes first: the directory can only be removed once
    // no holder file is left in it, and it fails harmlessly while others
    // are.
    if (acting.taken() && !holder_.empty()) host_->removeFile(holder_);
    if (holderFd_ >= 0) host_->close(holderFd_);
    if (acting.taken() && !directory_.empty()) host_->removeDirectory(directory_);
    if (directoryFd_ >= 0) host_->close(directoryFd_);
    if (acting.taken() && !kindDirectory_.empty()) host_->removeDirectory(kindDirectory_);
  }
  host_ = nullptr;
  holderFd_ = directoryFd_ = -1;
  kindDirectory_.clear();
  directory_.clear();
  holder_.clear();
}

LockDirectories::LockDirectories(HostFileSystem& host, AccountRights& rights, std::vector<LockRoot> roots)
    : host_(host),
      rights_(rights),
      roots_(std::move(roots)),
      holderPrefix_(std::string(kHolderPrefix) + std::to_string(currentProcessId()) + "_") {}

std::string LockDirectories::lockNameOf(const std::string& canonicalPath) {
  std::string name = canonicalPath;
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

std::string LockDirectories::markerNameOf(const std::string& lockName, Marker marker) {
  return lockName + "." + suffixOf(marker);
}

bool LockDirectories::tryTake(int root, const char* kind, const std::string& name, WholeFileLock lock,
                              HeldLock& out) {
  const LockRoot& lockRoot = roots_[static_cast<std::size_t>(root)];
  // The root may belong to another account, which can swap any name in it
  // for a link: a run as root works in it as that account, and changes the
  // mode of what it made through a descriptor opened without following one.
  const ActingAs acting(rights_, lockRoot.rights);
  // Every name the attempt needs is made before anything exists on the
  // disk, and moved into place by swaps: memory that runs out half way
  // must not leave a directory or a holder file behind.
  const std::string random = "XXXXXX";
  std::string temporary = lockRoot.path + "/" + name + "." + random;
  std::string holder = temporary + "/" + holderPrefix_ + random;
  std::string kindDirectory = lockRoot.path + "/" + kind;
  const std::string directory = kindDirectory + "/" + name;
  std::string inPlace = directory;
  std::string holderName = holderPrefix_ + random;
  std::string joined = directory + "/" + holderName;
  // Whatever exists of the lock so far is given back if this attempt
  // fails or raises.
  HeldLock attempt;
  attempt.host_ = &host_;
  attempt.rights_ = &rights_;
  attempt.identity_ = lockRoot.rights;

  int result = host_.makeTemporaryDirectory(temporary);
  if (result < 0) raiseLockError(result);
  attempt.directory_.swap(temporary);
  const std::string& made = attempt.directory_;
  std::copy(made.end() - 6, made.end(), holder.begin() + static_cast<std::ptrdiff_t>(made.size()) - 6);
  {
    const HostDescriptor directoryMade(host_, host_.open(made, HostOpenMode::DirectoryNoFollow));
    if (directoryMade.fd() < 0) raiseLockError(directoryMade.fd());
    result = host_.changeMode(directoryMade.fd(), kLockDirectoryMode);
    if (result < 0) raiseLockError(result);
  }

  const int holderFd = host_.makeTemporaryFile(holder);
  if (holderFd < 0) raiseLockError(holderFd);
  attempt.holderFd_ = holderFd;
  attempt.holder_.swap(holder);
  std::copy(attempt.holder_.end() - 6, attempt.holder_.end(), holderName.end() - 6);
  std::copy(attempt.holder_.end() - 6, attempt.holder_.end(), joined.end() - 6);
  result = host_.tryLockFile(holderFd, WholeFileLock::Exclusive);
  if (result < 0) raiseLockError(result);

  bool joinedOthers = false;
  for (int tries = 0;; ++tries) {
    if (tries == kMostRetries) raiseRunError(kPermissionDenied);
    const std::string& kinds = attempt.kindDirectory_.empty() ? kindDirectory : attempt.kindDirectory_;
    result = host_.makeDirectory(kinds, kKindDirectoryMode);
    if (result < 0 && result != -EEXIST) raiseLockError(result);
    if (attempt.kindDirectory_.empty()) attempt.kindDirectory_.swap(kindDirectory);

    result = host_.renameEntry(attempt.directory_, directory);
    if (result == 0) {
      attempt.directory_.swap(inPlace);
      attempt.holder_.swap(joined);
      break;
    }
    if (result == -EEXIST || result == -ENOTEMPTY) {
      // Someone holds the lock already: join them with our holder file.
      result = host_.renameEntry(attempt.holder_, joined);
      if (result == 0) {
        attempt.holder_.swap(joined);
        host_.removeDirectory(attempt.directory_);
        attempt.directory_.swap(inPlace);
        joinedOthers = true;
        break;
      }
    }
    if (result != -ENOENT) raiseLockError(result);
  }

  // Holders of processes that died keep no flock on their files. A lock
  // we moved into place whole holds only our own.
  std::vector<std::string> names;
  if (joinedOthers && host_.listDirectory(directory, names) == 0) {
    for (const std::string& entry : names) {
      if (!startsWith(entry, kHolderPrefix) || entry == holderName) continue;
      const std::string path = directory + "/" + entry;
      const int fd = host_.open(path, HostOpenMode::Read);
      if (fd < 0) continue;
      if (host_.tryLockFile(fd, WholeFileLock::Shared) == 0) host_.removeFile(path);
      host_.close(fd);
    }
  }

  const int directoryFd = host_.open(directory, HostOpenMode::Directory);
  if (directoryFd < 0) raiseLockError(directoryFd);
  attempt.directoryFd_ = directoryFd;
  result = host_.tryLockFile(directoryFd, lock);
  if (result == -EWOULDBLOCK) return false;
  if (result < 0) raiseLockError(result);
  out = std::move(attempt);
  return true;
}

LockDirectories::Guards::Guards(LockDirectories& locks, const std::string& lockName) {
  if (locks.empty()) return;
  held_.reserve(locks.roots_.size());
  for (int root = 0; root < locks.rootCount(); ++root) {
    held_.emplace_back();
    waitForLock([&] { return locks.tryTake(root, kGuardKind, lockName, WholeFileLock::Exclusive, held_.back()); });
  }
}

bool LockDirectories::othersHold(const OwnLock& own) {
  const ActingAs acting(rights_, roots_[static_cast<std::size_t>(own.root)].rights);
  std::vector<std::string> names;
  const int listed = host_.listDirectory(own.lock.directory_, names);
  if (listed < 0) raiseLockError(listed);
  const std::string ours = baseNameOf(own.lock.holder_);
  for (const std::string& entry : names) {
    if (!startsWith(entry, kHolderPrefix) || entry == ours) continue;
    const int fd = host_.open(own.lock.directory_ + "/" + entry, HostOpenMode::Read);
    if (fd == -ENOENT) continue;  // its holder just let go
    // A holder file we may not open could be live: it counts as held.
    if (fd < 0) return true;
    const int free = host_.tryLockFile(fd, WholeFileLock::Shared);
    host_.close(fd);
    if (free != 0) return true;
  }
  return false;
}

bool LockDirectories::heldByOthers(int root, const std::string& name) {
  for (const OwnLock& own : own_) {
    if (own.claims > 0 && own.root == root && own.name == name) return othersHold(own);
  }
  // A held lock always has its directory, and while we hold the file's
  // guard nobody else takes one of its markers: a name without a
  // directory is free, and most are.
  const std::string directory = roots_[static_cast<std::size_t>(root)].path + "/" + kSharedKind + "/" + name;
  const ActingAs acting(rights_, roots_[static_cast<std::size_t>(root)].rights);
  const int fd = host_.open(directory, HostOpenMode::Directory);
  if (fd == -ENOENT) return false;
  if (fd < 0) raiseLockError(fd);
  host_.close(fd);
  HeldLock probe;
  return !tryTake(root, kSharedKind, name, WholeFileLock::Exclusive, probe);
}

int LockDirectories::claim(int root, const std::string& name) {
  std::size_t slot = own_.size();
  for (std::size_t i = 0; i < own_.size(); ++i) {
    OwnLock& own = own_[i];
    if (own.claims > 0 && own.root == root && own.name == name) {
      ++own.claims;
      return static_cast<int>(i);
    }
    if (own.claims == 0) slot = i;
  }
  HeldLock lock;
  // Only a prober holds a marker exclusively, and only under the guard we
  // hold: a shared claim that would have to wait is refused.
  if (!tryTake(root, kSharedKind, name, WholeFileLock::Shared, lock)) raiseRunError(kPermissionDenied);
  try {
    if (slot == own_.size()) own_.emplace_back();
    own_[slot].name = name;
  } catch (const std::bad_alloc&) {
    raiseRunError(kOutOfMemory);
  }
  OwnLock& own = own_[slot];
  own.root = root;
  own.lock = std::move(lock);
  own.claims = 1;
  return static_cast<int>(slot);
}

void LockDirectories::release(int claim) {
  OwnLock& own = own_[static_cast<std::size_t>(claim)];
  if (--own.claims == 0) own.lock.giveBack();
}

}  // namespace zephalon
