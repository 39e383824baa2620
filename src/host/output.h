#ifndef ZEPHALON_HOST_OUTPUT_H_
#define ZEPHALON_HOST_OUTPUT_H_

// Console bytes out to a descriptor. Output never stops a run: a closed
// pipe, a full disk or a terminal that went away only loses the bytes.

#include <string_view>

namespace zephalon {

/// Writes all of `bytes` to `fd`, going on after an interrupted write, and
/// gives up silently at the first failure or write that stores nothing.
/// With `waitForRoom`, a descriptor left non-blocking by an earlier program
/// is waited on when full (unless a signal is pending) instead of given up.
void writeOutput(int fd, std::string_view bytes, bool waitForRoom);

}  // namespace zephalon

#endif  // ZEPHALON_HOST_OUTPUT_H_
