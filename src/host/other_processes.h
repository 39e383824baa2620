#ifndef ZEPHALON_HOST_OTHER_PROCESSES_H_
#define ZEPHALON_HOST_OTHER_PROCESSES_H_

// Other processes, as zephalon-rotate meets them: the program it runs to
// its end with both of its output streams kept, and the processes that
// still hold a file open. Nothing here raises: what fails is told in the
// results.

#include <string>
#include <vector>

#include "host/host_file_system.h"

namespace zephalon {

/// A program that was run to its end, or could not be started.
struct FinishedProgram {
  int startError = 0;   ///< errno when it could not be started: it never ran
  int exitStatus = -1;  ///< its exit status, or 128 + the signal that ended it
  std::string output;   ///< all it wrote to standard output
  std::string errors;   ///< all it wrote to standard error
};

/// Runs `program` (a path) with `arguments` and exactly `environment`
/// (NAME=value texts), in the directory open on `directoryFd`, and keeps
/// both of its output streams. A SIGINT, SIGTERM or SIGHUP that reaches
/// this process meanwhile (installInterruptionHandlers) is passed on to the
/// program once, which then ends in its own way.
FinishedProgram runToItsEnd(const std::string& program, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment, int directoryFd);

/// True when `path` is a regular file this process may execute.
bool isExecutableFile(const std::string& path);

/// True while another process holds the file open: one of its descriptors
/// leads to it (among the processes whose descriptors this one may see:
/// its own user's, every one for root), or it holds a lock of the file
/// other than a flock (/proc/locks, which shows every user's: dosemu2 marks
/// each DOS open with open-file-description locks). A flock is left out:
/// the only one taken on a work log is the rotation's own.
bool othersHoldOpen(const HostFileIdentity& file);

}  // namespace zephalon

#endif  // ZEPHALON_HOST_OTHER_PROCESSES_H_
