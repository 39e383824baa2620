#include "rotate/log_directory.h"

#include <new>

namespace zephalon {
namespace {

// How many free names are tried after the one asked for: name.1 ... name.99.
constexpr int kMostNumberedNames = 99;

// Makes or moves a file to `name`, or to the first of name.1 ... that is
// free: `place` gives 0, -EEXIST for a name that is taken, or -errno.
template <typename Place>
PlacedName underFreeName(const std::string& name, Place place) {
  for (int number = 0; number <= kMostNumberedNames; ++number) {
    const std::string candidate = number == 0 ? name : name + "." + std::to_string(number);
    const int placed = place(candidate);
    if (placed == 0) return PlacedName{0, candidate};
    if (placed != -EEXIST) return PlacedName{placed, {}};
  }
  return PlacedName{-EEXIST, {}};
}

}  // namespace

HostFileIdentity LogEntry::identity() const {
  HostFileIdentity identity;
  identity.device = static_cast<dev_t>(info.device);
  identity.inode = static_cast<ino_t>(info.inode);
  return identity;
}

LogDirectory::LogDirectory(HostFileSystem& host, const std::string& path, bool asOwner)
    : host_(host), rights_(host), directory_(host), path_(path) {
  std::string canonical;
  openError_ = canonicalHostPath(path, canonical);
  if (openError_ != 0) return;
  path_ = canonical;
  // The path has just been resolved, so no link is left on it: one that
  // appears there before the open (a directory on the way swapped for a
  // link) makes the open fail rather than lead elsewhere.
  const int fd = host_.openBeneath("/", canonical.substr(1), HostOpenMode::Directory, LinkRule::NoLinks);
  openError_ = directory_.take(fd, asOwner, canonical);
}

template <typename Work>
int LogDirectory::asOwner(Work work) {
  ActingAs acting(rights_, directory_.rights(), std::nothrow);
  if (!acting.taken()) return -EPERM;
  return work();
}

LogEntry LogDirectory::entry(const std::string& name) {
  LogEntry entry;
  const int fd = asOwner([&] { return host_.openInDirectory(directory_.fd(), name, HostOpenMode::Read); });
  if (fd < 0) {
    entry.error = fd;
    return entry;
  }
  entry.descriptor.emplace(host_, fd);
  entry.error = host_.describe(fd, entry.info);
  return entry;
}

int LogDirectory::moveEntry(const std::string& from, const std::string& to) {
  return asOwner([&] { return host_.renameInDirectory(directory_.fd(), from, to); });
}

PlacedName LogDirectory::moveToFreeName(const std::string& from, const std::string& name) {
  return underFreeName(name, [&](const std::string& candidate) { return moveEntry(from, candidate); });
}

PlacedName LogDirectory::writeToFreeName(const std::string& name, const std::string& bytes) {
  return underFreeName(name, [&](const std::string& candidate) { return writeNewFile(candidate, bytes); });
}

int LogDirectory::writeNewFile(const std::string& name, const std::string& bytes) {
  const int fd = asOwner([&] { return host_.openInDirectory(directory_.fd(), name, HostOpenMode::CreateExclusive); });
  if (fd < 0) return fd;
  HostDescriptor made(host_, fd);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = host_.write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      // Half a report is not left behind under a report's name.
      asOwner([&] { return host_.removeInDirectory(directory_.fd(), name); });
      return n < 0 ? static_cast<int>(n) : -ENOSPC;
    }
    done += static_cast<std::size_t>(n);
  }
  return host_.close(made.release());
}

bool LogDirectory::tryLock() { return host_.tryLockFile(directory_.fd(), WholeFileLock::Exclusive) == 0; }

void LogDirectory::unlock() { host_.unlockFile(directory_.fd()); }

}  // namespace zephalon
