#ifndef ZEPHALON_TESTS_RELIABILITY_DISK_TRACE_H_
#define ZEPHALON_TESTS_RELIABILITY_DISK_TRACE_H_

// What a run does to the disk, recorded call by call, and what a power cut
// at any point of it may leave there. A file's bytes reach the disk only
// with its fdatasync; until then any of its later writes and cuts may be
// lost, the last one kept may be cut short. A directory's new entries,
// renames and removals reach it only with an fsync of that directory;
// until then they may be lost. The states a cut leaves are rebuilt from
// the trace and the tree as it was before the run, and written back into
// the tree, for the next run to meet.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/forwarding_host_file_system.h"

namespace zephalon::testing {

struct DiskEvent {
  enum Kind { Created, MadeDirectory, Removed, Renamed, Wrote, Cut, SyncedFile, SyncedDirectory, Marked } kind;
  std::string path;  ///< the entry (Renamed: its old name; SyncedDirectory: the directory; Marked: the mark)
  std::string to;    ///< Renamed: the new name
  uint64_t node = 0;  ///< the file's inode (Created, Wrote, Cut, SyncedFile)
  uint64_t offset = 0;  ///< Wrote: where; Cut: the length
  std::string bytes;    ///< Wrote
};

/// Files and directories below some roots, by host path.
struct DiskState {
  std::map<std::string, std::string> files;
  std::set<std::string> directories;
  bool operator==(const DiskState& other) const { return files == other.files && directories == other.directories; }
};

/// Passes every call on and records, by host path, what each does to the
/// files below `roots` (the tree and the journal).
class DiskTrace : public ForwardingFileSystem {
 public:
  DiskTrace(HostFileSystem& inner, std::vector<std::string> roots);
  std::vector<DiskEvent> events;
  /// Notes a point of the run (what the console printed) among the events.
  void mark(const std::string& what) { events.push_back(DiskEvent{DiskEvent::Marked, what, "", 0, 0, ""}); }
  /// The inode of each file below the roots when the trace began.
  const std::map<std::string, uint64_t>& initialNodes() const { return initialNodes_; }

  int open(const std::string& path, HostOpenMode mode) override;
  int openBeneath(const std::string& root, const std::string& relative, HostOpenMode mode, LinkRule rule) override;
  int openInDirectory(int directoryFd, const std::string& name, HostOpenMode mode) override;
  int removeInDirectory(int directoryFd, const std::string& name) override;
  ssize_t write(int fd, const void* buffer, size_t size) override;
  int truncate(int fd, off_t length) override;
  int sync(int fd) override;
  StartedSync startSync(int fd) override;
  int finishSync(StartedSync& started) override;
  int makeTemporaryFile(int directoryFd, std::string& name) override;
  int makeDirectory(int directoryFd, const std::string& name, mode_t mode) override;
  int renameEntry(int fromDirectoryFd, const std::string& from, int toDirectoryFd, const std::string& to) override;
  int removeDirectory(int directoryFd, const std::string& name) override;

 private:
  bool watched(const std::string& path) const;
  std::string entryPath(int directoryFd, const std::string& name);
  int opened(int fd, const std::string& path, bool existed);
  void synced(int fd);

  std::vector<std::string> roots_;
  std::map<std::string, uint64_t> initialNodes_;
};

/// The files and directories below `roots` now.
DiskState diskStateOf(const std::vector<std::string>& roots);

/// How a power cut treats what had not reached the disk yet.
enum class CutKeeps {
  Nothing,        ///< every unflushed change lost
  Everything,     ///< every change kept, as if flushed
  EntriesOnly,    ///< directory changes kept, unflushed bytes lost
  BytesOnly,      ///< unflushed bytes kept, directory changes lost
  SomeBytes,      ///< directory changes kept, each file's unflushed writes kept up to a point
};
constexpr CutKeeps kEveryCutKind[] = {CutKeeps::Nothing, CutKeeps::Everything, CutKeeps::EntriesOnly,
                                      CutKeeps::BytesOnly, CutKeeps::SomeBytes};
const char* cutKeepsName(CutKeeps keeps);

/// What the disk holds after a power cut just before event `at` (0 ..
/// events.size()), from `before`, the state when the trace began.
/// `seed` chooses the points of SomeBytes.
DiskState stateAfterCut(const DiskState& before, const std::map<std::string, uint64_t>& initialNodes,
                        const std::vector<DiskEvent>& events, std::size_t at, CutKeeps keeps, unsigned seed);

/// Makes the files and directories below `roots` what `state` holds.
void writeDiskState(const DiskState& state, const std::vector<std::string>& roots);

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_RELIABILITY_DISK_TRACE_H_
