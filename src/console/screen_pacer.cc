#include "console/screen_pacer.h"

#include <time.h>

#include <algorithm>

namespace zephalon {

std::int64_t coarseMonotonicNanoseconds() {
  // The coarse clock is read from memory without a system call; its few
  // milliseconds of resolution are plenty for pacing at 50 ms.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

FlushPacer::FlushPacer(MonotonicClock clock) : clock_(clock), last_(clock()), lastCheck_(last_) {}

bool FlushPacer::allowed(std::int64_t now) {
  // A token bucket: quiet time earns flushes, up to a small burst.
  allowance_ = std::min(kBurst * kInterval, allowance_ + std::max<std::int64_t>(0, now - last_));
  last_ = now;
  if (allowance_ < kInterval) return false;
  allowance_ -= kInterval;
  return true;
}

bool FlushPacer::reprintCheck() {
  const std::int64_t now = clock_();
  // Reprints coming faster than one a millisecond look at the clock ever
  // more rarely; slower ones on every call.
  if (now - lastCheck_ < 1'000'000) {
    countdownLength_ = std::min(countdownLength_ * 2, kLongestCountdown);
  } else {
    countdownLength_ = 1;
  }
  lastCheck_ = now;
  countdown_ = countdownLength_;
  return allowed(now);
}

}  // namespace zephalon
