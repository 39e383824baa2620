#include "host/output.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "host/interruption.h"

namespace zephalon {

void writeOutput(int fd, std::string_view bytes, bool waitForRoom) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (waitForRoom && n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && pendingInterruption() == 0) {
      pollfd room{fd, POLLOUT, 0};
      poll(&room, 1, 1000);
      continue;
    }
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace zephalon
