#include "host/host_file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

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

// A name of one entry: no separator, not "." or "..", not empty.
bool isOneComponent(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// The names a directory stream gives, without "." and "..".
int readNames(DIR* directory, std::vector<std::string>& names) {
  try {
    names.clear();
    errno = 0;
    while (dirent* entry = readdir(directory)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names.emplace_back(entry->d_name);
    }
  } catch (const std::bad_alloc&) {
    return -ENOMEM;
  }
  return errno == 0 ? 0 : -errno;
}

// Random bytes from the kernel, fetched 256 at a time (the most that a
// signal never cuts short): every open beside a lock root names a few
// directories and files at random.
bool randomBytes(unsigned char* out, std::size_t size) {
  thread_local unsigned char pool[256];
  thread_local std::size_t left = 0;
  if (left < size) {
    if (getrandom(pool, sizeof pool, 0) != static_cast<ssize_t>(sizeof pool)) return false;
    left = sizeof pool;
  }
  std::memcpy(out, pool + sizeof pool - left, size);
  left -= size;
  return true;
}

// Makes an entry whose name ends in "XXXXXX" unique, as mkdtemp(3) does:
// `make` (a call that fails with EEXIST on a taken name) is tried with
// random letters in their place until one is free.
template <typename Make>
int makeUniquely(std::string& name, Make make) {
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kRandom = 6;
  if (name.size() < kRandom || name.compare(name.size() - kRandom, kRandom, "XXXXXX") != 0 ||
      !isOneComponent(name)) {
    return -EINVAL;
  }
  for (int tries = 0; tries < 1000; ++tries) {
    unsigned char bytes[kRandom];
    if (!randomBytes(bytes, sizeof bytes)) return -EIO;
    for (std::size_t i = 0; i < kRandom; ++i) name[name.size() - kRandom + i] = kLetters[bytes[i] % kLetters.size()];
    const int result = retryOnInterrupt(make);
    if (result >= 0) return result;
    if (errno != EEXIST) return negativeErrno();
  }
  return -EEXIST;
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

int flagsOf(HostOpenMode mode) {
  int flags = O_RDONLY;
  switch (mode) {
    case HostOpenMode::Read:
      flags = O_RDONLY;
      break;
    case HostOpenMode::ReadWrite:
      flags = O_RDWR | O_NOFOLLOW;
      break;
    case HostOpenMode::Create:
      flags = O_WRONLY | O_CREAT | O_NOFOLLOW;
      break;
    case HostOpenMode::CreateReadWrite:
      flags = O_RDWR | O_CREAT | O_NOFOLLOW;
      break;
    case HostOpenMode::CreateExclusive:
      flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
    case HostOpenMode::Directory:
      flags = O_RDONLY | O_DIRECTORY;
      break;
    case HostOpenMode::CreatePrivate:
      flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
    case HostOpenMode::DirectoryPath:
      flags = O_PATH | O_DIRECTORY | O_NOFOLLOW;
      break;
    case HostOpenMode::DirectoryNoFollow:
      flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
      break;
  }
  // A FIFO or a device put where a file was expected must never make an
  // open wait for a writer or a carrier.
  return flags | O_NONBLOCK | O_CLOEXEC;
}

mode_t permissionsOf(HostOpenMode mode) { return mode == HostOpenMode::CreatePrivate ? 0600 : 0666; }

// fdatasync(2): 0 or -errno.
int syncData(int fd) { return retryOnInterrupt([&] { return ::fdatasync(fd); }) == 0 ? 0 : negativeErrno(); }

int64_t nanosecondsOf(const struct timespec& time) {
  constexpr int64_t kSecond = 1000000000;
  return static_cast<int64_t>(time.tv_sec) * kSecond + time.tv_nsec;
}

HostFileInfo infoOf(const struct stat& status) {
  HostFileInfo info;
  info.size = static_cast<uint64_t>(status.st_size);
  info.device = static_cast<uint64_t>(status.st_dev);
  info.inode = static_cast<uint64_t>(status.st_ino);
  info.owner = status.st_uid;
  info.group = status.st_gid;
  info.permissions = status.st_mode & 07777;
  info.links = static_cast<uint64_t>(status.st_nlink);
  info.isRegular = S_ISREG(status.st_mode);
  info.isDirectory = S_ISDIR(status.st_mode);
  return info;
}

// openat2(2), which glibc does not wrap yet. A rename or mount while a name
// is resolved beneath a directory makes the kernel give up (EAGAIN); a few
// tries settle it.
int openAt2(int directoryFd, const std::string& name, int flags, mode_t permissions, std::uint64_t resolve) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? permissions : 0;
  how.resolve = resolve;
  for (int tries = 0;; ++tries) {
    const long fd = syscall(SYS_openat2, directoryFd, name.empty() ? "." : name.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == EINTR || (errno == EAGAIN && tries < 8)) continue;
    return negativeErrno();
  }
}

std::deque<std::string> componentsOf(std::string_view path) {
  std::deque<std::string> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return parts;
}

std::string joinedComponents(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
  return path;
}

// The name below `rootFd` (the directory `root`) with every symbolic link
// on its way replaced by what it names: no component of `out` is a link or
// "..", except a last one that is not to be followed. This only computes a
// name; the open that follows it refuses any link, so a link swapped in
// meanwhile leads nowhere. -EXDEV for a name that leads out of the root,
// -ELOOP for a link where none may be followed or for too many of them.
int linkFreeName(int rootFd, const std::string& root, const std::string& relative, bool followLast, LinkRule rule,
                 std::string& out) {
  constexpr int kMostLinks = 40;  // as the kernel's own resolution
  const bool wholeTree = root == "/";
  std::vector<std::string> done;
  std::deque<std::string> todo = componentsOf(relative);
  int links = 0;
  while (!todo.empty()) {
    const std::string part = std::move(todo.front());
    todo.pop_front();
    if (part == "..") {
      if (done.empty()) {
        if (!wholeTree) return -EXDEV;
        continue;  // ".." of "/" is "/"
      }
      done.pop_back();
      continue;
    }
    done.push_back(part);
    const std::string path = joinedComponents(done);
    struct stat info;
    if (::fstatat(rootFd, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && todo.empty()) break;  // a file yet to be made
      return negativeErrno();
    }
    if (!S_ISLNK(info.st_mode)) continue;
    if (rule == LinkRule::NoLinks) return -ELOOP;
    if (todo.empty() && !followLast) break;
    if (++links > kMostLinks) return -ELOOP;
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(rootFd, path.c_str(), target, sizeof target - 1);
    if (length < 0) return negativeErrno();
    std::string_view rest(target, static_cast<std::size_t>(length));
    done.pop_back();
    if (!rest.empty() && rest.front() == '/') {
      if (!wholeTree) {
        // An absolute link stays inside only when it names the root or
        // something below it.
        if (rest.substr(0, root.size()) != root || (rest.size() > root.size() && rest[root.size()] != '/')) {
          return -EXDEV;
        }
        rest.remove_prefix(root.size());
      }
      done.clear();
    }
    std::deque<std::string> named = componentsOf(rest);
    todo.insert(todo.begin(), named.begin(), named.end());
  }
  out = joinedComponents(done);
  return 0;
}

// Opens a name below `rootFd` without following any symbolic link, one
// component at a time, for kernels without openat2.
int openWithoutLinks(int rootFd, const std::string& relative, int flags, mode_t permissions) {
  std::deque<std::string> parts = componentsOf(relative);
  if (parts.empty()) return retryOnInterrupt([&] { return ::openat(rootFd, ".", flags | O_NOFOLLOW, permissions); });
  int directory = rootFd;
  while (true) {
    const std::string part = std::move(parts.front());
    parts.pop_front();
    const bool last = parts.empty();
    const int next = retryOnInterrupt([&] {
      return last ? ::openat(directory, part.c_str(), flags | O_NOFOLLOW, permissions)
                  : ::openat(directory, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    const int error = errno;
    if (directory != rootFd) ::close(directory);
    if (next < 0) return -error;
    if (last) return next;
    directory = next;
  }
}

// The identity file-system calls run with, and what taking one needs.
struct IdentityState {
  FileIdentity current;
  bool consistent = true;  // false after a change that failed half way
  bool ownGroupsKnown = false;
  std::vector<gid_t> ownGroups;
  std::map<std::pair<uid_t, gid_t>, std::vector<gid_t>> accountGroups;
};

IdentityState& identityState() {
  static IdentityState state;
  return state;
}

// The groups an account has on the host (the group database), with
// `group` among them; only `group` for a user the database does not know.
const std::vector<gid_t>& groupsOfAccount(IdentityState& state, uid_t user, gid_t group) {
  const auto known = state.accountGroups.find({user, group});
  if (known != state.accountGroups.end()) return known->second;
  std::vector<gid_t> groups{group};
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    int count = 64;
    groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(found->pw_name, group, groups.data(), &count) < 0) {
      groups.resize(static_cast<std::size_t>(count));
      if (getgrouplist(found->pw_name, group, groups.data(), &count) < 0) count = 0;
    }
    groups.resize(static_cast<std::size_t>(count));
    if (groups.empty()) groups.push_back(group);
  }
  return state.accountGroups.emplace(std::make_pair(user, group), std::move(groups)).first->second;
}

}  // namespace

int RealHostFileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) {
  // Closed on every way out, also when memory for a name runs out.
  const std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir(path.c_str()), &closedir);
  if (!directory) return negativeErrno();
  return readNames(directory.get(), names);
}

