#include "support/fake_host_file_system.h"

#include <algorithm>

namespace zephalon::testing {

const char* hostCallName(HostCall kind) {
  static const char* const kNames[kHostCallKinds] = {
      "listDirectory", "status", "open",        "read",        "readAt",    "write",      "truncate",
      "seek",          "sync",   "close",       "probeMarker", "claimMarker", "lockGuard", "unlockGuard",
      "describe",      "makeDirectory", "removeFile", "tryLockFile", "tryClaimExclusiveMarker", "changeOwner",
      "changePermissions",
  };
  return kNames[static_cast<int>(kind)];
}

void FaultInjectingFileSystem::failCall(HostCall kind, int nth, int error) {
  faults_.push_back(Fault{kind, false, nth, error});
}

void FaultInjectingFileSystem::failAnyCall(int nth, int error) {
  faults_.push_back(Fault{HostCall::Open, true, nth, error});
}

void FaultInjectingFileSystem::limitWrites(std::size_t bytes, int error) {
  writesLimited_ = true;
  freeSpace_ = static_cast<long long>(bytes);
  writeError_ = error;
}

long long FaultInjectingFileSystem::growthOf(int fd, std::size_t size) {
  HostFileInfo info;
  if (inner_.describe(fd, info) != 0) return static_cast<long long>(size);
  const long long end = positions_[fd] + static_cast<long long>(size);
  return std::max(0LL, end - static_cast<long long>(info.size));
}

void FaultInjectingFileSystem::after(HostCall kind, int nth, std::function<void()> action) {
  actions_.push_back(Action{kind, nth, std::move(action)});
}

int FaultInjectingFileSystem::enter(HostCall kind) {
  const int count = ++counts_[static_cast<int>(kind)];
  history_.push_back(kind);
  const int total = static_cast<int>(history_.size());
  for (const Fault& fault : faults_) {
    if (fault.anyKind ? fault.nth == total : (fault.kind == kind && fault.nth == count)) return -fault.error;
  }
  return 0;
}

void FaultInjectingFileSystem::leave(HostCall kind) {
  const int count = counts_[static_cast<int>(kind)];
  for (const Action& action : actions_) {
    if (action.kind == kind && action.nth == count) action.run();
  }
}

int FaultInjectingFileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) {
  int result = enter(HostCall::ListDirectory);
  if (result == 0) result = inner_.listDirectory(path, names);
  leave(HostCall::ListDirectory);
  return result;
}

int FaultInjectingFileSystem::status(const std::string& path, HostFileStatus& out) {
  int result = enter(HostCall::Status);
  if (result == 0) result = inner_.status(path, out);
  leave(HostCall::Status);
  return result;
}

int FaultInjectingFileSystem::open(const std::string& path, HostOpenMode mode) {
  int result = enter(HostCall::Open);
  if (result == 0) {
    result = inner_.open(path, mode);
    if (result >= 0) {
      descriptors_.insert(result);
      positions_[result] = 0;
    }
  }
  leave(HostCall::Open);
  return result;
}

ssize_t FaultInjectingFileSystem::read(int fd, void* buffer, size_t size) {
  ssize_t result = enter(HostCall::Read);
  if (result == 0) result = inner_.read(fd, buffer, size);
  if (result > 0) positions_[fd] += result;
  leave(HostCall::Read);
  return result;
}

ssize_t FaultInjectingFileSystem::readAt(int fd, void* buffer, size_t size, off_t offset) {
  ssize_t result = enter(HostCall::ReadAt);
  if (result == 0) result = inner_.readAt(fd, buffer, size, offset);
  leave(HostCall::ReadAt);
  return result;
}

ssize_t FaultInjectingFileSystem::write(int fd, const void* buffer, size_t size) {
  ssize_t result = enter(HostCall::Write);
  if (result == 0) {
    const long long growth = writesLimited_ || tracking_ ? growthOf(fd, size) : 0;
    if (writesLimited_ && growth > freeSpace_) size -= static_cast<std::size_t>(growth - freeSpace_);
    if (writesLimited_ && size == 0) {
      result = -writeError_;
    } else {
      const long long added = writesLimited_ || tracking_ ? growthOf(fd, size) : 0;
      result = inner_.write(fd, buffer, size);
      if (result > 0) {
        positions_[fd] += result;
        if (tracking_) spaceUses_.push_back(SpaceUse{spaceInUse_, added});
        spaceInUse_ += added;
        freeSpace_ -= added;
      }
    }
  }
  leave(HostCall::Write);
  return result;
}

