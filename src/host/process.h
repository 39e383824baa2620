#ifndef ZEPHALON_HOST_PROCESS_H_
#define ZEPHALON_HOST_PROCESS_H_

// What the process finds when it starts: its standard output and error,
// and the host working directory.

#include <string>

namespace zephalon {

/// The descriptors of standard output and standard error.
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

/// True when standard output is a terminal.
bool standardOutputIsTerminal();

/// The host working directory, or "/" when it cannot be known (it was
/// removed, or its path is out of reach).
std::string hostWorkingDirectory();

/// This process's id.
long processId();
/// The process's effective user id.
unsigned effectiveUserId();

}  // namespace zephalon

#endif  // ZEPHALON_HOST_PROCESS_H_
