// When buffered console output goes out, on a clock the test moves.

#include "console/flush_pacer.h"

#include <gtest/gtest.h>

namespace zephalon {
namespace {

std::int64_t now = 0;
std::int64_t testClock() { return now; }
constexpr std::int64_t kMs = 1'000'000;

TEST(FlushPacer, SendsSparseLinesAtOnce) {
  now = 0;
  FlushPacer pacer(testClock);
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(pacer.lineWritten()) << i;
    now += 60 * kMs;
  }
}

TEST(FlushPacer, AllowsABurstThenTwentyASecond) {
  now = 0;
  FlushPacer pacer(testClock);
  int flushes = 0;
  for (int i = 0; i < 100; ++i) flushes += pacer.lineWritten();
  EXPECT_EQ(flushes, FlushPacer::kBurst);
  flushes = 0;
  for (int ms = 1; ms <= 1000; ++ms) {  // a line every millisecond for a second
    now += kMs;
    flushes += pacer.lineWritten();
  }
  EXPECT_EQ(flushes, 20);
}

TEST(FlushPacer, LooksAtTheClockRarelyDuringAStreamOfReprints) {
  now = 0;
  static int reads = 0;
  FlushPacer pacer([]() -> std::int64_t {
    ++reads;
    return now;
  });
  reads = 0;
  int flushes = 0;
  for (int i = 0; i < 64000; ++i) flushes += pacer.reprintWritten();
  EXPECT_LT(reads, 64000 / FlushPacer::kLongestCountdown + 10);
  EXPECT_LE(flushes, FlushPacer::kBurst);
  now += 50 * kMs;
  bool flushed = false;
  for (int i = 0; i < FlushPacer::kLongestCountdown && !flushed; ++i) flushed = pacer.reprintWritten();
  EXPECT_TRUE(flushed);  // within one countdown of the time coming due
}

TEST(FlushPacer, SlowReprintsLookAtTheClockEveryTime) {
  now = 0;
  FlushPacer pacer(testClock);
  for (int i = 0; i < 1000; ++i) pacer.reprintWritten();  // a fast burst first
  int flushes = 0;
  for (int i = 0; i < 40; ++i) {
    now += 100 * kMs;
    flushes += pacer.reprintWritten();
  }
  // Only the first countdown after the burst goes by unseen.
  EXPECT_GE(flushes, 40 - FlushPacer::kLongestCountdown);
}

}  // namespace
}  // namespace zephalon
