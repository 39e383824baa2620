/*
 * Reads the kernel's clocks through one shared helper that folds seconds and nanoseconds into a
 * single 64-bit count, formats local time and sleeps.
 */
#include "host/clock.h"

#include <time.h>

namespace zephalon {
namespace {

std::int64_t nanosecondsOf(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  // Widened before multiplying, so the product is 64-bit: 2 s and 5 ns give 2000000005.
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

std::int64_t monotonicNanoseconds() { return nanosecondsOf(CLOCK_MONOTONIC); }

std::int64_t wallClockNanoseconds() { return nanosecondsOf(CLOCK_REALTIME); }

std::int64_t coarseMonotonicNanoseconds() { return nanosecondsOf(CLOCK_MONOTONIC_COARSE); }

std::string localTimeStamp() {
  const time_t now = time(nullptr);
  tm local{};
  char stamp[32];
  if (localtime_r(&now, &local) == nullptr || strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0) {
    // Keeps the 15-character shape of a real stamp.
    return "00000000-000000";
  }
  return stamp;
}

void sleepNanoseconds(std::int64_t nanoseconds) {
  // Not resumed after a signal: the caller looks at the interruption flag.
  const timespec pause{static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
  // A negative count is refused with EINVAL, so it returns at once.
  nanosleep(&pause, nullptr);
}

}  // namespace zephalon
