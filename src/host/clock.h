#ifndef ZEPHALON_HOST_CLOCK_H_
#define ZEPHALON_HOST_CLOCK_H_

// The seam to the system's monotonic clock. Code that paces itself takes a
// MonotonicClock, so tests can hand it a clock they move by hand.

#include <cstdint>
#include <string>

namespace zephalon {

/// Monotonic time in nanoseconds.
using MonotonicClock = std::int64_t (*)();

/// The monotonic clock, exact to the nanosecond.
std::int64_t monotonicNanoseconds();
/// The monotonic clock as the kernel last stored it: a few milliseconds
/// coarse, but read without a system call.
std::int64_t coarseMonotonicNanoseconds();

/// The wall clock in nanoseconds since the epoch, the clock file times
/// are stamped from.
using WallClock = std::int64_t (*)();
std::int64_t wallClockNanoseconds();

/// The local time of the wall clock now, as YYYYMMDD-HHMMSS: the name a
/// rotated log takes.
std::string localTimeStamp();

/// Sleeps for about `nanoseconds`, or less when a signal arrives.
void sleepNanoseconds(std::int64_t nanoseconds);

}  // namespace zephalon

#endif  // ZEPHALON_HOST_CLOCK_H_
