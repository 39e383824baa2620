#include "host/host_file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace zephalon {
namespace {

int negativeErrno() { return -errno; }

template <typename Call>
auto retryOnInterrupt(Call call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// dosemu2 and Wine keep the DOS attributes as a hex text such as "0x22",
// sometimes with a trailing NUL.
uint32_t dosAttributesOf(const std::string& path) {
  char text[64];
  const ssize_t length = getxattr(path.c_str(), "user.DOSATTRIB", text, sizeof text - 1);
  if (length <= 0) return 0;
  text[length] = '\0';
  return static_cast<uint32_t>(std::strtoul(text, nullptr, 16));
}

// The one byte at `offset`, as a lock of `type`.
struct flock markerLock(short type, off_t offset) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  return lock;
}

}  // namespace

int RealHostFileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) {
  // Closed on every way out, also when memory for a name runs out.
  const std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir(path.c_str()), &closedir);
  if (!directory) return negativeErrno();
  names.clear();
  errno = 0;
  while (dirent* entry = readdir(directory.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  return errno == 0 ? 0 : -errno;
}

int RealHostFileSystem::status(const std::string& path, HostFileStatus& out) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return negativeErrno();
  out = HostFileStatus{};
  out.isRegular = S_ISREG(info.st_mode);
  out.isDirectory = S_ISDIR(info.st_mode);
  out.owner = info.st_uid;
  out.group = info.st_gid;
  const uint32_t attributes = dosAttributesOf(path);
  const int writeError = access(path.c_str(), W_OK) == 0 ? 0 : errno;
  // Removed since the stat (a lock directory another process let go):
  // gone, not read-only.
  if (writeError == ENOENT) return -ENOENT;
  // A read-only mount is no read-only file: opening it for writing must
  // fail as a write-protected disk does (EROFS), not as a refused file.
  out.readOnly = (attributes & 0x01) != 0 || (writeError != 0 && writeError != EROFS);
  out.hidden = (attributes & 0x02) != 0;
  out.system = (attributes & 0x04) != 0;
  return 0;
}

int RealHostFileSystem::open(const std::string& path, HostOpenMode mode) {
  int flags = O_RDONLY;
  switch (mode) {
    case HostOpenMode::Read:
      flags = O_RDONLY;
      break;
    case HostOpenMode::ReadWrite:
      flags = O_RDWR;
      break;
    case HostOpenMode::Create:
      flags = O_WRONLY | O_CREAT;
      break;
    case HostOpenMode::CreateReadWrite:
      flags = O_RDWR | O_CREAT;
      break;
    case HostOpenMode::Directory:
      flags = O_RDONLY | O_DIRECTORY;
      break;
    case HostOpenMode::CreatePrivate:
      flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
    case HostOpenMode::DirectoryNoFollow:
      flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
      break;
  }
  const mode_t permissions = mode == HostOpenMode::CreatePrivate ? 0600 : 0666;
  const int fd = retryOnInterrupt([&] { return ::open(path.c_str(), flags | O_CLOEXEC, permissions); });
  return fd >= 0 ? fd : negativeErrno();
}

ssize_t RealHostFileSystem::read(int fd, void* buffer, size_t size) {
  const ssize_t n = retryOnInterrupt([&] { return ::read(fd, buffer, size); });
  return n >= 0 ? n : negativeErrno();
}

ssize_t RealHostFileSystem::readAt(int fd, void* buffer, size_t size, off_t offset) {
  const ssize_t n = retryOnInterrupt([&] { return ::pread(fd, buffer, size, offset); });
  return n >= 0 ? n : negativeErrno();
}

ssize_t RealHostFileSystem::write(int fd, const void* buffer, size_t size) {
  const ssize_t n = retryOnInterrupt([&] { return ::write(fd, buffer, size); });
  return n >= 0 ? n : negativeErrno();
}

int RealHostFileSystem::truncate(int fd, off_t length) {
  return retryOnInterrupt([&] { return ::ftruncate(fd, length); }) == 0 ? 0 : negativeErrno();
}

int RealHostFileSystem::seek(int fd, off_t offset) {
  return ::lseek(fd, offset, SEEK_SET) >= 0 ? 0 : negativeErrno();
}

int RealHostFileSystem::sync(int fd) {
  return retryOnInterrupt([&] { return ::fdatasync(fd); }) == 0 ? 0 : negativeErrno();
}

