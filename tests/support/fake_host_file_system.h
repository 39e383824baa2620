#ifndef ZEPHALON_TESTS_SUPPORT_FAKE_HOST_FILE_SYSTEM_H_
#define ZEPHALON_TESTS_SUPPORT_FAKE_HOST_FILE_SYSTEM_H_

// A host file system that passes every call to another one (usually the
// real one on a temp tree) and can make chosen calls fail, stop writes at a
// byte budget, run an action after a call, and count what was called.

#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host_file_system.h"

namespace zephalon::testing {

/// The kinds of host call, one per HostFileSystem member.
enum class HostCall {
  ListDirectory,
  Status,
  Open,
  Read,
  ReadAt,
  Write,
  Truncate,
  Seek,
  Sync,
  Close,
  ProbeMarker,
  ClaimMarker,
  ReleaseMarker,
  TryLockFile,
  UnlockFile,
  Duplicate,
  Identify,
  MakeTemporaryDirectory,
  MakeTemporaryFile,
  MakeDirectory,
  ChangeMode,
  ChangeOwner,
  RenameEntry,
  RemoveDirectory,
  Describe,
  ClaimExclusiveMarker,
  OpenBeneath,
  OpenInDirectory,
  RemoveInDirectory,
  LocationOf,
  UseIdentity,
  StampOf,
  TimeGrainOf,
  ListOpenDirectory,
  ReadLink,
  FreeSpaceOf,
  GroupsOf,
  RenameInDirectory,
};
constexpr int kHostCallKinds = 38;

const char* hostCallName(HostCall kind);

class FaultInjectingFileSystem : public HostFileSystem {
 public:
  explicit FaultInjectingFileSystem(HostFileSystem& inner) : inner_(inner) {}

  /// The `nth` call (1-based, counted from the start) of `kind` fails with
  /// -`error` instead of reaching the inner file system.
  void failCall(HostCall kind, int nth, int error);
  /// The `nth` host call of any kind fails with -`error`.
  void failAnyCall(int nth, int error);
  /// A disk with `bytes` free: writes that make a file longer use that
  /// space, overwriting a file's own bytes uses none, and cutting a file
  /// gives its bytes back. The write that crosses the limit stores its
  /// part, and one that finds no room fails with -`error`.
  void limitWrites(std::size_t bytes, int error);
  /// Keeps count of the space writes use and cuts give back, without a
  /// limit: for each write, the space in use before it and what it adds.
  void trackSpace() { tracking_ = true; }
  struct SpaceUse {
    long long before;
    long long added;
  };
  const std::vector<SpaceUse>& spaceUses() const { return spaceUses_; }
  /// Runs `action` right after the `nth` call of `kind` (e.g. removes a
  /// file after the first directory listing).
  void after(HostCall kind, int nth, std::function<void()> action);
  /// Runs `action` right before the `nth` host call of any kind reaches
  /// the inner file system (e.g. ends the process there, as a kill would).
  void beforeAnyCall(int nth, std::function<void()> action) { beforeAny_.push_back(Action{HostCall::Open, nth, std::move(action)}); }

  int calls(HostCall kind) const { return counts_[static_cast<int>(kind)]; }
  int totalCalls() const { return static_cast<int>(history_.size()); }
  /// The kind of the `nth` host call made (1-based).
  HostCall callKind(int nth) const { return history_.at(static_cast<std::size_t>(nth - 1)); }
  /// Descriptors opened (or made, or duplicated) through this wrapper and
  /// not closed yet.
  std::size_t openDescriptors() const { return descriptors_.size(); }
  /// The identity the calls run with, as the last useIdentity that got
  /// through set it.
  const FileIdentity& identity() const { return identity_; }
  /// The identity each call of `kind` ran with, in order.
  std::vector<FileIdentity> identitiesOf(HostCall kind) const;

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
  int tryClaimExclusiveMarker(int fd, off_t offset) override;

 private:
  struct Fault {
    HostCall kind;
    bool anyKind;
    int nth;
    int error;
  };
  struct Action {
    HostCall kind;
    int nth;
    std::function<void()> run;
  };

  /// Counts the call; -errno when a fault is due, else 0.
  int enter(HostCall kind);
  void leave(HostCall kind);
  /// The call of `kind`: the due fault's -errno, or what `call` returns.
  template <typename Call>
  auto pass(HostCall kind, Call call) -> decltype(call());
  /// The same for a call that makes a descriptor, which is then counted.
  int passDescriptor(HostCall kind, const std::function<int()>& call);

  HostFileSystem& inner_;
  std::array<int, kHostCallKinds> counts_{};
  std::vector<HostCall> history_;
  std::vector<FileIdentity> identities_;  // of each call in history_
  FileIdentity identity_;
  std::vector<Fault> faults_;
  std::vector<Action> actions_;
  std::vector<Action> beforeAny_;
  /// The bytes past the end of the file that a write of `size` at the
  /// descriptor's position adds.
  long long growthOf(int fd, std::size_t size);

  bool writesLimited_ = false;
  bool tracking_ = false;
  long long freeSpace_ = 0;
  long long spaceInUse_ = 0;
  int writeError_ = 0;
  std::vector<SpaceUse> spaceUses_;
  std::map<int, long long> positions_;
  std::set<int> descriptors_;
};

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_FAKE_HOST_FILE_SYSTEM_H_
