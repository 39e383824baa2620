#ifndef ZEPHALON_TESTS_SUPPORT_CAPTURED_CONSOLE_H_
#define ZEPHALON_TESTS_SUPPORT_CAPTURED_CONSOLE_H_

// A redirected console on a memory file, whose bytes can be read back: the
// output of a phase run in-process, byte for byte.

#include <memory>
#include <string>

#include "console/console.h"
#include "host/clock.h"

namespace zephalon::testing {

class CapturedConsole {
 public:
  explicit CapturedConsole(MonotonicClock clock = coarseMonotonicNanoseconds);
  ~CapturedConsole();
  CapturedConsole(const CapturedConsole&) = delete;
  CapturedConsole& operator=(const CapturedConsole&) = delete;

  Console& console() { return *console_; }
  /// What reached the file so far, without flushing.
  std::string written() const;
  /// Everything written so far (the console is flushed first).
  std::string text();

 private:
  int fd_;
  std::unique_ptr<Console> console_;
};

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_CAPTURED_CONSOLE_H_
