#include "sharing/lock_wait.h"

#include <algorithm>

#include "base/run_error.h"
#include "host/clock.h"
#include "host/interruption.h"

namespace zephalon {
namespace {

constexpr std::int64_t kFirstPause = 1'000'000;
constexpr std::int64_t kLongestPause = 50'000'000;

}  // namespace

void LockWait::pause() {
  checkForInterruption();
  const std::int64_t now = monotonicNanoseconds();
  if (deadline_ == 0) {
    deadline_ = now + kLockWaitNanoseconds;
    pause_ = kFirstPause;
  }
  if (now >= deadline_) raiseRunError(kPermissionDenied);
  sleepNanoseconds(std::min(pause_, deadline_ - now));
  pause_ = std::min(pause_ * 2, kLongestPause);
  // A signal that arrived during the pause ends the wait before the next
  // attempt.
  checkForInterruption();
}

}  // namespace zephalon
