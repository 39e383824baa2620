#ifndef ZEPHALON_HOST_HOST_FILE_SYSTEM_H_
#define ZEPHALON_HOST_HOST_FILE_SYSTEM_H_

// The seam to the Linux file system. Everything the system does with host
// files goes through this interface, so tests can swap in a fake tree or
// inject faults at a chosen call. Each call returns a negative errno on
// failure and never raises. The real one keeps a little of its own: the
// drive roots it opened, where the directories it opened lie, and a few
// threads that sync beside the caller.

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zephalon {

/// What name resolution needs to know of a host directory entry.
struct HostFileStatus {
  bool isRegular = false;    ///< a regular file, or a symbolic link to one
  bool isDirectory = false;  ///< a directory, or a symbolic link to one
  bool isLink = false;       ///< the entry itself is a symbolic link
  bool hidden = false;       ///< user.DOSATTRIB bit 0x02
  bool system = false;       ///< user.DOSATTRIB bit 0x04
  bool readOnly = false;     ///< user.DOSATTRIB bit 0x01, or not writable with the rights in use
  uid_t owner = 0;           ///< the owner's user id
  gid_t group = 0;           ///< the owner's group id
  uint64_t links = 1;        ///< hard links to the file
};

/// Which file an open descriptor reaches, whatever name it was opened by.
struct HostFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const HostFileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

/// What stat(2) of a path, following links, tells of a directory: which one
/// it is and when it last changed. A listing of it stays right while the
/// stamp stays the same, within the grain of its file system's clock.
struct HostEntryStamp {
  bool isDirectory = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t modified = 0;  ///< st_mtim, nanoseconds since the epoch
  int64_t changed = 0;   ///< st_ctim, the same
  bool operator==(const HostEntryStamp& other) const {
    return isDirectory == other.isDirectory && device == other.device && inode == other.inode &&
           modified == other.modified && changed == other.changed;
  }
  bool operator!=(const HostEntryStamp& other) const { return !(*this == other); }
};

/// A whole-file lock (flock(2)): shared or exclusive.
enum class WholeFileLock { Shared, Exclusive };

/// How a host file is opened: each is one set of open(2) flags, always with
/// O_NONBLOCK (a FIFO or a device swapped in never makes an open wait) and
/// O_CLOEXEC. A mode that may write never follows a symbolic link in the
/// last component (O_NOFOLLOW). A file that is created gets mode 0666
/// (less the umask) and no content.
enum class HostOpenMode {
  Read,             ///< O_RDONLY
  ReadWrite,        ///< O_RDWR | O_NOFOLLOW
  Create,           ///< O_WRONLY | O_CREAT | O_NOFOLLOW
  CreateReadWrite,  ///< O_RDWR | O_CREAT | O_NOFOLLOW
  /// O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW: a new file that must not
  /// exist yet (one made where a symbolic link was).
  CreateExclusive,
  Directory,        ///< O_RDONLY | O_DIRECTORY
  /// O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600: a private file that
  /// must not exist yet (the journal's own files).
  CreatePrivate,
  /// O_RDONLY | O_DIRECTORY | O_NOFOLLOW: a directory we just made, in a
  /// directory that another account may change under us.
  DirectoryNoFollow,
  /// O_PATH | O_DIRECTORY | O_NOFOLLOW: a directory on the way to another,
  /// which needs only the right to pass through it; it can be described,
  /// and opened from, but not read or synced.
  DirectoryPath,
};

/// True when the mode may change the file.
constexpr bool opensForWriting(HostOpenMode mode) {
  return mode != HostOpenMode::Read && mode != HostOpenMode::Directory && mode != HostOpenMode::DirectoryNoFollow &&
         mode != HostOpenMode::DirectoryPath;
}

/// How the components of a name below a directory are resolved.
enum class LinkRule {
  /// Symbolic links are followed while they stay below the directory: no
  /// "..", absolute link or /proc magic link leads out of it (-EXDEV).
  /// Below "/" every link stays below it.
  Beneath,
  /// No symbolic link is followed anywhere in the name (-ELOOP).
  NoLinks,
};

/// Whose rights the kernel checks file-system calls against: the
/// process's own, or an account's (its user, the group given and the
/// account's supplementary groups).
struct FileIdentity {
  bool own = true;
  uid_t user = 0;
  gid_t group = 0;

  static FileIdentity ofAccount(uid_t user, gid_t group) { return FileIdentity{false, user, group}; }
  bool operator==(const FileIdentity& other) const {
    return own == other.own && (own || (user == other.user && group == other.group));
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

/// What a run needs to know of an open file itself.
struct HostFileInfo {
  uint64_t size = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t permissions = 0;  ///< the mode's permission bits (07777)
  uint64_t links = 0;        ///< hard links to it
  bool isRegular = false;
  bool isDirectory = false;
};

/// What describe and locationOf tell of a directory just opened.
struct OpenedDirectoryFacts {
  int described = 0;  ///< 0 or -errno; `info` when 0 and asked for
  HostFileInfo info;
  int located = 0;  ///< 0 or -errno; `location` when 0
  std::string location;
};

class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;

  /// The names in a directory, without "." and "..". 0 or -errno.
  virtual int listDirectory(const std::string& path, std::vector<std::string>& names) = 0;
  /// Status of a path, following symbolic links (-ENOENT for one that
  /// leads nowhere). 0 or -errno.
  virtual int status(const std::string& path, HostFileStatus& out) = 0;
  /// stat(2) of a path, following symbolic links. 0 or -errno.
  virtual int stampOf(const std::string& path, HostEntryStamp& out) = 0;
  /// The coarsest step, in nanoseconds, in which the file system holding
  /// `path` may record a change's time, as its type tells (statfs(2)).
  /// 0 or -errno.
  virtual int timeGrainOf(const std::string& path, int64_t& nanoseconds) = 0;

  /// open(2). Returns a descriptor or -errno.
  virtual int open(const std::string& path, HostOpenMode mode) = 0;
  /// Opens `relative` (entry names joined by '/'; empty for `root` itself)
  /// below the directory `root`, resolving it by `rule`: openat2(2) with
  /// RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS (or RESOLVE_NO_SYMLINKS), or
  /// one component at a time where the kernel has no openat2 or refuses it.
  /// Beneath a root other than "/", an absolute link is followed when its
  /// target lies below the root. A descriptor or -errno.
  virtual int openBeneath(const std::string& root, const std::string& relative, HostOpenMode mode,
                          LinkRule rule) = 0;
  /// Opens the entry `name` (one component, or "." for the directory
  /// itself) of the directory open on `directoryFd`, never following a
  /// symbolic link (-ELOOP). A descriptor or -errno.
  virtual int openInDirectory(int directoryFd, const std::string& name, HostOpenMode mode) = 0;
  /// unlinkat(2) of the entry `name` of the directory open on
  /// `directoryFd` (a symbolic link itself, not what it leads to). 0 or
  /// -errno.
  virtual int removeInDirectory(int directoryFd, const std::string& name) = 0;
  /// renameat2(2) of the entry `from` of the directory open on
  /// `directoryFd` to its entry `to` (one component each), with
  /// RENAME_NOREPLACE: whatever is at `to` already, a symbolic link
  /// included, stays (-EEXIST). A link at `from` is renamed itself, never
  /// what it leads to. 0 or -errno (-EINVAL where the file system cannot
  /// rename so).
  virtual int renameInDirectory(int directoryFd, const std::string& from, const std::string& to) = 0;
  /// The canonical host path of what an open descriptor reaches (from
  /// /proc/self/fd). 0 or -errno.
  virtual int locationOf(int fd, std::string& path) = 0;
  /// From now on, file-system calls are checked against `identity`
  /// (setfsuid(2), setfsgid(2) and the account's groups); only the
  /// superuser may take another account's. 0 or -errno.
  virtual int useIdentity(const FileIdentity& identity) = 0;
  /// The groups of the account `user` in the group database, `group` among
  /// them (only `group` for a user the database does not know). 0 or -errno.
  virtual int groupsOf(uid_t user, gid_t group, std::vector<gid_t>& groups) = 0;
  /// read(2) at the descriptor's position: bytes read, 0 at the end, or -errno.
  virtual ssize_t read(int fd, void* buffer, size_t size) = 0;
  /// pread(2): bytes read or -errno.
  virtual ssize_t readAt(int fd, void* buffer, size_t size, off_t offset) = 0;
  /// write(2) at the descriptor's position: bytes written (possibly fewer) or -errno.
  virtual ssize_t write(int fd, const void* buffer, size_t size) = 0;
  /// ftruncate(2) to the given length; the position is not moved. 0 or -errno.
  virtual int truncate(int fd, off_t length) = 0;
  /// lseek(2) to an absolute offset. 0 or -errno.
  virtual int seek(int fd, off_t offset) = 0;
  /// fdatasync(2). 0 or -errno.
  virtual int sync(int fd) = 0;
  /// A sync that startSync began; finishSync gives its outcome.
  struct StartedSync {
    int fd = -1;
    int outcome = 0;  ///< of a sync already done
    int slot = -1;    ///< of one still under way
  };
  /// Begins sync of `fd` where the host can do it beside the caller's
  /// work, so that the caller's next work and the disk's overlap. The
  /// descriptor stays open until finishSync. By default the sync is done
  /// here and now.
  virtual StartedSync startSync(int fd) { return StartedSync{fd, sync(fd), -1}; }
  /// Waits for a sync startSync began: 0 or -errno. Once for each.
  virtual int finishSync(StartedSync& started) { return started.outcome; }
  /// close(2). 0 or -errno.
  virtual int close(int fd) = 0;

  /// Probes a one-byte open-file-description lock at `offset`:
  /// 1 when another open file description holds a lock there, 0 when free,
  /// -errno on failure (EINVAL where the file system has no OFD locks).
  virtual int probeMarker(int fd, off_t offset) = 0;
  /// Claims a one-byte OFD read lock at `offset`. 0 or -errno.
  virtual int claimMarker(int fd, off_t offset) = 0;
  /// Gives back a one-byte OFD lock at `offset`. 0 or -errno.
  virtual int releaseMarker(int fd, off_t offset) = 0;
  /// flock(2) without waiting: 0 when taken, -EWOULDBLOCK while another
  /// open file description holds a lock that conflicts, else -errno.
  virtual int tryLockFile(int fd, WholeFileLock lock) = 0;
  /// flock(LOCK_UN). 0 or -errno.
  virtual int unlockFile(int fd) = 0;

  /// A second descriptor of the same open file description (and so of
  /// the same OFD locks), closed on exec. The descriptor or -errno.
  virtual int duplicate(int fd) = 0;
  /// Device and inode of an open file (fstat(2)). 0 or -errno.
  virtual int identify(int fd, HostFileIdentity& out) = 0;

  /// The names in the directory open on `directoryFd`, without "." and
  /// "..". 0 or -errno.
  virtual int listOpenDirectory(int directoryFd, std::vector<std::string>& names) = 0;
  /// A new directory (mode 0700) in the directory open on `directoryFd`:
  /// `name` ends in "XXXXXX", which becomes what makes the name unique, as
  /// mkdtemp(3) does. 0 or -errno.
  virtual int makeTemporaryDirectory(int directoryFd, std::string& name) = 0;
  /// The same, a new empty file (mode 0600) opened for reading and
  /// writing, never through a link. Its descriptor or -errno.
  virtual int makeTemporaryFile(int directoryFd, std::string& name) = 0;
  /// mkdirat(2) of the entry `name` with `mode` (less the umask). 0 or -errno.
  virtual int makeDirectory(int directoryFd, const std::string& name, mode_t mode) = 0;
  /// fchmod(2) of an open file: no name, so no link, is followed. 0 or -errno.
  virtual int changeMode(int fd, mode_t mode) = 0;
  /// fchown(2) of an open file. 0 or -errno.
  virtual int changeOwner(int fd, uid_t owner, gid_t group) = 0;
  /// renameat(2) of the entry `from` of one directory to the entry `to` of
  /// another (or the same), each open on its descriptor; a link is moved,
  /// never followed. 0 or -errno.
  virtual int renameEntry(int fromDirectoryFd, const std::string& from, int toDirectoryFd,
                          const std::string& to) = 0;
  /// unlinkat(2) with AT_REMOVEDIR of the entry `name`. 0 or -errno.
  virtual int removeDirectory(int directoryFd, const std::string& name) = 0;
  /// readlinkat(2): where the symbolic link `name` leads. 0 or -errno.
  virtual int readLink(int directoryFd, const std::string& name, std::string& target) = 0;
  /// The bytes that an account without privileges may still write on the
  /// file system of `fd` (fstatvfs(2): what root's reserved blocks leave).
  /// 0 or -errno.
  virtual int freeSpaceOf(int fd, uint64_t& bytes) = 0;

  /// fstat(2) of an open descriptor. 0 or -errno.
  virtual int describe(int fd, HostFileInfo& out) = 0;
  /// describe (when `describing`) and then, unless that fails, locationOf
  /// of a directory that openBeneath has just opened. By default these two
  /// calls; the real host answers from its look at the open, where it kept
  /// the directory's place.
  virtual OpenedDirectoryFacts factsOfOpenedDirectory(int fd, bool describing);
  /// Takes a one-byte OFD write lock at `offset` without waiting: 0,
  /// -EAGAIN while another open file description holds a lock there, or
  /// -errno. Only programs of this system look at that byte.
  virtual int tryClaimExclusiveMarker(int fd, off_t offset) = 0;
};

/// Gives an open descriptor back on every way out, unless released.
class HostDescriptor {
 public:
  HostDescriptor(HostFileSystem& host, int fd) : host_(host), fd_(fd) {}
  ~HostDescriptor() {
    if (fd_ >= 0) host_.close(fd_);
  }
  HostDescriptor(HostDescriptor&& other) : host_(other.host_), fd_(other.release()) {}
  HostDescriptor(const HostDescriptor&) = delete;
  HostDescriptor& operator=(const HostDescriptor&) = delete;
  int fd() const { return fd_; }
  /// Closes it now.
  void reset() {
    if (fd_ >= 0) host_.close(fd_);
    fd_ = -1;
  }
  /// Keeps the descriptor open: the caller closes it now.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  HostFileSystem& host_;
  int fd_;
};

/// A sync begun beside the caller's work (startSync), as a value: it is
/// waited for at the latest when it goes, so that a descriptor it flushes
/// is never closed under it and nothing it leaves behind goes unseen. Keep
/// it beside (after) the descriptor it flushes.
class PendingSync {
 public:
  PendingSync() = default;
  PendingSync(HostFileSystem& host, int fd) : host_(&host), started_(host.startSync(fd)) {}
  PendingSync(PendingSync&& other) noexcept { *this = std::move(other); }
  PendingSync& operator=(PendingSync&& other) noexcept {
    if (this == &other) return *this;
    wait();
    host_ = other.host_;
    started_ = other.started_;
    outcome_ = other.outcome_;
    other.host_ = nullptr;
    return *this;
  }
  ~PendingSync() { wait(); }
  PendingSync(const PendingSync&) = delete;
  PendingSync& operator=(const PendingSync&) = delete;

  /// Waits until the data is on the disk: 0 or -errno, the same on every
  /// call. A sync never begun is 0.
  int wait() {
    if (host_ != nullptr) {
      outcome_ = host_->finishSync(started_);
      host_ = nullptr;
    }
    return outcome_;
  }

 private:
  HostFileSystem* host_ = nullptr;
  HostFileSystem::StartedSync started_;
  int outcome_ = 0;
};

class BackgroundSyncs;

/// The real thing: POSIX calls, retried on EINTR.
class RealHostFileSystem : public HostFileSystem {
 public:
  /// `withOpenat2` false resolves every openBeneath one component at a
  /// time, as on a kernel without openat2 (for tests of that way).
  explicit RealHostFileSystem(bool withOpenat2 = true);
  ~RealHostFileSystem() override;
  RealHostFileSystem(const RealHostFileSystem&) = delete;
  RealHostFileSystem& operator=(const RealHostFileSystem&) = delete;

  int listDirectory(const std::string& path, std::vector<std::string>& names) override;
  int status(const std::string& path, HostFileStatus& out) override;
  int stampOf(const std::string& path, HostEntryStamp& out) override;
  int timeGrainOf(const std::string& path, int64_t& nanoseconds) override;
  int open(const std::string& path, HostOpenMode mode) override;
  int openBeneath(const std::string& root, const std::string& relative, HostOpenMode mode, LinkRule rule) override;
  int openInDirectory(int directoryFd, const std::string& name, HostOpenMode mode) override;
  int removeInDirectory(int directoryFd, const std::string& name) override;
  int renameInDirectory(int directoryFd, const std::string& from, const std::string& to) override;
  int locationOf(int fd, std::string& path) override;
  int useIdentity(const FileIdentity& identity) override;
  int groupsOf(uid_t user, gid_t group, std::vector<gid_t>& groups) override;
  ssize_t read(int fd, void* buffer, size_t size) override;
  ssize_t readAt(int fd, void* buffer, size_t size, off_t offset) override;
  ssize_t write(int fd, const void* buffer, size_t size) override;
  int truncate(int fd, off_t length) override;
  int seek(int fd, off_t offset) override;
  int sync(int fd) override;
  /// On threads of their own (up to three, started as they are needed): a
  /// run's syncs go on while it works, and two of them at once.
  StartedSync startSync(int fd) override;
  int finishSync(StartedSync& started) override;
  int close(int fd) override;
  int probeMarker(int fd, off_t offset) override;
  int claimMarker(int fd, off_t offset) override;
  int releaseMarker(int fd, off_t offset) override;
  int tryLockFile(int fd, WholeFileLock lock) override;
  int unlockFile(int fd) override;
  int duplicate(int fd) override;
  int identify(int fd, HostFileIdentity& out) override;
  int listOpenDirectory(int directoryFd, std::vector<std::string>& names) override;
  int makeTemporaryDirectory(int directoryFd, std::string& name) override;
  int makeTemporaryFile(int directoryFd, std::string& name) override;
  int makeDirectory(int directoryFd, const std::string& name, mode_t mode) override;
  int changeMode(int fd, mode_t mode) override;
  int changeOwner(int fd, uid_t owner, gid_t group) override;
  int renameEntry(int fromDirectoryFd, const std::string& from, int toDirectoryFd, const std::string& to) override;
  int removeDirectory(int directoryFd, const std::string& name) override;
  int readLink(int directoryFd, const std::string& name, std::string& target) override;
  int freeSpaceOf(int fd, uint64_t& bytes) override;
  int describe(int fd, HostFileInfo& out) override;
  /// What was found right after the open, for a directory whose place was
  /// kept then.
  OpenedDirectoryFacts factsOfOpenedDirectory(int fd, bool describing) override;
  int tryClaimExclusiveMarker(int fd, off_t offset) override;

 private:
  // A directory opened beneath a root with no link on the way lies where
  // its name says: its path is kept, with the file it names, so that
  // locationOf need not ask /proc, a costly lookup.
  struct KnownLocation {
    int fd;
    HostFileInfo info;  // as it was when it was opened
    int64_t changed;    // its change time then
    std::string canonical;
  };
  struct KnownRoot {
    std::string path;       // as the drive map names it
    int fd;                 // O_PATH, kept for the run
    std::string canonical;  // empty until asked for
  };
  int rootOf(const std::string& root, KnownRoot*& known);
  void noteLocation(int fd, KnownRoot& root, const std::string& relative);
  void forgetLocation(int fd);

  bool withOpenat2_;
  std::unique_ptr<BackgroundSyncs> backgroundSyncs_;
  std::vector<KnownLocation> knownLocations_;
  std::deque<KnownRoot> knownRoots_;  // a deque: a root keeps its place as others come
};

/// The canonical form of an existing host path (realpath(3)). 0 or -errno.
int canonicalHostPath(const std::string& path, std::string& canonical);
/// The same, or the path as it is when it cannot be resolved.
std::string canonicalHostPath(const std::string& path);

}  // namespace zephalon

#endif  // ZEPHALON_HOST_HOST_FILE_SYSTEM_H_
