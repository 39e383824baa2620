#include "console/flush_pacer.h"

#include <algorithm>

namespace zephalon {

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
