// A run killed outright (SIGKILL, the OOM killer, a power cut seen from the
// process) at any point, then an ordinary run of the same log: no line of
// any list is lost, and every download is counted once, or twice when the
// killed run had already finished.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "control/driver.h"
#include "reliability/list_states.h"
#include "reliability/realistic_tree.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

int killsWanted() {
  const char* text = std::getenv("ZEPHALON_KILL_RUNS");
  return text != nullptr ? std::atoi(text) : 40;
}

// True when a run's journal is left: the run was stopped before it finished.
bool journalLeft(const TempTree& tree) {
  const std::vector<std::string> names = journalFiles(tree);
  return std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return name.size() > 8 && name.compare(name.size() - 8, 8, ".journal") == 0;
  });
}

std::map<std::string, std::string> listsOf(const TempTree& tree, const CleanRun& clean) {
  std::map<std::string, std::string> lists;
  for (const auto& [list, bytes] : clean.finished) lists[list] = tree.read(list);
  return lists;
}

TEST(CrashRecovery, AKilledRunThenAnOrdinaryOneLosesNoLineAndCountsOnce) {
  for (const auto& [program, flavour] : {std::pair{"zephalon", &kZephalonFlavour}, {"zephalon2", &kZephalon2Flavour}}) {
    const RealisticTree realistic = realisticTree(400, 12, 3);
    const CleanRun clean = cleanRunOf(*flavour, realistic);
    ASSERT_EQ(clean.status, 0);
    TempTree tree;

    // What two whole runs of the log give, for a run killed after it
    // finished.
    realistic.writeTo(tree);
    const std::map<std::string, std::string> environment = {{"ZEPHALON_DRIVES", tree.driveMapText()},
                                                             {"ZEPHALON_JOURNAL", tree.journal()}};
    ASSERT_EQ(runProcess(programPath(program), {"bbs.log"}, tree.root(), environment).exitStatus, 0);
    ASSERT_EQ(listsOf(tree, clean), clean.finished);
    ASSERT_EQ(runProcess(programPath(program), {"bbs.log"}, tree.root(), environment).exitStatus, 0);
    const std::map<std::string, std::string> twice = listsOf(tree, clean);

    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(nowhere, 0);
    auto killedRun = [&](std::chrono::microseconds delay) {
      realistic.writeTo(tree);
      const pid_t pid = startProcess(programPath(program), {"bbs.log"}, tree.root(), environment, nowhere);
      if (delay.count() >= 0) {
        std::this_thread::sleep_for(delay);
        kill(pid, SIGKILL);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      return status;
    };
    // The shortest of a few whole runs: a busy machine only stretches it.
    std::chrono::microseconds duration = std::chrono::seconds(10);
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      ASSERT_EQ(killedRun(std::chrono::microseconds(-1)), 0);
      duration = std::min(duration, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start));
    }

    std::mt19937 random(20261223);
    std::uniform_int_distribution<long> delays(0, duration.count() * 11 / 10);
    int midway = 0, untouched = 0, finished = 0, counted = 0, lost = 0;
    const int runs = killsWanted();
    for (int run = 0; run < runs; ++run) {
      killedRun(std::chrono::microseconds(delays(random)));
      const std::string where = std::string(program) + " kill " + std::to_string(run);
      const std::map<std::string, std::string> afterKill = listsOf(tree, clean);
      bool countedBefore = false;
      if (journalLeft(tree)) {
        ++midway;
      } else if (afterKill == clean.finished) {
        ++finished;
        countedBefore = true;
      } else {
        // Killed before it cut any list, or after it had put them back.
        ++untouched;
        EXPECT_TRUE(changedLists(tree, clean).empty()) << where;
      }
      const ProcessResult again = runProcess(programPath(program), {"bbs.log"}, tree.root(), environment);
      // Killed once it had counted its log, before it could say so, the run
      // leaves a journal that says it did: the next run counts nothing.
      const bool toldCounted = again.exitStatus == kExitCountedBefore;
      if (toldCounted) ++counted;
      EXPECT_TRUE(again.exitStatus == 0 || toldCounted) << where << "\n" << again.output;
      const std::map<std::string, std::string> expected = countedBefore && !toldCounted ? twice : clean.finished;
      for (const auto& [list, bytes] : listsOf(tree, clean)) {
        if (bytes == expected.at(list)) continue;
        ++lost;
        ADD_FAILURE() << where << ": " << list << " is not as " << (countedBefore ? "two" : "one")
                      << " whole runs leave it";
      }
      EXPECT_EQ(journalFiles(tree).empty(), !toldCounted) << where;
      // The sysop archives such a log; its journal goes with it.
      if (toldCounted) {
        const std::string clear = "rm -rf '" + tree.journal() + "'";
        ASSERT_EQ(std::system(clear.c_str()), 0);
      }
    }
    close(nowhere);
    std::cout << "crash recovery | " << program << " | run of " << duration.count() << " us | kills " << runs
              << " | killed while lists were changing " << midway << " | before any change " << untouched
              << " | after it finished " << finished << " | after it counted, before it said so " << counted
              << " | lists wrong after the next run " << lost << std::endl;
    EXPECT_GT(midway, 0);
  }
}

}  // namespace
}  // namespace zephalon::testing
