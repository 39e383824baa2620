#ifndef ZEPHALON_SHARING_LOCK_WAIT_H_
#define ZEPHALON_SHARING_LOCK_WAIT_H_

// Waiting for a lock that someone else holds, without ever blocking: the
// lock is tried again after short pauses, a signal ends the wait at once,
// and a lock that stays taken for the whole bound is a sharing conflict.
// Anyone can take a lock of a directory they may read, so a wait that did
// not end could freeze a run for ever.

#include <cstdint>

namespace zephalon {

/// How long an open waits for a guard that someone else holds. A guard is
/// held only while an open looks at the markers, a few milliseconds.
constexpr std::int64_t kLockWaitNanoseconds = 10'000'000'000;

/// The pauses of one wait: the first after 1 ms, each one twice as long as
/// the one before, up to 50 ms.
class LockWait {
 public:
  /// Before the next attempt: a safe point (Interrupted is thrown when a
  /// signal arrived), then kPermissionDenied when the bound has run out,
  /// else a pause.
  void pause();

 private:
  std::int64_t deadline_ = 0;
  std::int64_t pause_ = 0;
};

/// Calls `attempt` until it returns true, pausing between calls.
template <typename Attempt>
void waitForLock(Attempt attempt) {
  if (attempt()) return;
  LockWait wait;
  do {
    wait.pause();
  } while (!attempt());
}

}  // namespace zephalon

#endif  // ZEPHALON_SHARING_LOCK_WAIT_H_
