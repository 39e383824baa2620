#ifndef ZEPHALON_HOST_PROCESS_H_
#define ZEPHALON_HOST_PROCESS_H_

// What the process finds when it starts: its standard output, the host
// working directory, its ids and its environment.

#include <sys/types.h>

#include <string>
#include <vector>

namespace zephalon {

/// The descriptors of standard output and standard error.
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

/// True when standard output is a terminal.
bool standardOutputIsTerminal();

/// The host working directory, or "/" when it cannot be known (it was
/// removed, or its path is out of reach).
std::string hostWorkingDirectory();

/// The process id.
pid_t currentProcessId();
/// The effective user id.
uid_t effectiveUserId();
/// False only when no process has the id `processId`.
bool processExists(long processId);

/// Makes the descriptor table room for descriptors up to 511 (or the soft
/// limit of open files, if lower) and leaves nothing open: the kernel never
/// shrinks the table, and growing it once threads share it waits for every
/// CPU to pass a quiescent point, 13 to 27 ms of a run that keeps a
/// descriptor for each list. Called first, while the process has one
/// thread.
void sizeDescriptorTable();

/// A run keeps a descriptor open for each list it rewrote until it ends:
/// the soft limit of open files is raised as far as the hard one allows.
void allowOpenFilesUpToTheHardLimit();

/// The directory that holds this very program (from /proc/self/exe), or
/// the empty text when it cannot be known.
std::string ownProgramDirectory();
/// The process's environment, as NAME=value texts.
std::vector<std::string> processEnvironment();

/// Writes one line to standard error, for the sysop reading a cron mail.
void reportOnStandardError(const std::string& line);

}  // namespace zephalon

#endif  // ZEPHALON_HOST_PROCESS_H_
