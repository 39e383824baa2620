#include "support/captured_console.h"

#include <sys/mman.h>
#include <unistd.h>

#include "console/redirected_console.h"

namespace zephalon::testing {

CapturedConsole::CapturedConsole(MonotonicClock clock)
    : fd_(memfd_create("console", MFD_CLOEXEC)), console_(makeRedirectedConsole(fd_, clock)) {}

CapturedConsole::~CapturedConsole() {
  console_.reset();
  close(fd_);
}

std::string CapturedConsole::written() const {
  std::string bytes;
  char buffer[65536];
  for (off_t offset = 0;;) {
    const ssize_t n = pread(fd_, buffer, sizeof buffer, offset);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return bytes;
}

std::string CapturedConsole::text() {
  console_->finish();
  return written();
}

}  // namespace zephalon::testing
