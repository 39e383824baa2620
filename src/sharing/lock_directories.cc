#include "sharing/lock_directories.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "base/run_error.h"
#include "base/text.h"
#include "dos/diagnostics.h"
#include "dos/host_errors.h"
#include "sharing/lock_wait.h"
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

// A failure that tells a root cannot be used: it is gone, its rights or
// those of a directory in it changed, or a name in it is no directory (a
// link, most likely).
bool meansUnusable(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case EACCES:
    case EPERM:
    case EROFS:
      return true;
    default:
      return false;
  }
}

// What a failure that passes a root over tells of it.
std::string unusableBecause(int error) {
  switch (error) {
    case ENOENT:
      return "it went away during the run";
    case ENOTDIR:
    case ELOOP:
      return "a name in it that should be a directory is not (a symbolic link?)";
    case EROFS:
      return "it is on a read-only file system";
    default:
      return "its account may not make locks in it";
  }
}

void closeIfOpen(HostFileSystem& host, int& fd) {
  if (fd >= 0) host.close(fd);
  fd = -1;
}

}  // namespace

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
  if (this == &other) return *this;
  giveBack();
  host_ = other.host_;
  rights_ = other.rights_;
  identity_ = other.identity_;
  rootFd_ = other.rootFd_;
  kindName_ = std::move(other.kindName_);
  kind_ = std::move(other.kind_);
  placeFd_ = other.placeFd_;
  directoryName_ = std::move(other.directoryName_);
  directoryFd_ = other.directoryFd_;
  holderName_ = std::move(other.holderName_);
  holderFd_ = other.holderFd_;
  other.host_ = nullptr;
  other.rootFd_ = other.placeFd_ = other.directoryFd_ = other.holderFd_ = -1;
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
    if (acting.taken() && directoryFd_ >= 0 && !holderName_.empty()) {
      host_->removeInDirectory(directoryFd_, holderName_);
    }
    closeIfOpen(*host_, holderFd_);
    if (acting.taken() && placeFd_ >= 0 && !directoryName_.empty()) host_->removeDirectory(placeFd_, directoryName_);
    closeIfOpen(*host_, directoryFd_);
    // A kind's directory goes once no lock is left in it; it may have been
    // made even when it could not be opened. While another lock of ours is
    // in it, it stays.
    if (acting.taken() && !kindName_.empty() && kind_.use_count() <= 1) host_->removeDirectory(rootFd_, kindName_);
    kind_.reset();
  }
  host_ = nullptr;
  rootFd_ = placeFd_ = -1;
  kindName_.clear();
  directoryName_.clear();
  holderName_.clear();
}

LockDirectories::LockDirectories(HostFileSystem& host, AccountRights& rights, LockRootChoice choice)
    : host_(host),
      rights_(rights),
      holderPrefix_(std::string(kHolderPrefix) + std::to_string(currentProcessId()) + "_") {
  for (LockRoot& root : choice.roots) {
    roots_.emplace_back();
    roots_.back().root = std::move(root);
  }
  for (PassedOverRoot& root : choice.passedOver) passedOver_.push_back(PassedOver{std::move(root), false});
}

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

void LockDirectories::tell(PassedOver& passed) {
  passed.told = true;
  tellAtEnd("warning: " + lockRootProblem(passed.root.path, passed.root.reason) + "; its locks are not honoured");
}

std::vector<int> LockDirectories::rootsFor(const HostFileInfo& file) {
  std::vector<int> serving;
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    const Root& root = roots_[i];
    if (!root.passedOver && (root.root.named || accountMayRead(file, root.root.account))) {
      serving.push_back(static_cast<int>(i));
    }
  }
  for (PassedOver& passed : passedOver_) {
    if (!passed.told && accountMayRead(file, passed.root.account)) tell(passed);
  }
  return serving;
}

bool LockDirectories::passOver(int index, int error) {
  Root& root = roots_[static_cast<std::size_t>(index)];
  if (root.root.named || !meansUnusable(error)) raiseRunError(markerErrorCode(error));
  root.passedOver = true;
  for (OwnLock& own : own_) {
    if (own.root == index) own.lock.giveBack();
  }
  // It served the file being opened, so its account may read that file.
  PassedOver passed{PassedOverRoot{root.root.path, root.root.account, unusableBecause(error)}, false};
  tell(passed);
  passedOver_.push_back(std::move(passed));
  return false;
}

int LockDirectories::makeInPlace(Root& root, const char* kind, const std::string& name, HeldLock& attempt) {
  // Every name the attempt needs is made before anything exists on the
  // disk: memory that runs out half way must not leave a directory or a
  // holder file behind.
  std::string temporary = name + ".XXXXXX";
  std::string holder = holderPrefix_ + "XXXXXX";
  std::string inPlace = name;
  attempt.kindName_ = kind;
  const int made = makeOwnDirectory(root.root, temporary, holder, attempt);
  return made < 0 ? made : moveIntoPlace(root, kind, inPlace, attempt);
}