int FaultInjectingFileSystem::truncate(int fd, off_t length) {
  int result = enter(HostCall::Truncate);
  HostFileInfo before;
  const bool known = result == 0 && inner_.describe(fd, before) == 0;
  if (result == 0) result = inner_.truncate(fd, length);
  if (result == 0 && known && static_cast<long long>(before.size) > length) {
    const long long freed = static_cast<long long>(before.size) - length;
    spaceInUse_ -= freed;
    freeSpace_ += freed;
  }
  leave(HostCall::Truncate);
  return result;
}

int FaultInjectingFileSystem::seek(int fd, off_t offset) {
  int result = enter(HostCall::Seek);
  if (result == 0) result = inner_.seek(fd, offset);
  if (result == 0) positions_[fd] = offset;
  leave(HostCall::Seek);
  return result;
}

int FaultInjectingFileSystem::sync(int fd) {
  int result = enter(HostCall::Sync);
  if (result == 0) result = inner_.sync(fd);
  leave(HostCall::Sync);
  return result;
}

int FaultInjectingFileSystem::close(int fd) {
  // A failed close still gives the descriptor back, as close(2) does.
  int result = enter(HostCall::Close);
  const int innerResult = inner_.close(fd);
  if (result == 0) result = innerResult;
  descriptors_.erase(fd);
  positions_.erase(fd);
  leave(HostCall::Close);
  return result;
}

int FaultInjectingFileSystem::probeMarker(int fd, off_t offset) {
  int result = enter(HostCall::ProbeMarker);
  if (result == 0) result = inner_.probeMarker(fd, offset);
  leave(HostCall::ProbeMarker);
  return result;
}

int FaultInjectingFileSystem::claimMarker(int fd, off_t offset) {
  int result = enter(HostCall::ClaimMarker);
  if (result == 0) result = inner_.claimMarker(fd, offset);
  leave(HostCall::ClaimMarker);
  return result;
}

int FaultInjectingFileSystem::lockGuard(int fd) {
  int result = enter(HostCall::LockGuard);
  if (result == 0) result = inner_.lockGuard(fd);
  leave(HostCall::LockGuard);
  return result;
}

int FaultInjectingFileSystem::unlockGuard(int fd) {
  int result = enter(HostCall::UnlockGuard);
  if (result == 0) result = inner_.unlockGuard(fd);
  leave(HostCall::UnlockGuard);
  return result;
}

// Calls that pass straight through once the fault check lets them.
#define ZEPHALON_PASS_THROUGH(kind, call)  \
  int result = enter(HostCall::kind);      \
  if (result == 0) result = inner_.call;   \
  leave(HostCall::kind);                   \
  return result

int FaultInjectingFileSystem::describe(int fd, HostFileInfo& out) { ZEPHALON_PASS_THROUGH(Describe, describe(fd, out)); }
int FaultInjectingFileSystem::makeDirectory(const std::string& path, uint32_t permissions) {
  ZEPHALON_PASS_THROUGH(MakeDirectory, makeDirectory(path, permissions));
}
int FaultInjectingFileSystem::removeFile(const std::string& path) { ZEPHALON_PASS_THROUGH(RemoveFile, removeFile(path)); }
int FaultInjectingFileSystem::tryLockFile(int fd) { ZEPHALON_PASS_THROUGH(TryLockFile, tryLockFile(fd)); }
int FaultInjectingFileSystem::tryClaimExclusiveMarker(int fd, off_t offset) {
  ZEPHALON_PASS_THROUGH(ClaimExclusiveMarker, tryClaimExclusiveMarker(fd, offset));
}
int FaultInjectingFileSystem::changeOwner(int fd, uint32_t owner, uint32_t group) {
  ZEPHALON_PASS_THROUGH(ChangeOwner, changeOwner(fd, owner, group));
}
int FaultInjectingFileSystem::changePermissions(int fd, uint32_t permissions) {
  ZEPHALON_PASS_THROUGH(ChangePermissions, changePermissions(fd, permissions));
}

#undef ZEPHALON_PASS_THROUGH

}  // namespace zephalon::testing