int RealHostFileSystem::status(const std::string& path, HostFileStatus& out) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return negativeErrno();
  const bool isLink = S_ISLNK(info.st_mode);
  if (isLink && ::stat(path.c_str(), &info) != 0) return negativeErrno();
  out = HostFileStatus{};
  out.isRegular = S_ISREG(info.st_mode);
  out.isDirectory = S_ISDIR(info.st_mode);
  out.isLink = isLink;
  out.links = static_cast<uint64_t>(info.st_nlink);
  out.owner = info.st_uid;
  out.group = info.st_gid;
  const uint32_t attributes = dosAttributesOf(path);
  // With the rights in use (AT_EACCESS), which may be another account's.
  const int writeError = faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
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

int RealHostFileSystem::stampOf(const std::string& path, HostEntryStamp& out) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return negativeErrno();
  out.isDirectory = S_ISDIR(info.st_mode);
  out.device = static_cast<uint64_t>(info.st_dev);
  out.inode = static_cast<uint64_t>(info.st_ino);
  out.modified = nanosecondsOf(info.st_mtim);
  out.changed = nanosecondsOf(info.st_ctim);
  return 0;
}

int RealHostFileSystem::timeGrainOf(const std::string& path, int64_t& nanoseconds) {
  struct statfs info;
  if (::statfs(path.c_str(), &info) != 0) return negativeErrno();
  // These keep nanoseconds, stamped from the kernel's clock as of its last
  // tick (at most 10 ms old). Every other type (FAT's two seconds, a
  // server's clock) gets two seconds.
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
      nanoseconds = 50 * 1000 * 1000;
      break;
    default:
      nanoseconds = 2000 * 1000 * 1000;
      break;
  }
  return 0;
}

