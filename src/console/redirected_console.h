#ifndef ZEPHALON_CONSOLE_REDIRECTED_CONSOLE_H_
#define ZEPHALON_CONSOLE_REDIRECTED_CONSOLE_H_

// The console when standard output is a file or a pipe: a plain byte
// stream that a script can read, and one write per flush.

#include <memory>

#include "console/console.h"
#include "host/clock.h"

namespace zephalon {

/// Redirected output: every byte appended to `fd`, line ends as CR LF, no
/// colour, an 80x25 screen cursor that prints do not move.
std::unique_ptr<Console> makeRedirectedConsole(int fd, MonotonicClock clock = coarseMonotonicNanoseconds);

}  // namespace zephalon

#endif  // ZEPHALON_CONSOLE_REDIRECTED_CONSOLE_H_
