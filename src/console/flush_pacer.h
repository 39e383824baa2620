#ifndef ZEPHALON_CONSOLE_FLUSH_PACER_H_
#define ZEPHALON_CONSOLE_FLUSH_PACER_H_

// When buffered console output goes out. Sparse output (the banner, a
// report line now and then) goes out at once, so the screen and a `| tee`
// keep up; a stream of output goes out at most every 50 ms. The program has
// no timer, so the decision is taken on the console calls themselves, and
// reprints at a restored position, which come by the million, look at the
// clock only every few calls.

#include <cstdint>

#include "host/clock.h"

namespace zephalon {

class FlushPacer {
 public:
  static constexpr std::int64_t kInterval = 50'000'000;  ///< 20 flushes a second
  static constexpr std::int64_t kBurst = 16;             ///< flushes allowed at once after a quiet time
  static constexpr int kLongestCountdown = 16;

  explicit FlushPacer(MonotonicClock clock);

  /// The cursor was placed: the next item is a reprint at a restored
  /// position.
  void cursorPlaced() { positioned_ = true; }
  /// After an item of output, a line or a reprint as the cursor says: true
  /// when the output should go out now.
  bool itemWritten() {
    const bool due = positioned_ ? reprintWritten() : lineWritten();
    positioned_ = false;
    return due;
  }
  /// After an item of line output: true when the output should go out now.
  bool lineWritten() {
    countdown_ = 1;
    return allowed(clock_());
  }
  /// Between items, for output held back: true when it may go out now.
  bool idle() { return allowed(clock_()); }
  /// After a reprint at a restored position: true when the output should
  /// go out now. Cheap on most calls.
  bool reprintWritten() {
    if (--countdown_ > 0) return false;
    return reprintCheck();
  }

 private:
  bool reprintCheck();
  bool allowed(std::int64_t now);

  MonotonicClock clock_;
  std::int64_t last_;
  std::int64_t allowance_ = kBurst * kInterval;
  std::int64_t lastCheck_;
  int countdownLength_ = 1;
  int countdown_ = 1;
  bool positioned_ = false;
};

}  // namespace zephalon

#endif  // ZEPHALON_CONSOLE_FLUSH_PACER_H_
