#ifndef ZEPHALON_TESTS_RELIABILITY_KILLED_RUNS_H_
#define ZEPHALON_TESTS_RELIABILITY_KILLED_RUNS_H_

// Runs of the program in a process of their own, ended at once (as by
// SIGKILL: no handler, no put-back, the locks going with the process) right
// before a chosen host call.

#include <string>
#include <vector>

#include "control/driver.h"
#include "support/temp_tree.h"

namespace zephalon::testing {

/// How a run ended: its status (9 when it was killed), the host calls it
/// made, and how many of them came before it opened its log (those of
/// putting back what an earlier run left).
struct Ending {
  int status = -1;
  int calls = 0;
  int callsBeforeTheLog = 0;
};

/// A run of `flavour` over `tree` (the log BBS.LOG, the tree's journal),
/// killed right before its `killAt`th host call; a whole run when 0.
Ending runKilledAt(const TempTree& tree, const ProgramFlavour& flavour, int killAt);

/// True when a run's journal is left in the tree's journal directory.
bool journalLeft(const TempTree& tree);

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_RELIABILITY_KILLED_RUNS_H_
