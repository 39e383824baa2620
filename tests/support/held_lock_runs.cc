/*
 * Runs a batch of waiting processes twice and times each batch from before its start to after its
 * last check: once left alone, once ended by SIGTERM.
 */
#include "support/held_lock_runs.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "sharing/lock_wait.h"

namespace zephalon::testing {

void expectHeldLockBoundsEveryRun(const std::string& what, const std::function<std::vector<WaitingRun>()>& start) {
  using Clock = std::chrono::steady_clock;
  // The bound comes from the lock wait's own constant, turned into seconds, so the limits below
  // follow when it changes.
  const double bound = static_cast<double>(kLockWaitNanoseconds) / 1e9;
  for (const bool terminate : {false, true}) {
    const Clock::time_point started = Clock::now();
    std::vector<WaitingRun> waiting = start();
    if (terminate) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      for (WaitingRun& w : waiting) kill(w.run.pid, SIGTERM);
    }
    // The processes wait side by side and are only reaped in turn, so the total is near the
    // longest single wait, not the sum.
    for (WaitingRun& w : waiting) {
      const ProcessResult result = finishProcess(w.run);
      if (terminate) {
        EXPECT_EQ(result.signal, SIGTERM) << w.where;
      } else {
        EXPECT_EQ(result.exitStatus, 255) << w.where;
      }
      w.check(result, terminate);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::cout << what << " held for ever | " << (terminate ? "SIGTERM after 0.3 s" : "no signal")
              << " | all ended after " << seconds << " s" << std::endl;
    if (terminate) {
      EXPECT_LT(seconds, bound / 2);
    } else {
      EXPECT_GE(seconds, bound);
      EXPECT_LT(seconds, 2 * bound);
    }
  }
}

}  // namespace zephalon::testing
