#ifndef ZEPHALON_TESTS_RELIABILITY_LIST_STATES_H_
#define ZEPHALON_TESTS_RELIABILITY_LIST_STATES_H_

// What a list may hold after a run that was stopped anywhere: its bytes
// before the run, or its bytes after one of the run's complete rewrites of
// it (an area visited twice has two). A clean run records them: every time
// a descriptor that wrote a FILES.BBS is closed, the list is copied.


#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "control/driver.h"
#include "host/host_file_system.h"
#include "reliability/realistic_tree.h"
#include "support/fake_host_file_system.h"
#include "support/forwarding_host_file_system.h"
#include "support/temp_tree.h"

namespace zephalon::testing {

class RecordingFileSystem : public ForwardingFileSystem {
 public:
  explicit RecordingFileSystem(HostFileSystem& inner) : ForwardingFileSystem(inner) {}

  /// Host path -> every complete state a rewrite left.
  std::map<std::string, std::vector<std::string>> rewrites;
  /// Sizes of the writes, in call order.
  std::vector<std::size_t> writeSizes;

  int open(const std::string& path, HostOpenMode mode) override {
    const int fd = inner_.open(path, mode);
    const bool isList = path.size() >= 10 && path.compare(path.size() - 10, 10, "/FILES.BBS") == 0;
    if (fd >= 0 && isList && opensForWriting(mode)) writers_[fd] = path;
    return fd;
  }
  int openInDirectory(int directoryFd, const std::string& name, HostOpenMode mode) override {
    const int fd = inner_.openInDirectory(directoryFd, name, mode);
    std::string directory;
    if (fd >= 0 && name == "FILES.BBS" && opensForWriting(mode) && inner_.locationOf(directoryFd, directory) == 0) {
      writers_[fd] = directory + "/" + name;
    }
    return fd;
  }
  ssize_t write(int fd, const void* buffer, size_t size) override {
    writeSizes.push_back(size);
    return inner_.write(fd, buffer, size);
  }
  int close(int fd) override {
    const int result = inner_.close(fd);
    const auto writer = writers_.find(fd);
    if (writer != writers_.end()) {
      rewrites[writer->second].push_back(contentOf(writer->second));
      writers_.erase(writer);
    }
    return result;
  }

 private:
  std::string contentOf(const std::string& path) {
    std::string bytes;
    const int fd = inner_.open(path, HostOpenMode::Read);
    char block[8192];
    for (ssize_t n; fd >= 0 && (n = inner_.read(fd, block, sizeof block)) > 0;) {
      bytes.append(block, static_cast<std::size_t>(n));
    }
    if (fd >= 0) inner_.close(fd);
    return bytes;
  }

  std::map<int, std::string> writers_;
};

/// A clean run of a realistic tree, and what it tells about the others.
struct CleanRun {
  int status = -1;
  std::string output;
  /// List (relative path) -> the states it may be left in.
  std::map<std::string, std::set<std::string>> allowed;
  /// List -> its state after the clean run, and before it.
  std::map<std::string, std::string> finished;
  std::map<std::string, std::string> original;
  /// The space each write took, for a disk that fills at a chosen write.
  std::vector<FaultInjectingFileSystem::SpaceUse> spaceUses;
  std::vector<std::size_t> writeSizes;
  /// The kind of each host call the run made, in order.
  std::vector<HostCall> calls;
  int callsOf(HostCall kind) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), kind));
  }
};

/// Whether a run here acts as the owners of areas, as the programs do as
/// root.
inline bool actAsOwnersHere() { return geteuid() == 0; }

/// With `lockRoot`, the run takes the lock directories of the tree's
/// "locks" beside the byte markers.
inline CleanRun cleanRunOf(const ProgramFlavour& flavour, const RealisticTree& realistic, bool lockRoot = false) {
  TempTree tree;
  realistic.writeTo(tree);
  RealHostFileSystem real;
  RecordingFileSystem recording(real);
  FaultInjectingFileSystem counting(recording);
  counting.trackSpace();
  CapturedConsole captured;
  RunEnvironment environment{counting, captured.console(), tree.drives(), tree.root(), -1};
  environment.journal.directory = tree.journal();
  environment.actAsOwners = actAsOwnersHere();
  if (lockRoot) {
    tree.makeMemoryDirectory("locks");
    environment.lockRoots = lockRootsNamed(tree.path("locks"));
  }
  CleanRun run;
  run.status = runProgram(flavour, "bbs.log", environment);
  run.spaceUses = counting.spaceUses();
  run.output = captured.text();
  run.writeSizes = recording.writeSizes;
  for (int n = 1; n <= counting.totalCalls(); ++n) run.calls.push_back(counting.callKind(n));
  for (const std::string& list : realistic.lists) {
    std::set<std::string>& allowed = run.allowed[list];
    allowed.insert(realistic.files.at(list));
    for (const std::string& state : recording.rewrites[tree.path(list)]) allowed.insert(state);
    run.finished[list] = tree.read(list);
    run.original[list] = realistic.files.at(list);
  }
  return run;
}

/// The lists of `tree` that do not hold their bytes from before the run.
inline std::vector<std::string> changedLists(const TempTree& tree, const CleanRun& clean) {
  std::vector<std::string> changed;
  for (const auto& [list, bytes] : clean.original) {
    if (tree.read(list) != bytes) changed.push_back(list);
  }
  return changed;
}

/// The lists of `tree` that differ from the clean run's result.
inline std::vector<std::string> listsUnlikeCleanRun(const TempTree& tree, const CleanRun& clean) {
  std::vector<std::string> unlike;
  for (const auto& [list, bytes] : clean.finished) {
    if (tree.read(list) != bytes) unlike.push_back(list);
  }
  return unlike;
}

/// Files left in the tree's journal directory.
inline std::vector<std::string> journalFiles(const TempTree& tree) {
  std::vector<std::string> names;
  RealHostFileSystem host;
  host.listDirectory(tree.journal(), names);
  return names;
}

/// The lists of `tree` that hold none of their allowed states.
inline std::vector<std::string> damagedLists(const TempTree& tree, const CleanRun& clean) {
  std::vector<std::string> damaged;
  for (const auto& [list, allowed] : clean.allowed) {
    if (allowed.count(tree.read(list)) == 0) damaged.push_back(list);
  }
  return damaged;
}

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_RELIABILITY_LIST_STATES_H_