int RealHostFileSystem::open(const std::string& path, HostOpenMode mode) {
  const int fd = retryOnInterrupt([&] { return ::open(path.c_str(), flagsOf(mode), permissionsOf(mode)); });
  return fd >= 0 ? fd : negativeErrno();
}

int RealHostFileSystem::openBeneath(const std::string& root, const std::string& relative, HostOpenMode mode,
                                    LinkRule rule) {
  KnownRoot* known = nullptr;
  const int rooted = rootOf(root, known);
  if (rooted < 0) return rooted;
  const int rootFd = known->fd;
  const int flags = flagsOf(mode);
  const mode_t permissions = permissionsOf(mode);
  // Below "/" nothing leads out, and an absolute link keeps its meaning.
  const bool wholeTree = root == "/";
  const std::uint64_t noLinks = RESOLVE_NO_MAGICLINKS | (rule == LinkRule::NoLinks ? RESOLVE_NO_SYMLINKS : 0);
  const std::uint64_t beneath = wholeTree ? 0 : RESOLVE_BENEATH;
  int fd = -ENOSYS;
  try {
    // A directory reached with no link on the way lies where its name
    // says; one with a link on the way (or that fails so) is opened again
    // under the rule as asked.
    bool tried = false;
    if (withOpenat2_ && mode == HostOpenMode::Directory) {
      fd = openAt2(rootFd, relative, flags, permissions, beneath | noLinks | RESOLVE_NO_SYMLINKS);
      if (fd >= 0) {
        try {
          noteLocation(fd, *known, relative);
        } catch (const std::bad_alloc&) {
          // Then locationOf asks /proc.
        }
        return fd;
      }
      tried = rule == LinkRule::NoLinks || fd == -ENOSYS || fd == -EPERM;
    }
    if (withOpenat2_ && !tried) fd = openAt2(rootFd, relative, flags, permissions, beneath | noLinks);
    // Without openat2 (before Linux 5.6, or refused by a seccomp filter),
    // and for an absolute link that may yet lead below the root, the name
    // is resolved here and opened with no link left in it.
    const bool kernelResolves = fd != -ENOSYS && fd != -EPERM;
    if (!kernelResolves || (fd == -EXDEV && rule == LinkRule::Beneath && !wholeTree)) {
      std::string linkFree;
      const int resolved = linkFreeName(rootFd, root, relative, (flags & O_NOFOLLOW) == 0, rule, linkFree);
      if (resolved < 0) {
        fd = resolved;
      } else {
        fd = kernelResolves ? openAt2(rootFd, linkFree, flags | O_NOFOLLOW, permissions,
                                      beneath | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS)
                            : -ENOSYS;
        if (fd == -ENOSYS || fd == -EPERM) fd = openWithoutLinks(rootFd, linkFree, flags, permissions);
      }
    }
  } catch (const std::bad_alloc&) {
    fd = -ENOMEM;
  }
  return fd;
}