int LockDirectories::makeOwnDirectory(const LockRoot& root, std::string& temporary, std::string& holder,
                                      HeldLock& attempt) {
  int result = host_.makeTemporaryDirectory(root.fd(), temporary);
  if (result < 0) return result;
  attempt.placeFd_ = root.fd();
  attempt.directoryName_.swap(temporary);
  attempt.directoryFd_ = host_.openInDirectory(root.fd(), attempt.directoryName_, HostOpenMode::Directory);
  if (attempt.directoryFd_ < 0) return attempt.directoryFd_;
  result = host_.changeMode(attempt.directoryFd_, kLockDirectoryMode);
  if (result < 0) return result;
  const int holderFd = host_.makeTemporaryFile(attempt.directoryFd_, holder);
  if (holderFd < 0) return holderFd;
  attempt.holderFd_ = holderFd;
  attempt.holderName_.swap(holder);
  return host_.tryLockFile(holderFd, WholeFileLock::Exclusive);
}

int LockDirectories::moveIntoPlace(Root& root, const char* kind, std::string& name, HeldLock& attempt) {
  for (int tries = 0; tries < kMostRetries; ++tries) {
    int result = openKind(root, kind, attempt);
    if (result == -ENOENT) continue;  // removed by a releaser meanwhile
    if (result < 0) return result;
    result = host_.renameEntry(root.root.fd(), attempt.directoryName_, attempt.kindFd(), name);
    if (result == 0) {
      attempt.placeFd_ = attempt.kindFd();
      attempt.directoryName_.swap(name);
      return 0;
    }
    if (result != -EEXIST && result != -ENOTEMPTY) {
      if (result != -ENOENT) return result;
      // The kind's directory went, though a lock of ours was in it: the
      // account that owns the root did that. The next try makes it anew.
      ourKind(root, kind).reset();
      attempt.kind_.reset();
      continue;
    }
    result = joinHolders(root.root, name, attempt);
    if (result != -ENOENT) return result;
  }
  return -EBUSY;
}

std::weak_ptr<HostDescriptor>& LockDirectories::ourKind(Root& root, const char* kind) {
  return kind == kSharedKind ? root.sharedKind : root.guardKind;
}

int LockDirectories::openKind(Root& root, const char* kind, HeldLock& attempt) {
  std::weak_ptr<HostDescriptor>& ours = ourKind(root, kind);
  attempt.kind_ = ours.lock();
  if (attempt.kind_) return 0;
  const int made = host_.makeDirectory(root.root.fd(), kind, kKindDirectoryMode);
  if (made < 0 && made != -EEXIST) return made;
  const int fd = host_.openInDirectory(root.root.fd(), kind, HostOpenMode::Directory);
  if (fd < 0) return fd;
  try {
    attempt.kind_ = std::make_shared<HostDescriptor>(host_, fd);
  } catch (const std::bad_alloc&) {
    host_.close(fd);
    return -ENOMEM;
  }
  ours = attempt.kind_;
  return 0;
}

int LockDirectories::joinHolders(const LockRoot& root, std::string& name, HeldLock& attempt) {
  // Someone holds the lock already: join them with our holder file.
  const int existing = host_.openInDirectory(attempt.kindFd(), name, HostOpenMode::Directory);
  if (existing < 0) return existing;  // -ENOENT: its last holder just let go
  const int result = host_.renameEntry(attempt.directoryFd_, attempt.holderName_, existing, attempt.holderName_);
  if (result != 0) {
    host_.close(existing);
    return result;
  }
  host_.removeDirectory(root.fd(), attempt.directoryName_);
  host_.close(attempt.directoryFd_);
  attempt.directoryFd_ = existing;
  attempt.placeFd_ = attempt.kindFd();
  attempt.directoryName_.swap(name);
  removeStaleHolders(attempt);
  return 0;
}

void LockDirectories::removeStaleHolders(const HeldLock& lock) {
  // Holders of processes that died keep no flock on their files. A lock
  // we moved into place whole holds only our own.
  std::vector<std::string> names;
  if (host_.listOpenDirectory(lock.directoryFd_, names) < 0) return;
  for (const std::string& entry : names) {
    if (!startsWith(entry, kHolderPrefix) || entry == lock.holderName_) continue;
    const int fd = host_.openInDirectory(lock.directoryFd_, entry, HostOpenMode::Read);
    if (fd < 0) continue;
    if (host_.tryLockFile(fd, WholeFileLock::Shared) == 0) host_.removeInDirectory(lock.directoryFd_, entry);
    host_.close(fd);
  }
}

