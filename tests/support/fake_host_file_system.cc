#include "support/fake_host_file_system.h"

namespace zephalon::testing {

const char* hostCallName(HostCall kind) {
  static const char* const kNames[kHostCallKinds] = {
      "listDirectory", "status", "open",        "read",        "readAt",    "write",      "truncate",
      "seek",          "sync",   "close",       "probeMarker", "claimMarker", "lockGuard", "unlockGuard",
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
  limitHit_ = false;
  writeBudget_ = bytes;
  writeError_ = error;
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
    if (result >= 0) descriptors_.insert(result);
  }
  leave(HostCall::Open);
  return result;
}

ssize_t FaultInjectingFileSystem::read(int fd, void* buffer, size_t size) {
  ssize_t result = enter(HostCall::Read);
  if (result == 0) result = inner_.read(fd, buffer, size);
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
    if (writesLimited_ && size > writeBudget_) size = writeBudget_;
    if (writesLimited_ && size == 0) {
      limitHit_ = true;
      result = -writeError_;
    } else {
      result = inner_.write(fd, buffer, size);
      if (writesLimited_ && result > 0) writeBudget_ -= static_cast<std::size_t>(result);
    }
  }
  leave(HostCall::Write);
  return result;
}

int FaultInjectingFileSystem::truncate(int fd, off_t length) {
  int result = enter(HostCall::Truncate);
  if (result == 0) result = inner_.truncate(fd, length);
  if (result == 0 && limitHit_) writesLimited_ = false;
  leave(HostCall::Truncate);
  return result;
}

int FaultInjectingFileSystem::seek(int fd, off_t offset) {
  int result = enter(HostCall::Seek);
  if (result == 0) result = inner_.seek(fd, offset);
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

}  // namespace zephalon::testing
