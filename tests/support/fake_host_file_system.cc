#include "support/fake_host_file_system.h"

#include <algorithm>

namespace zephalon::testing {

const char* hostCallName(HostCall kind) {
  static const char* const kNames[kHostCallKinds] = {
      "listDirectory", "status",        "open",         "read",
      "readAt",        "write",         "truncate",     "seek",
      "sync",          "close",         "probeMarker",  "claimMarker",
      "releaseMarker", "tryLockFile",   "unlockFile",   "duplicate",
      "identify",      "makeTemporaryDirectory", "makeTemporaryFile", "makeDirectory",
      "changeMode",    "changeOwner",   "renameEntry",
      "removeDirectory", "describe",     "tryClaimExclusiveMarker", "openBeneath",
      "openInDirectory", "removeInDirectory", "locationOf", "useIdentity",
      "stampOf",       "timeGrainOf",   "listOpenDirectory", "readLink",
      "freeSpaceOf",   "groupsOf",      "renameInDirectory",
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

std::vector<FileIdentity> FaultInjectingFileSystem::identitiesOf(HostCall kind) const {
  std::vector<FileIdentity> found;
  for (std::size_t i = 0; i < history_.size(); ++i) {
    if (history_[i] == kind) found.push_back(identities_[i]);
  }
  return found;
}

void FaultInjectingFileSystem::after(HostCall kind, int nth, std::function<void()> action) {
  actions_.push_back(Action{kind, nth, std::move(action)});
}

int FaultInjectingFileSystem::enter(HostCall kind) {
  const int count = ++counts_[static_cast<int>(kind)];
  history_.push_back(kind);
  identities_.push_back(identity_);
  const int total = static_cast<int>(history_.size());
  for (const Action& action : beforeAny_) {
    if (action.nth == total) action.run();
  }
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

template <typename Call>
auto FaultInjectingFileSystem::pass(HostCall kind, Call call) -> decltype(call()) {
  decltype(call()) result = enter(kind);
  if (result == 0) result = call();
  leave(kind);
  return result;
}

int FaultInjectingFileSystem::passDescriptor(HostCall kind, const std::function<int()>& call) {
  int result = enter(kind);
  if (result == 0) {
    result = call();
    if (result >= 0) {
      descriptors_.insert(result);
      positions_[result] = 0;
    }
  }
  leave(kind);
  return result;
}

int FaultInjectingFileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) {
  return pass(HostCall::ListDirectory, [&] { return inner_.listDirectory(path, names); });
}

int FaultInjectingFileSystem::status(const std::string& path, HostFileStatus& out) {
  return pass(HostCall::Status, [&] { return inner_.status(path, out); });
}

int FaultInjectingFileSystem::stampOf(const std::string& path, HostEntryStamp& out) {
  return pass(HostCall::StampOf, [&] { return inner_.stampOf(path, out); });
}

int FaultInjectingFileSystem::timeGrainOf(const std::string& path, int64_t& nanoseconds) {
  return pass(HostCall::TimeGrainOf, [&] { return inner_.timeGrainOf(path, nanoseconds); });
}

int FaultInjectingFileSystem::open(const std::string& path, HostOpenMode mode) {
  return passDescriptor(HostCall::Open, [&] { return inner_.open(path, mode); });
}

int FaultInjectingFileSystem::openBeneath(const std::string& root, const std::string& relative, HostOpenMode mode,
                                          LinkRule rule) {
  return passDescriptor(HostCall::OpenBeneath, [&] { return inner_.openBeneath(root, relative, mode, rule); });
}

int FaultInjectingFileSystem::openInDirectory(int directoryFd, const std::string& name, HostOpenMode mode) {
  return passDescriptor(HostCall::OpenInDirectory, [&] { return inner_.openInDirectory(directoryFd, name, mode); });
}

int FaultInjectingFileSystem::removeInDirectory(int directoryFd, const std::string& name) {
  return pass(HostCall::RemoveInDirectory, [&] { return inner_.removeInDirectory(directoryFd, name); });
}

int FaultInjectingFileSystem::locationOf(int fd, std::string& path) {
  return pass(HostCall::LocationOf, [&] { return inner_.locationOf(fd, path); });
}

int FaultInjectingFileSystem::useIdentity(const FileIdentity& identity) {
  return pass(HostCall::UseIdentity, [&] {
    const int result = inner_.useIdentity(identity);
    if (result == 0) identity_ = identity;
    return result;
  });
}

int FaultInjectingFileSystem::groupsOf(uid_t user, gid_t group, std::vector<gid_t>& groups) {
  return pass(HostCall::GroupsOf, [&] { return inner_.groupsOf(user, group, groups); });
}

ssize_t FaultInjectingFileSystem::read(int fd, void* buffer, size_t size) {
  return pass(HostCall::Read, [&] {
    const ssize_t n = inner_.read(fd, buffer, size);
    if (n > 0) positions_[fd] += n;
    return n;
  });
}

ssize_t FaultInjectingFileSystem::readAt(int fd, void* buffer, size_t size, off_t offset) {
  return pass(HostCall::ReadAt, [&] { return inner_.readAt(fd, buffer, size, offset); });
}

ssize_t FaultInjectingFileSystem::write(int fd, const void* buffer, size_t size) {
  return pass(HostCall::Write, [&]() -> ssize_t {
    const long long growth = writesLimited_ || tracking_ ? growthOf(fd, size) : 0;
    if (writesLimited_ && growth > freeSpace_) size -= static_cast<std::size_t>(growth - freeSpace_);
    if (writesLimited_ && size == 0) return -writeError_;
    const long long added = writesLimited_ || tracking_ ? growthOf(fd, size) : 0;
    const ssize_t written = inner_.write(fd, buffer, size);
    if (written > 0) {
      positions_[fd] += written;
      if (tracking_) spaceUses_.push_back(SpaceUse{spaceInUse_, added});
      spaceInUse_ += added;
      freeSpace_ -= added;
    }
    return written;
  });
}

int FaultInjectingFileSystem::truncate(int fd, off_t length) {
  return pass(HostCall::Truncate, [&] {
    HostFileInfo before;
    const bool known = inner_.describe(fd, before) == 0;
    const int result = inner_.truncate(fd, length);
    if (result == 0 && known && static_cast<long long>(before.size) > length) {
      const long long freed = static_cast<long long>(before.size) - length;
      spaceInUse_ -= freed;
      freeSpace_ += freed;
    }
    return result;
  });
}

int FaultInjectingFileSystem::seek(int fd, off_t offset) {
  return pass(HostCall::Seek, [&] {
    const int result = inner_.seek(fd, offset);
    if (result == 0) positions_[fd] = offset;
    return result;
  });
}

int FaultInjectingFileSystem::sync(int fd) {
  return pass(HostCall::Sync, [&] { return inner_.sync(fd); });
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
  return pass(HostCall::ProbeMarker, [&] { return inner_.probeMarker(fd, offset); });
}

int FaultInjectingFileSystem::claimMarker(int fd, off_t offset) {
  return pass(HostCall::ClaimMarker, [&] { return inner_.claimMarker(fd, offset); });
}

int FaultInjectingFileSystem::releaseMarker(int fd, off_t offset) {
  return pass(HostCall::ReleaseMarker, [&] { return inner_.releaseMarker(fd, offset); });
}

int FaultInjectingFileSystem::tryLockFile(int fd, WholeFileLock lock) {
  return pass(HostCall::TryLockFile, [&] { return inner_.tryLockFile(fd, lock); });
}

int FaultInjectingFileSystem::unlockFile(int fd) {
  return pass(HostCall::UnlockFile, [&] { return inner_.unlockFile(fd); });
}

int FaultInjectingFileSystem::duplicate(int fd) {
  return passDescriptor(HostCall::Duplicate, [&] { return inner_.duplicate(fd); });
}

int FaultInjectingFileSystem::identify(int fd, HostFileIdentity& out) {
  return pass(HostCall::Identify, [&] { return inner_.identify(fd, out); });
}

int FaultInjectingFileSystem::listOpenDirectory(int directoryFd, std::vector<std::string>& names) {
  return pass(HostCall::ListOpenDirectory, [&] { return inner_.listOpenDirectory(directoryFd, names); });
}

int FaultInjectingFileSystem::makeTemporaryDirectory(int directoryFd, std::string& name) {
  return pass(HostCall::MakeTemporaryDirectory, [&] { return inner_.makeTemporaryDirectory(directoryFd, name); });
}

int FaultInjectingFileSystem::makeTemporaryFile(int directoryFd, std::string& name) {
  return passDescriptor(HostCall::MakeTemporaryFile, [&] { return inner_.makeTemporaryFile(directoryFd, name); });
}

int FaultInjectingFileSystem::makeDirectory(int directoryFd, const std::string& name, mode_t mode) {
  return pass(HostCall::MakeDirectory, [&] { return inner_.makeDirectory(directoryFd, name, mode); });
}

int FaultInjectingFileSystem::changeMode(int fd, mode_t mode) {
  return pass(HostCall::ChangeMode, [&] { return inner_.changeMode(fd, mode); });
}

int FaultInjectingFileSystem::changeOwner(int fd, uid_t owner, gid_t group) {
  return pass(HostCall::ChangeOwner, [&] { return inner_.changeOwner(fd, owner, group); });
}

int FaultInjectingFileSystem::renameInDirectory(int directoryFd, const std::string& from, const std::string& to) {
  return pass(HostCall::RenameInDirectory, [&] { return inner_.renameInDirectory(directoryFd, from, to); });
}

int FaultInjectingFileSystem::renameEntry(int fromDirectoryFd, const std::string& from, int toDirectoryFd,
                                          const std::string& to) {
  return pass(HostCall::RenameEntry, [&] { return inner_.renameEntry(fromDirectoryFd, from, toDirectoryFd, to); });
}

int FaultInjectingFileSystem::removeDirectory(int directoryFd, const std::string& name) {
  return pass(HostCall::RemoveDirectory, [&] { return inner_.removeDirectory(directoryFd, name); });
}

int FaultInjectingFileSystem::readLink(int directoryFd, const std::string& name, std::string& target) {
  return pass(HostCall::ReadLink, [&] { return inner_.readLink(directoryFd, name, target); });
}

int FaultInjectingFileSystem::freeSpaceOf(int fd, uint64_t& bytes) {
  return pass(HostCall::FreeSpaceOf, [&] { return inner_.freeSpaceOf(fd, bytes); });
}

int FaultInjectingFileSystem::describe(int fd, HostFileInfo& out) {
  return pass(HostCall::Describe, [&] { return inner_.describe(fd, out); });
}

int FaultInjectingFileSystem::tryClaimExclusiveMarker(int fd, off_t offset) {
  return pass(HostCall::ClaimExclusiveMarker, [&] { return inner_.tryClaimExclusiveMarker(fd, offset); });
}

}  // namespace zephalon::testing