int RealHostFileSystem::rootOf(const std::string& root, KnownRoot*& known) {
  // A drive's root is opened once a run: it is the sysop's name for it, and
  // the run keeps to the directory that name led to at first.
  for (KnownRoot& kept : knownRoots_) {
    if (kept.path == root) {
      known = &kept;
      return 0;
    }
  }
  const int fd = retryOnInterrupt([&] { return ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return negativeErrno();
  try {
    knownRoots_.push_back(KnownRoot{root, fd, {}});
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return -ENOMEM;
  }
  known = &knownRoots_.back();
  return 0;
}

// fdatasync on threads of their own, oldest first, so that a run goes on
// with its next list while the disk takes the last one, and two files the
// run waits for (a backup and the journal's record of it) reach the disk
// together. A thread is started when a sync finds every one busy, up to a
// few; they take no signal, which are the run's. A sync they cannot take
// (no thread could be started, every slot is busy) the caller does itself.
class BackgroundSyncs {
 public:
  BackgroundSyncs() = default;
  ~BackgroundSyncs() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }
  BackgroundSyncs(const BackgroundSyncs&) = delete;
  BackgroundSyncs& operator=(const BackgroundSyncs&) = delete;

  /// The slot the sync of `fd` waits in, or -1.
  int start(int fd) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (idle_ == 0 && started_ < kThreads) startThread();
    if (started_ == 0) return -1;
    for (int slot = 0; slot < kSlots; ++slot) {
      if (slots_[slot].state != State::Free) continue;
      slots_[slot] = Slot{fd, State::Queued, 0, ++lastTicket_};
      lock.unlock();
      queued_.notify_one();
      return slot;
    }
    return -1;
  }

  int finish(int slot) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return slots_[slot].state == State::Done; });
    slots_[slot].state = State::Free;
    return slots_[slot].outcome;
  }

 private:
  enum class State { Free, Queued, Running, Done };
  struct Slot {
    int fd = -1;
    State state = State::Free;
    int outcome = 0;
    std::uint64_t ticket = 0;
  };
  static constexpr int kSlots = 8;
  static constexpr int kThreads = 3;

  void startThread() {
    if (threadFailed_) return;
    // Started with every signal blocked, which it keeps.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      threads_[static_cast<std::size_t>(started_)] = std::thread([this] { work(); });
      ++started_;
    } catch (const std::system_error&) {
      threadFailed_ = true;
    } catch (const std::bad_alloc&) {
      threadFailed_ = true;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      Slot* next = nullptr;
      for (Slot& slot : slots_) {
        if (slot.state == State::Queued && (next == nullptr || slot.ticket < next->ticket)) next = &slot;
      }
      if (next == nullptr) {
        if (stopping_) return;
        ++idle_;
        queued_.wait(lock);
        --idle_;
        continue;
      }
      next->state = State::Running;
      const int fd = next->fd;
      lock.unlock();
      const int outcome = syncData(fd);
      lock.lock();
      next->outcome = outcome;
      next->state = State::Done;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable done_;
  std::array<Slot, kSlots> slots_;
  std::uint64_t lastTicket_ = 0;
  bool stopping_ = false;
  bool threadFailed_ = false;
  int started_ = 0;
  int idle_ = 0;  // threads waiting for a sync
  std::array<std::thread, kThreads> threads_;
};

