#ifndef ZEPHALON_TESTS_SUPPORT_MEMORY_HOST_FILE_SYSTEM_H_
#define ZEPHALON_TESTS_SUPPORT_MEMORY_HOST_FILE_SYSTEM_H_

// A host file system held in memory, so a fuzz input costs no disk: plain
// directories and regular files (no links, so every name resolves below
// any directory), descriptors with positions, no other process holding any
// marker or lock, one account. It has no lock roots: the calls that only
// the lock directories make fail with ENOSYS. No test framework: the fuzz
// targets use it.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/host_file_system.h"

namespace zephalon::testing {

class MemoryFileSystem : public HostFileSystem {
 public:
  void makeDirectory(const std::string& path) { nodes_[path] = Node{true, {}}; }
  void writeFile(const std::string& path, std::string bytes) { nodes_[path] = Node{false, std::move(bytes)}; }
  /// The file's bytes, or nullptr when there is no such file.
  const std::string* file(const std::string& path) const {
    const auto node = nodes_.find(path);
    return node == nodes_.end() || node->second.directory ? nullptr : &node->second.bytes;
  }
  std::size_t openDescriptors() const { return open_.size(); }

  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    const auto node = nodes_.find(path);
    if (node == nodes_.end()) return -ENOENT;
    if (!node->second.directory) return -ENOTDIR;
    names.clear();
    const std::string prefix = path == "/" ? "/" : path + "/";
    for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it) {
      const std::string rest = it->first.substr(prefix.size());
      if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
    }
    return 0;
  }
  int status(const std::string& path, HostFileStatus& out) override {
    const auto node = nodes_.find(path);
    if (node == nodes_.end()) return -ENOENT;
    out = HostFileStatus{};
    out.isRegular = !node->second.directory;
    out.isDirectory = node->second.directory;
    return 0;
  }
  // It keeps no times: every change counts as made this very moment, so
  // no listing is ever kept.
  int stampOf(const std::string& path, HostEntryStamp& out) override {
    const auto node = nodes_.find(path);
    if (node == nodes_.end()) return -ENOENT;
    out = HostEntryStamp{};
    out.isDirectory = node->second.directory;
    out.inode = inodeOf(path);
    out.modified = out.changed = INT64_MAX;
    return 0;
  }
  int timeGrainOf(const std::string& path, int64_t& nanoseconds) override {
    if (nodes_.count(path) == 0) return -ENOENT;
    nanoseconds = 0;
    return 0;
  }
  int open(const std::string& path, HostOpenMode mode) override {
    auto node = nodes_.find(path);
    if (node == nodes_.end()) {
      if (mode != HostOpenMode::Create && mode != HostOpenMode::CreateReadWrite &&
          mode != HostOpenMode::CreatePrivate && mode != HostOpenMode::CreateExclusive) {
        return -ENOENT;
      }
      const std::size_t slash = path.rfind('/');
      const auto parent = nodes_.find(slash == 0 ? "/" : path.substr(0, slash));
      if (parent == nodes_.end() || !parent->second.directory) return -ENOENT;
      node = nodes_.emplace(path, Node{false, {}}).first;
    }
    else if (mode == HostOpenMode::CreatePrivate || mode == HostOpenMode::CreateExclusive) return -EEXIST;
    if (node->second.directory && opensForWriting(mode)) return -EISDIR;
    const bool wantsDirectory = mode == HostOpenMode::Directory || mode == HostOpenMode::DirectoryNoFollow ||
                                mode == HostOpenMode::DirectoryPath;
    if (!node->second.directory && wantsDirectory) return -ENOTDIR;
    const int fd = nextFd_++;
    open_[fd] = Descriptor{path, 0};
    return fd;
  }
  int openBeneath(const std::string& root, const std::string& relative, HostOpenMode mode, LinkRule) override {
    if (relative.empty()) return open(root, mode);
    return open(root == "/" ? "/" + relative : root + "/" + relative, mode);
  }
  int openInDirectory(int directoryFd, const std::string& name, HostOpenMode mode) override {
    Descriptor* d = descriptor(directoryFd);
    if (d == nullptr) return -EBADF;
    if (name.empty() || name.find('/') != std::string::npos) return -EINVAL;
    return open(name == "." ? d->path : joined(d->path, name), mode);
  }
  int removeInDirectory(int directoryFd, const std::string& name) override {
    Descriptor* d = descriptor(directoryFd);
    if (d == nullptr) return -EBADF;
    const auto node = nodes_.find(joined(d->path, name));
    if (node == nodes_.end()) return -ENOENT;
    if (node->second.directory) return -EISDIR;
    nodes_.erase(node);
    return 0;
  }
  int locationOf(int fd, std::string& path) override {
    Descriptor* d = descriptor(fd);
    if (d == nullptr) return -EBADF;
    path = d->path;
    return 0;
  }
  int useIdentity(const FileIdentity&) override { return 0; }
  int groupsOf(uid_t, gid_t group, std::vector<gid_t>& groups) override {
    groups = {group};
    return 0;
  }
  ssize_t read(int fd, void* buffer, size_t size) override {
    Descriptor* d = descriptor(fd);
    if (d == nullptr) return -EBADF;
    const ssize_t n = readAt(fd, buffer, size, d->position);
    if (n > 0) d->position += n;
    return n;
  }
  ssize_t readAt(int fd, void* buffer, size_t size, off_t offset) override {
    std::string* bytes = bytesOf(fd);
    if (bytes == nullptr) return -EBADF;
    if (static_cast<std::size_t>(offset) >= bytes->size()) return 0;
    const std::size_t n = std::min(size, bytes->size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, bytes->data() + offset, n);
    return static_cast<ssize_t>(n);
  }
  ssize_t write(int fd, const void* buffer, size_t size) override {
    Descriptor* d = descriptor(fd);
    std::string* bytes = bytesOf(fd);
    if (d == nullptr || bytes == nullptr) return -EBADF;
    const std::size_t at = static_cast<std::size_t>(d->position);
    if (bytes->size() < at + size) bytes->resize(at + size);
    std::memcpy(bytes->data() + at, buffer, size);
    d->position += static_cast<off_t>(size);
    return static_cast<ssize_t>(size);
  }
  int truncate(int fd, off_t length) override {
    std::string* bytes = bytesOf(fd);
    if (bytes == nullptr) return -EBADF;
    bytes->resize(static_cast<std::size_t>(length));
    return 0;
  }
  int seek(int fd, off_t offset) override {
    Descriptor* d = descriptor(fd);
    if (d == nullptr) return -EBADF;
    d->position = offset;
    return 0;
  }
  int sync(int fd) override { return descriptor(fd) != nullptr ? 0 : -EBADF; }
  int close(int fd) override { return open_.erase(fd) == 1 ? 0 : -EBADF; }
  int probeMarker(int fd, off_t) override { return descriptor(fd) != nullptr ? 0 : -EBADF; }
  int claimMarker(int fd, off_t) override { return descriptor(fd) != nullptr ? 0 : -EBADF; }
  int releaseMarker(int fd, off_t) override { return descriptor(fd) != nullptr ? 0 : -EBADF; }
  int tryLockFile(int fd, WholeFileLock) override { return descriptor(fd) != nullptr ? 0 : -EBADF; }
  int unlockFile(int fd) override { return descriptor(fd) != nullptr ? 0 : -EBADF; }
  int duplicate(int fd) override {
    Descriptor* d = descriptor(fd);
    if (d == nullptr) return -EBADF;
    const int copy = nextFd_++;
    open_[copy] = *d;
    return copy;
  }
  int identify(int fd, HostFileIdentity& out) override {
    Descriptor* d = descriptor(fd);
    if (d == nullptr) return -EBADF;
    out = HostFileIdentity{};
    out.inode = inodeOf(d->path);
    return 0;
  }
  int describe(int fd, HostFileInfo& out) override {
    Descriptor* d = descriptor(fd);
    if (d == nullptr) return -EBADF;
    const Node& node = nodes_.at(d->path);
    out = HostFileInfo{};
    out.size = node.bytes.size();
    out.inode = inodeOf(d->path);
    out.permissions = node.directory ? 0755 : 0644;
    out.links = 1;
    out.isRegular = !node.directory;
    out.isDirectory = node.directory;
    return 0;
  }
  int listOpenDirectory(int directoryFd, std::vector<std::string>& names) override {
    Descriptor* d = descriptor(directoryFd);
    if (d == nullptr) return -EBADF;
    return listDirectory(d->path, names);
  }
  int makeTemporaryDirectory(int, std::string&) override { return -ENOSYS; }
  int makeTemporaryFile(int, std::string&) override { return -ENOSYS; }
  int makeDirectory(int directoryFd, const std::string& name, mode_t) override {
    Descriptor* d = descriptor(directoryFd);
    if (d == nullptr) return -EBADF;
    const std::string path = joined(d->path, name);
    if (nodes_.count(path) != 0) return -EEXIST;
    makeDirectory(path);
    return 0;
  }
  int changeMode(int fd, mode_t) override { return descriptor(fd) != nullptr ? 0 : -EBADF; }
  int changeOwner(int fd, uid_t, gid_t) override { return descriptor(fd) != nullptr ? 0 : -EBADF; }
  int renameInDirectory(int, const std::string&, const std::string&) override { return -ENOSYS; }
  int renameEntry(int fromDirectoryFd, const std::string& from, int toDirectoryFd, const std::string& to) override {
    Descriptor* fromDirectory = descriptor(fromDirectoryFd);
    Descriptor* toDirectory = descriptor(toDirectoryFd);
    if (fromDirectory == nullptr || toDirectory == nullptr) return -EBADF;
    const auto node = nodes_.find(joined(fromDirectory->path, from));
    if (node == nodes_.end()) return -ENOENT;
    if (node->second.directory) return -ENOSYS;  // only files are renamed here
    const Node moved = node->second;
    nodes_.erase(node);
    nodes_[joined(toDirectory->path, to)] = moved;
    return 0;
  }
  int removeDirectory(int, const std::string&) override { return -ENOSYS; }
  int readLink(int, const std::string&, std::string&) override { return -EINVAL; }  // no links here
  int freeSpaceOf(int fd, uint64_t& bytes) override {
    if (descriptor(fd) == nullptr) return -EBADF;
    bytes = UINT64_MAX / 2;
    return 0;
  }
  int tryClaimExclusiveMarker(int fd, off_t) override { return descriptor(fd) != nullptr ? 0 : -EBADF; }

 private:
  struct Node {
    bool directory;
    std::string bytes;
  };
  static std::string joined(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
  }
  struct Descriptor {
    std::string path;
    off_t position;
  };
  Descriptor* descriptor(int fd) {
    const auto it = open_.find(fd);
    return it == open_.end() ? nullptr : &it->second;
  }
  std::string* bytesOf(int fd) {
    Descriptor* d = descriptor(fd);
    if (d == nullptr) return nullptr;
    Node& node = nodes_.at(d->path);
    return node.directory ? nullptr : &node.bytes;
  }

  std::map<std::string, Node> nodes_;
  std::map<int, Descriptor> open_;
  std::map<std::string, ino_t> inodes_;  // handed out on first use
  ino_t inodeOf(const std::string& path) {
    return inodes_.emplace(path, static_cast<ino_t>(inodes_.size() + 1)).first->second;
  }
  int nextFd_ = 3;
};

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_MEMORY_HOST_FILE_SYSTEM_H_
