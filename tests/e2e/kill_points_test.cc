// A run killed at every host call it makes, and the run that then puts its
// lists back killed at every call of its own: the next ordinary run leaves
// every list as one whole run does, or as two when the first had finished.
// Both programs, with and without backups of earlier runs in the tree. The
// kills are real: the process ends at the call, its locks with it.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "control/driver.h"
#include "reliability/disk_trace.h"
#include "reliability/list_states.h"
#include "support/captured_console.h"
#include "support/dos_lines.h"
#include "support/fake_host_file_system.h"
#include "support/log_lines.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

const std::vector<std::string> kLists = {"A/FILES.BBS", "B/FILES.BBS"};

void writeTree(const TempTree& tree, bool withBackups) {
  tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\A\\A.ZIP"), binkDownloadLine("C:\\B\\B.ZIP"),
                                   maxDownloadLine("C:\\A\\A2.ZIP")}));
  tree.write("A/FILES.BBS", " Area A\r\nA.ZIP  first\r\nA2.ZIP  second");
  tree.write("B/FILES.BBS", "B.ZIP  bee\r\nOTHER.ZIP  not counted\r\n");
  if (withBackups) {
    tree.write("A/files.bak", "an older backup\r\n");
    tree.write("B/files.bak", "an older backup\r\n");
  }
}

// The kill of every `stride`th call only, when ZEPHALON_KILL_STRIDE says so
// (the reliability script kills at every one).
int stride() {
  const char* text = std::getenv("ZEPHALON_KILL_STRIDE");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 1;
}

int runOn(const TempTree& tree, HostFileSystem& host, const ProgramFlavour& flavour) {
  CapturedConsole captured;
  RunEnvironment environment{host, captured.console(), tree.drives(), tree.root(), -1};
  environment.journal.directory = tree.journal();
  environment.actAsOwners = actAsOwnersHere();
  return runProgram(flavour, "bbs.log", environment);
}

// A whole run, or one killed (ended at once, as by SIGKILL) right before
// its `killAt`th host call, in a process of its own. Its status, 9 when it
// was killed; the calls it made when it was not.
struct Ending {
  int status;
  int calls;
};
Ending runKilledAt(const TempTree& tree, const ProgramFlavour& flavour, int killAt) {
  int channel[2];
  if (pipe(channel) != 0) return Ending{-1, 0};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    RealHostFileSystem real;
    FaultInjectingFileSystem host(real);
    if (killAt > 0) host.beforeAnyCall(killAt, [] { _exit(9); });
    const int status = runOn(tree, host, flavour);
    const int calls = host.totalCalls();
    if (write(channel[1], &calls, sizeof calls) != sizeof calls) _exit(125);
    _exit(status);
  }
  close(channel[1]);
  int calls = 0;
  if (read(channel[0], &calls, sizeof calls) != sizeof calls) calls = 0;
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return Ending{WIFEXITED(status) ? WEXITSTATUS(status) : -1, calls};
}

std::map<std::string, std::string> listsOf(const TempTree& tree) {
  std::map<std::string, std::string> lists;
  for (const std::string& list : kLists) lists[list] = tree.read(list);
  return lists;
}

bool journalLeft(const TempTree& tree) {
  for (const std::string& name : journalFiles(tree)) {
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".journal") == 0) return true;
  }
  return false;
}

TEST(KillPoints, AtEveryCallAndAtEveryCallOfTheRecoveryTheNextRunCountsOnce) {
  for (const ProgramFlavour* flavour : {&kZephalonFlavour, &kZephalon2Flavour}) {
    for (const bool withBackups : {false, true}) {
      const std::string variant =
          std::string(flavour->programName) + (withBackups ? ", backups in place" : ", no backups yet");
      TempTree tree;
      const std::vector<std::string> roots = {tree.root(), tree.journal()};
      writeTree(tree, withBackups);
      const DiskState before = diskStateOf(roots);
      const Ending whole = runKilledAt(tree, *flavour, 0);
      ASSERT_EQ(whole.status, kExitOrderly) << variant;
      const std::map<std::string, std::string> once = listsOf(tree);
      ASSERT_EQ(runKilledAt(tree, *flavour, 0).status, kExitOrderly) << variant;
      const std::map<std::string, std::string> twice = listsOf(tree);

      int kills = 0, recoveryKills = 0, wrong = 0;
      auto check = [&](const std::string& where, bool finished) {
        const int status = runKilledAt(tree, *flavour, 0).status;
        if (status == kExitOrderly && listsOf(tree) == (finished ? twice : once) && !journalLeft(tree)) return;
        ++wrong;
        ADD_FAILURE() << variant << ", " << where << ": the next run ended with " << status << ", the lists "
                      << (listsOf(tree) == (finished ? twice : once) ? "right" : "wrong")
                      << (journalLeft(tree) ? ", a journal left" : "");
      };
      for (int first = 1; first <= whole.calls && wrong < 6; first += stride()) {
        writeDiskState(before, roots);
        ++kills;
        ASSERT_EQ(runKilledAt(tree, *flavour, first).status, 9) << variant << ", kill at " << first;
        const bool finished = !journalLeft(tree) && listsOf(tree) == once;
        const std::string where = "killed at call " + std::to_string(first);
        if (!journalLeft(tree)) {
          check(where, finished);
          continue;
        }
        // What the killed run left is put back by the next run; that run is
        // killed in turn at each of its calls, up to the end of its work.
        const DiskState left = diskStateOf(roots);
        const Ending recovery = runKilledAt(tree, *flavour, 0);
        for (int second = 1; second < recovery.calls && wrong < 6; second += stride()) {
          writeDiskState(left, roots);
          ++recoveryKills;
          runKilledAt(tree, *flavour, second);
          // Killed after it finished, the recovering run has counted the log.
          const bool recoveredAndCounted = !journalLeft(tree) && listsOf(tree) == once;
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