RealHostFileSystem::RealHostFileSystem(bool withOpenat2) : withOpenat2_(withOpenat2) {}

RealHostFileSystem::~RealHostFileSystem() {
  for (const KnownRoot& root : knownRoots_) ::close(root.fd);
}

int RealHostFileSystem::openInDirectory(int directoryFd, const std::string& name, HostOpenMode mode) {
  if (!isOneComponent(name) && (name != "." || opensForWriting(mode))) return -EINVAL;
  const int fd = retryOnInterrupt(
      [&] { return ::openat(directoryFd, name.c_str(), flagsOf(mode) | O_NOFOLLOW, permissionsOf(mode)); });
  return fd >= 0 ? fd : negativeErrno();
}

int RealHostFileSystem::removeInDirectory(int directoryFd, const std::string& name) {
  if (!isOneComponent(name)) return -EINVAL;
  return ::unlinkat(directoryFd, name.c_str(), 0) == 0 ? 0 : negativeErrno();
}

int RealHostFileSystem::renameInDirectory(int directoryFd, const std::string& from, const std::string& to) {
  for (const std::string* name : {&from, &to}) {
    if (name->empty() || name->find('/') != std::string::npos || *name == "." || *name == "..") return -EINVAL;
  }
  return syscall(SYS_renameat2, directoryFd, from.c_str(), directoryFd, to.c_str(), RENAME_NOREPLACE) == 0
             ? 0
             : negativeErrno();
}

void RealHostFileSystem::noteLocation(int fd, KnownRoot& root, const std::string& relative) {
  forgetLocation(fd);
  for (std::string_view rest = relative; !rest.empty();) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  // The root's own place is asked for once.
  if (root.canonical.empty() && locationOf(root.fd, root.canonical) != 0) {
    root.canonical.clear();
    return;
  }
  struct stat opened;
  if (::fstat(fd, &opened) != 0) return;
  std::string path = root.canonical;
  if (!relative.empty()) {
    if (path != "/") path += '/';
    path += relative;
  }
  knownLocations_.push_back(KnownLocation{fd, infoOf(opened), nanosecondsOf(opened.st_ctim), std::move(path)});
}

