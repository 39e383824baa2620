// A wait for a lock tries again until it gets it, and a signal ends it at
// once. (That the bound ends a wait for a lock held for ever, with 70, is
// shown by the real programs, in tests/e2e.)

#include "sharing/lock_wait.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "host/interruption.h"

namespace zephalon {
namespace {

TEST(LockWait, TriesAgainUntilTheLockIsFree) {
  int attempts = 0;
  waitForLock([&] { return ++attempts == 4; });
  EXPECT_EQ(attempts, 4);
}

TEST(LockWait, ASignalEndsTheWaitBeforeTheNextAttempt) {
  struct sigaction saved {};
  sigaction(SIGTERM, nullptr, &saved);
  installInterruptionHandlers();
  takeInterruption();
  int attempts = 0;
  EXPECT_THROW(waitForLock([&] {
                 if (++attempts == 2) ::raise(SIGTERM);
                 return false;
               }),
               Interrupted);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(takeInterruption(), SIGTERM);
  sigaction(SIGTERM, &saved, nullptr);
}

}  // namespace
}  // namespace zephalon
