#include "host/interruption.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace zephalon {
namespace {

// Started under nohup, or in the background by a script, a signal arrives
// already ignored: it stays ignored, the others are caught.
TEST(Interruption, LeavesSignalsIgnoredAtStartIgnored) {
  struct sigaction savedHangUp {}, savedTerminate {};
  sigaction(SIGHUP, nullptr, &savedHangUp);
  sigaction(SIGTERM, nullptr, &savedTerminate);
  signal(SIGHUP, SIG_IGN);
  signal(SIGTERM, SIG_DFL);

  installInterruptionHandlers();
  struct sigaction now {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_DFL);
  EXPECT_NE(now.sa_handler, SIG_IGN);

  takeInterruption();
  ::raise(SIGTERM);  // caught: it only sets the flag
  EXPECT_EQ(pendingInterruption(), SIGTERM);
  EXPECT_THROW(checkForInterruption(), Interrupted);
  EXPECT_EQ(takeInterruption(), SIGTERM);
  EXPECT_EQ(pendingInterruption(), 0);

  sigaction(SIGHUP, &savedHangUp, nullptr);
  sigaction(SIGTERM, &savedTerminate, nullptr);
}

// Ctrl-Z only asks: the stop comes at the next safe point.
TEST(Interruption, CtrlZWaitsForASafePoint) {
  struct sigaction saved {};
  sigaction(SIGTSTP, nullptr, &saved);
  signal(SIGTSTP, SIG_DFL);
  installInterruptionHandlers();
  EXPECT_FALSE(takeSuspendRequest());
  ::raise(SIGTSTP);  // caught: the process goes on
  EXPECT_TRUE(takeSuspendRequest());
  EXPECT_FALSE(takeSuspendRequest());
  sigaction(SIGTSTP, &saved, nullptr);
}

}  // namespace
}  // namespace zephalon