void RealHostFileSystem::forgetLocation(int fd) {
  for (std::size_t k = 0; k < knownLocations_.size(); ++k) {
    if (knownLocations_[k].fd != fd) continue;
    knownLocations_[k] = std::move(knownLocations_.back());
    knownLocations_.pop_back();
    return;
  }
}

int RealHostFileSystem::locationOf(int fd, std::string& path) {
  // Told once, right after the open: a directory renamed since (its change
  // time moves) or a number taken by another file is asked of /proc.
  for (KnownLocation& known : knownLocations_) {
    if (known.fd != fd) continue;
    KnownLocation taken = std::move(known);
    forgetLocation(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0 || static_cast<uint64_t>(info.st_dev) != taken.info.device ||
        static_cast<uint64_t>(info.st_ino) != taken.info.inode || nanosecondsOf(info.st_ctim) != taken.changed) {
      break;
    }
    path.swap(taken.canonical);
    return 0;
  }
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link, target, sizeof target);
  if (length < 0) return negativeErrno();
  if (length == sizeof target) return -ENAMETOOLONG;
  const std::string_view found(target, static_cast<std::size_t>(length));
  constexpr std::string_view kDeleted = " (deleted)";
  if (found.empty() || found.front() != '/' ||
      (found.size() >= kDeleted.size() && found.substr(found.size() - kDeleted.size()) == kDeleted)) {
    return -ENOENT;
  }
  try {
    path.assign(found);
  } catch (const std::bad_alloc&) {
    return -ENOMEM;
  }
  return 0;
}

int RealHostFileSystem::useIdentity(const FileIdentity& identity) {
  IdentityState& state = identityState();
  if (state.consistent && identity == state.current) return 0;
  try {
    if (!state.ownGroupsKnown) {
      const int count = getgroups(0, nullptr);
      if (count < 0) return negativeErrno();
      state.ownGroups.resize(static_cast<std::size_t>(count));
      if (getgroups(count, state.ownGroups.data()) != count) return -EIO;
      state.ownGroupsKnown = true;
    }
    const uid_t user = identity.own ? geteuid() : identity.user;
    const gid_t group = identity.own ? getegid() : identity.group;
    const std::vector<gid_t>& groups = identity.own ? state.ownGroups : groupsOfAccount(state, user, group);
    // Whatever fails from here leaves the rights half changed: the next
    // change sets all of them again.
    state.consistent = false;
    if (setgroups(groups.size(), groups.data()) != 0) return negativeErrno();
    setfsgid(group);
    if (static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) != group) return -EPERM;
    setfsuid(user);
    if (static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) != user) return -EPERM;
  } catch (const std::bad_alloc&) {
    return -ENOMEM;
  }
  state.current = identity;
  state.consistent = true;
  return 0;
}