int LockDirectories::tryTake(int root, const char* kind, const std::string& name, WholeFileLock lock,
                             HeldLock& out) {
  Root& served = roots_[static_cast<std::size_t>(root)];
  const LockRoot& lockRoot = served.root;
  // The root may belong to another account, which can swap any name in it
  // for a link: a run as root works in it as that account.
  const ActingAs acting(rights_, lockRoot.rights);
  // Whatever exists of the lock so far is given back if this attempt
  // fails or raises.
  HeldLock attempt;
  attempt.host_ = &host_;
  attempt.rights_ = &rights_;
  attempt.identity_ = lockRoot.rights;
  attempt.rootFd_ = lockRoot.fd();
  int result = makeInPlace(served, kind, name, attempt);
  if (result < 0) return result;
  result = host_.tryLockFile(attempt.directoryFd_, lock);
  if (result == -EWOULDBLOCK) return 0;
  if (result < 0) return result;
  out = std::move(attempt);
  return 1;
}

LockDirectories::Guards::Guards(LockDirectories& locks, const std::string& lockName, const std::vector<int>& roots) {
  held_.reserve(roots.size());
  for (const int root : roots) {
    held_.emplace_back();
    waitForLock([&] {
      if (!locks.serves(root)) return true;
      const int taken = locks.tryTake(root, kGuardKind, lockName, WholeFileLock::Exclusive, held_.back());
      return taken < 0 ? !locks.passOver(root, -taken) : taken == 1;
    });
  }
}

int LockDirectories::othersHold(const OwnLock& own) {
  const ActingAs acting(rights_, roots_[static_cast<std::size_t>(own.root)].root.rights);
  std::vector<std::string> names;
  const int listed = host_.listOpenDirectory(own.lock.directoryFd_, names);
  if (listed < 0) return listed;
  for (const std::string& entry : names) {
    if (!startsWith(entry, kHolderPrefix) || entry == own.lock.holderName_) continue;
    const int fd = host_.openInDirectory(own.lock.directoryFd_, entry, HostOpenMode::Read);
    if (fd == -ENOENT) continue;  // its holder just let go
    // A holder file we may not open could be live: it counts as held.
    if (fd < 0) return 1;
    const int free = host_.tryLockFile(fd, WholeFileLock::Shared);
    host_.close(fd);
    if (free != 0) return 1;
  }
  return 0;
}

bool LockDirectories::heldByOthers(int root, const std::string& lockName, MarkerSet markers) {
  // Under the file's guard nobody else takes or makes one of its markers,
  // so one look at dosemu2_sh serves all of them.
  std::optional<HostDescriptor> kind;
  for (Marker marker : kMarkers) {
    if (!serves(root)) return false;
    if (holdsMarker(markers, marker) && markerHeldByOthers(root, markerNameOf(lockName, marker), kind)) return true;
  }
  return false;
}

bool LockDirectories::markerHeldByOthers(int root, const std::string& name, std::optional<HostDescriptor>& kind) {
  for (const OwnLock& own : own_) {
    if (own.claims > 0 && own.root == root && own.name == name) {
      const int held = othersHold(own);
      return held < 0 ? passOver(root, -held) : held == 1;
    }
  }
  // A held lock always has its directory: a name without one is free, and
  // most are.
  const LockRoot& lockRoot = roots_[static_cast<std::size_t>(root)].root;
  {
    const ActingAs acting(rights_, lockRoot.rights);
    if (!kind) kind.emplace(host_, host_.openInDirectory(lockRoot.fd(), kSharedKind, HostOpenMode::Directory));
    if (kind->fd() == -ENOENT) return false;
    if (kind->fd() < 0) return passOver(root, -kind->fd());
    const HostDescriptor lock(host_, host_.openInDirectory(kind->fd(), name, HostOpenMode::Directory));
    if (lock.fd() == -ENOENT) return false;
    if (lock.fd() < 0) return passOver(root, -lock.fd());
  }
  HeldLock probe;
  const int taken = tryTake(root, kSharedKind, name, WholeFileLock::Exclusive, probe);
  return taken < 0 ? passOver(root, -taken) : taken == 0;
}

int LockDirectories::claim(int root, const std::string& name) {
  if (!serves(root)) return -1;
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
  const int taken = tryTake(root, kSharedKind, name, WholeFileLock::Shared, lock);
  if (taken < 0) {
    passOver(root, -taken);
    return -1;
  }
  if (taken == 0) raiseRunError(kPermissionDenied);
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
  if (claim < 0) return;
  OwnLock& own = own_[static_cast<std::size_t>(claim)];
  if (--own.claims == 0) own.lock.giveBack();
}

}  // namespace zephalon
