// A run killed at every host call it makes, and the run that then puts its
// lists back killed at the calls of that work (every 16th after each first
// kill, the first kills together reaching every one): the next ordinary
// run leaves every list as one whole run does, or as two when the first
// had finished.
// Both programs, with and without backups of earlier runs in the tree. The
// kills are real: the process ends at the call, its locks with it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "control/driver.h"
#include "reliability/disk_trace.h"
#include "reliability/killed_runs.h"
#include "reliability/small_tree.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

// The recovering run is killed at every `stride`th call of its recovery,
// starting at a point that moves with the first kill, so that together the
// first kills reach every one; ZEPHALON_KILL_STRIDE=1 (the reliability
// script) kills it at every call after every first kill.
int stride() {
  const char* text = std::getenv("ZEPHALON_KILL_STRIDE");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 16;
}

TEST(KillPoints, AtEveryCallAndAtEveryCallOfTheRecoveryTheNextRunCountsOnce) {
  for (const ProgramFlavour* flavour : {&kZephalonFlavour, &kZephalon2Flavour}) {
    for (const bool withBackups : {false, true}) {
      const std::string variant =
          std::string(flavour->programName) + (withBackups ? ", backups in place" : ", no backups yet");
      TempTree tree;
      const std::vector<std::string> roots = {tree.root(), tree.journal()};
      writeSmallTree(tree, withBackups);
      const DiskState before = diskStateOf(roots);
      const Ending whole = runKilledAt(tree, *flavour, 0);
      ASSERT_EQ(whole.status, kExitOrderly) << variant;
      const std::map<std::string, std::string> once = smallTreeListsOf(tree);
      ASSERT_EQ(runKilledAt(tree, *flavour, 0).status, kExitOrderly) << variant;
      const std::map<std::string, std::string> twice = smallTreeListsOf(tree);

      int kills = 0, recoveryKills = 0, wrong = 0;
      // A run killed once it had counted its log leaves a journal that says
      // so: the next run then counts nothing, and ends with 65.
      auto check = [&](const std::string& where, bool finished) {
        const int status = runKilledAt(tree, *flavour, 0).status;
        if (status == kExitOrderly && smallTreeListsOf(tree) == (finished ? twice : once) && !journalLeft(tree)) return;
        if (status == kExitCountedBefore && smallTreeListsOf(tree) == once) return;
        ++wrong;
        ADD_FAILURE() << variant << ", " << where << ": the next run ended with " << status << ", the lists "
                      << (smallTreeListsOf(tree) == (finished ? twice : once) ? "right" : "wrong")
                      << (journalLeft(tree) ? ", a journal left" : "");
      };
      for (int first = 1; first <= whole.calls && wrong < 6; ++first) {
        writeDiskState(before, roots);
        ++kills;
        const int killed = runKilledAt(tree, *flavour, first).status;
        if (killed == kExitOrderly) break;  // the run made fewer calls this time
        ASSERT_EQ(killed, 9) << variant << ", kill at " << first;
        const bool finished = !journalLeft(tree) && smallTreeListsOf(tree) == once;
        const std::string where = "killed at call " + std::to_string(first);
        if (!journalLeft(tree)) {
          check(where, finished);
          continue;
        }
        // What the killed run left is put back by the next run; that run is
        // killed in turn at its calls, up to the end of that work (later
        // kills are those of an ordinary run, above).
        const DiskState left = diskStateOf(roots);
        const Ending recovery = runKilledAt(tree, *flavour, 0);
        for (int second = 1 + first % stride(); second <= recovery.callsBeforeTheLog && wrong < 6;
             second += stride()) {
          writeDiskState(left, roots);
          ++recoveryKills;
          runKilledAt(tree, *flavour, second);
          // Killed after it finished, the recovering run has counted the log.
          const bool recoveredAndCounted = !journalLeft(tree) && smallTreeListsOf(tree) == once;
          check(where + ", its recovery killed at call " + std::to_string(second), recoveredAndCounted);
        }
        writeDiskState(left, roots);
        check(where, false);
      }
      std::cout << "kill points | " << variant << " | calls " << whole.calls << " | kills " << kills
                << " | kills of the recovery " << recoveryKills << " | wrong after the next run " << wrong
                << std::endl;
    }
  }
}

}  // namespace
}  // namespace zephalon::testing
