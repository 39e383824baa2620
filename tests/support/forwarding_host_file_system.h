#ifndef ZEPHALON_TESTS_SUPPORT_FORWARDING_HOST_FILE_SYSTEM_H_
#define ZEPHALON_TESTS_SUPPORT_FORWARDING_HOST_FILE_SYSTEM_H_

// A host file system that passes every call on unchanged, for wrappers
// that look at only a few of them.

#include <string>
#include <vector>

#include "host/host_file_system.h"

namespace zephalon::testing {

class ForwardingFileSystem : public HostFileSystem {
 public:
  explicit ForwardingFileSystem(HostFileSystem& inner) : inner_(inner) {}

  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    return inner_.listDirectory(path, names);
  }
  int status(const std::string& path, HostFileStatus& out) override { return inner_.status(path, out); }
  int stampOf(const std::string& path, HostEntryStamp& out) override { return inner_.stampOf(path, out); }
  int timeGrainOf(const std::string& path, int64_t& nanoseconds) override {
    return inner_.timeGrainOf(path, nanoseconds);
  }
  int open(const std::string& path, HostOpenMode mode) override { return inner_.open(path, mode); }
  int openBeneath(const std::string& root, const std::string& relative, HostOpenMode mode, LinkRule rule) override {
    return inner_.openBeneath(root, relative, mode, rule);
  }
  int openInDirectory(int directoryFd, const std::string& name, HostOpenMode mode) override {
    return inner_.openInDirectory(directoryFd, name, mode);
  }
  int removeInDirectory(int directoryFd, const std::string& name) override {
    return inner_.removeInDirectory(directoryFd, name);
  }
  int renameInDirectory(int directoryFd, const std::string& from, const std::string& to) override {
    return inner_.renameInDirectory(directoryFd, from, to);
  }
  int locationOf(int fd, std::string& path) override { return inner_.locationOf(fd, path); }
  int useIdentity(const FileIdentity& identity) override { return inner_.useIdentity(identity); }
  int groupsOf(uid_t user, gid_t group, std::vector<gid_t>& groups) override {
    return inner_.groupsOf(user, group, groups);
  }
  ssize_t read(int fd, void* buffer, size_t size) override { return inner_.read(fd, buffer, size); }
  ssize_t readAt(int fd, void* buffer, size_t size, off_t offset) override {
    return inner_.readAt(fd, buffer, size, offset);
  }
  ssize_t write(int fd, const void* buffer, size_t size) override { return inner_.write(fd, buffer, size); }
  int truncate(int fd, off_t length) override { return inner_.truncate(fd, length); }
  int seek(int fd, off_t offset) override { return inner_.seek(fd, offset); }
  int sync(int fd) override { return inner_.sync(fd); }
  StartedSync startSync(int fd) override { return inner_.startSync(fd); }
  int finishSync(StartedSync& started) override { return inner_.finishSync(started); }
  int close(int fd) override { return inner_.close(fd); }
  int probeMarker(int fd, off_t offset) override { return inner_.probeMarker(fd, offset); }
  int claimMarker(int fd, off_t offset) override { return inner_.claimMarker(fd, offset); }
  int releaseMarker(int fd, off_t offset) override { return inner_.releaseMarker(fd, offset); }
  int tryLockFile(int fd, WholeFileLock lock) override { return inner_.tryLockFile(fd, lock); }
  int unlockFile(int fd) override { return inner_.unlockFile(fd); }
  int duplicate(int fd) override { return inner_.duplicate(fd); }
  int identify(int fd, HostFileIdentity& out) override { return inner_.identify(fd, out); }
  int listOpenDirectory(int directoryFd, std::vector<std::string>& names) override {
    return inner_.listOpenDirectory(directoryFd, names);
  }
  int makeTemporaryDirectory(int directoryFd, std::string& name) override {
    return inner_.makeTemporaryDirectory(directoryFd, name);
  }
  int makeTemporaryFile(int directoryFd, std::string& name) override {
    return inner_.makeTemporaryFile(directoryFd, name);
  }
  int makeDirectory(int directoryFd, const std::string& name, mode_t mode) override {
    return inner_.makeDirectory(directoryFd, name, mode);
  }
  int changeMode(int fd, mode_t mode) override { return inner_.changeMode(fd, mode); }
  int changeOwner(int fd, uid_t owner, gid_t group) override { return inner_.changeOwner(fd, owner, group); }
  int renameEntry(int fromDirectoryFd, const std::string& from, int toDirectoryFd, const std::string& to) override {
    return inner_.renameEntry(fromDirectoryFd, from, toDirectoryFd, to);
  }
  int removeDirectory(int directoryFd, const std::string& name) override {
    return inner_.removeDirectory(directoryFd, name);
  }
  int readLink(int directoryFd, const std::string& name, std::string& target) override {
    return inner_.readLink(directoryFd, name, target);
  }
  int freeSpaceOf(int fd, uint64_t& bytes) override { return inner_.freeSpaceOf(fd, bytes); }
  int describe(int fd, HostFileInfo& out) override { return inner_.describe(fd, out); }
  int tryClaimExclusiveMarker(int fd, off_t offset) override { return inner_.tryClaimExclusiveMarker(fd, offset); }

 protected:
  HostFileSystem& inner_;
};

/// The size of every write that reaches the host.
class WriteSizes : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  ssize_t write(int fd, const void* buffer, size_t size) override {
    sizes.push_back(size);
    return ForwardingFileSystem::write(fd, buffer, size);
  }
  std::vector<std::size_t> sizes;
};

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_FORWARDING_HOST_FILE_SYSTEM_H_
