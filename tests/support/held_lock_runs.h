#ifndef ZEPHALON_TESTS_SUPPORT_HELD_LOCK_RUNS_H_
#define ZEPHALON_TESTS_SUPPORT_HELD_LOCK_RUNS_H_

// Runs that meet a lock another process holds for ever: each must give up
// after the lock wait's bound, and end at once on SIGTERM.

#include <functional>
#include <string>
#include <vector>

#include "support/process.h"

namespace zephalon::testing {

/// One run started against a held lock, with what it is checked for.
struct WaitingRun {
  StartedProcess run;
  std::string where;  ///< the program and the lock, for messages
  /// Checks the run's result; `terminated` tells that it was sent SIGTERM.
  std::function<void(const ProcessResult& result, bool terminated)> check;
};

/// Twice, all at once: the runs `start` gives. The first time they wait
/// the whole bound and no longer than twice it; the second time a SIGTERM
/// after 0.3 s ends each, all within half the bound. `what` names the
/// lock in the line printed with the times.
void expectHeldLockBoundsEveryRun(const std::string& what, const std::function<std::vector<WaitingRun>()>& start);

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_HELD_LOCK_RUNS_H_