int RealHostFileSystem::close(int fd) {
  // close(2) must not be retried on EINTR: the descriptor is gone either way.
  return ::close(fd) == 0 || errno == EINTR ? 0 : negativeErrno();
}

int RealHostFileSystem::probeMarker(int fd, off_t offset) {
  struct flock lock = markerLock(F_WRLCK, offset);
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return negativeErrno();
  return lock.l_type == F_UNLCK ? 0 : 1;
}

int RealHostFileSystem::claimMarker(int fd, off_t offset) {
  struct flock lock = markerLock(F_RDLCK, offset);
  return retryOnInterrupt([&] { return fcntl(fd, F_OFD_SETLK, &lock); }) == 0 ? 0 : negativeErrno();
}

int RealHostFileSystem::releaseMarker(int fd, off_t offset) {
  struct flock lock = markerLock(F_UNLCK, offset);
  return retryOnInterrupt([&] { return fcntl(fd, F_OFD_SETLK, &lock); }) == 0 ? 0 : negativeErrno();
}

int RealHostFileSystem::tryLockFile(int fd, WholeFileLock lock) {
  const int operation = (lock == WholeFileLock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  if (retryOnInterrupt([&] { return ::flock(fd, operation); }) == 0) return 0;
  return errno == EWOULDBLOCK ? -EWOULDBLOCK : negativeErrno();
}

int RealHostFileSystem::unlockFile(int fd) {
  return ::flock(fd, LOCK_UN) == 0 ? 0 : negativeErrno();
}

int RealHostFileSystem::describe(int fd, HostFileInfo& out) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return negativeErrno();
  out = HostFileInfo{};
  out.size = static_cast<uint64_t>(info.st_size);
  out.device = static_cast<uint64_t>(info.st_dev);
  out.inode = static_cast<uint64_t>(info.st_ino);
  out.owner = info.st_uid;
  out.group = info.st_gid;
  out.permissions = info.st_mode & 07777;
  out.isRegular = S_ISREG(info.st_mode);
  out.isDirectory = S_ISDIR(info.st_mode);
  return 0;
}

int RealHostFileSystem::duplicate(int fd) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return copy >= 0 ? copy : negativeErrno();
}

int RealHostFileSystem::identify(int fd, HostFileIdentity& out) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return negativeErrno();
  out.device = info.st_dev;
  out.inode = info.st_ino;
  return 0;
}

int RealHostFileSystem::makeTemporaryDirectory(std::string& pattern) {
  return ::mkdtemp(pattern.data()) != nullptr ? 0 : negativeErrno();
}

int RealHostFileSystem::makeTemporaryFile(std::string& pattern) {
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  return fd >= 0 ? fd : negativeErrno();
}

int RealHostFileSystem::makeDirectory(const std::string& path, mode_t mode) {
  return ::mkdir(path.c_str(), mode) == 0 ? 0 : negativeErrno();
}

int RealHostFileSystem::changeMode(int fd, mode_t mode) {
  return ::fchmod(fd, mode) == 0 ? 0 : negativeErrno();
}

int RealHostFileSystem::changeOwner(int fd, uid_t owner, gid_t group) {
  return ::fchown(fd, owner, group) == 0 ? 0 : negativeErrno();
}

int RealHostFileSystem::renameEntry(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : negativeErrno();
}

int RealHostFileSystem::removeFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : negativeErrno();
}

int RealHostFileSystem::tryClaimExclusiveMarker(int fd, off_t offset) {
  struct flock lock = markerLock(F_WRLCK, offset);
  if (retryOnInterrupt([&] { return fcntl(fd, F_OFD_SETLK, &lock); }) == 0) return 0;
  return errno == EACCES ? -EAGAIN : negativeErrno();
}

int RealHostFileSystem::removeDirectory(const std::string& path) {
  return ::rmdir(path.c_str()) == 0 ? 0 : negativeErrno();
}

std::string canonicalHostPath(const std::string& path) {
  std::string canonical;
  return canonicalHostPath(path, canonical) == 0 ? canonical : path;
}

int canonicalHostPath(const std::string& path, std::string& canonical) {
  const std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  if (!resolved) return negativeErrno();
  canonical = resolved.get();
  return 0;
}

}  // namespace zephalon
