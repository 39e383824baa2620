#include "services/terminal.h"

#include <unistd.h>

namespace zephalon {

RealTerminal::RealTerminal(int outputFd) : outputFd_(outputFd) {}

bool RealTerminal::size(int&, int&) { return false; }

bool RealTerminal::queryCursor(int&, int&) { return false; }

void RealTerminal::write(std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::write(outputFd_, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace zephalon