int RealHostFileSystem::groupsOf(uid_t user, gid_t group, std::vector<gid_t>& groups) {
  try {
    groups = groupsOfAccount(identityState(), user, group);
  } catch (const std::bad_alloc&) {
    return -ENOMEM;
  }
  return 0;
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

int RealHostFileSystem::sync(int fd) { return syncData(fd); }

HostFileSystem::StartedSync RealHostFileSystem::startSync(int fd) {
  if (!backgroundSyncs_) {
    try {
      backgroundSyncs_ = std::make_unique<BackgroundSyncs>();
    } catch (const std::bad_alloc&) {
      return StartedSync{fd, sync(fd), -1};
    }
  }
  const int slot = backgroundSyncs_->start(fd);
  if (slot < 0) return StartedSync{fd, sync(fd), -1};
  return StartedSync{fd, 0, slot};
}

int RealHostFileSystem::finishSync(StartedSync& started) {
  if (started.slot < 0) return started.outcome;
  started.outcome = backgroundSyncs_->finish(started.slot);
  started.slot = -1;
  return started.outcome;
}

int RealHostFileSystem::close(int fd) {
  forgetLocation(fd);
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
  out = infoOf(info);
  return 0;
}

OpenedDirectoryFacts HostFileSystem::factsOfOpenedDirectory(int fd, bool describing) {
  OpenedDirectoryFacts facts;
  if (describing) facts.described = describe(fd, facts.info);
  if (facts.described == 0) facts.located = locationOf(fd, facts.location);
  return facts;
}

OpenedDirectoryFacts RealHostFileSystem::factsOfOpenedDirectory(int fd, bool describing) {
  // The look taken right after the open tells what a look now would: the
  // open and this call are one lookup.
  for (KnownLocation& known : knownLocations_) {
    if (known.fd != fd) continue;
    OpenedDirectoryFacts facts;
    if (describing) facts.info = known.info;
    facts.location.swap(known.canonical);
    forgetLocation(fd);
    return facts;
  }
  return HostFileSystem::factsOfOpenedDirectory(fd, describing);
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

int RealHostFileSystem::listOpenDirectory(int directoryFd, std::vector<std::string>& names) {
  // The stream reads through a descriptor of its own, from the start.
  const int own = ::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return negativeErrno();
  const std::unique_ptr<DIR, int (*)(DIR*)> directory(fdopendir(own), &closedir);
  if (!directory) {
    const int error = negativeErrno();
    ::close(own);
    return error;
  }
  return readNames(directory.get(), names);
}

int RealHostFileSystem::makeTemporaryDirectory(int directoryFd, std::string& name) {
  return makeUniquely(name, [&] { return ::mkdirat(directoryFd, name.c_str(), 0700); });
}

int RealHostFileSystem::makeTemporaryFile(int directoryFd, std::string& name) {
  return makeUniquely(name, [&] {
    return ::openat(directoryFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
}

int RealHostFileSystem::makeDirectory(int directoryFd, const std::string& name, mode_t mode) {
  if (!isOneComponent(name)) return -EINVAL;
  return ::mkdirat(directoryFd, name.c_str(), mode) == 0 ? 0 : negativeErrno();
}

int RealHostFileSystem::changeMode(int fd, mode_t mode) {
  return ::fchmod(fd, mode) == 0 ? 0 : negativeErrno();
}

int RealHostFileSystem::changeOwner(int fd, uid_t owner, gid_t group) {
  return ::fchown(fd, owner, group) == 0 ? 0 : negativeErrno();
}

int RealHostFileSystem::renameEntry(int fromDirectoryFd, const std::string& from, int toDirectoryFd,
                                    const std::string& to) {
  if (!isOneComponent(from) || !isOneComponent(to)) return -EINVAL;
  return ::renameat(fromDirectoryFd, from.c_str(), toDirectoryFd, to.c_str()) == 0 ? 0 : negativeErrno();
}

int RealHostFileSystem::tryClaimExclusiveMarker(int fd, off_t offset) {
  struct flock lock = markerLock(F_WRLCK, offset);
  if (retryOnInterrupt([&] { return fcntl(fd, F_OFD_SETLK, &lock); }) == 0) return 0;
  return errno == EACCES ? -EAGAIN : negativeErrno();
}

int RealHostFileSystem::removeDirectory(int directoryFd, const std::string& name) {
  if (!isOneComponent(name)) return -EINVAL;
  return ::unlinkat(directoryFd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : negativeErrno();
}

int RealHostFileSystem::readLink(int directoryFd, const std::string& name, std::string& target) {
  if (!isOneComponent(name)) return -EINVAL;
  char buffer[PATH_MAX];
  const ssize_t n = ::readlinkat(directoryFd, name.c_str(), buffer, sizeof buffer);
  if (n < 0) return negativeErrno();
  if (static_cast<std::size_t>(n) == sizeof buffer) return -ENAMETOOLONG;
  try {
    target.assign(buffer, static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return -ENOMEM;
  }
  return 0;
}

int RealHostFileSystem::freeSpaceOf(int fd, uint64_t& bytes) {
  struct statvfs info;
  if (retryOnInterrupt([&] { return ::fstatvfs(fd, &info); }) != 0) return negativeErrno();
  bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  return 0;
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
