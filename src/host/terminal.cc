#include "host/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "host/clock.h"
#include "host/output.h"

namespace zephalon {
namespace {

constexpr int kReplyDeadlineMs = 1000;

bool windowSize(int fd, int& width, int& height) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  width = size.ws_col;
  height = size.ws_row;
  return true;
}

long long millisecondsNow() { return monotonicNanoseconds() / 1'000'000; }

bool askCursor(int fd, int& row, int& column) {
  // A background job that touched the terminal modes would be stopped by
  // the shell; it goes without an answer instead.
  if (tcgetpgrp(fd) != getpgrp()) return false;
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) return false;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return false;

  bool answered = false;
  static constexpr char kQuery[] = "\x1b[6n";
  if (::write(fd, kQuery, sizeof kQuery - 1) == static_cast<ssize_t>(sizeof kQuery - 1)) {
    std::string received;
    const long long deadline = millisecondsNow() + kReplyDeadlineMs;
    while (!answered) {
      const long long left = deadline - millisecondsNow();
      if (left <= 0) break;
      pollfd waiting{fd, POLLIN, 0};
      const int ready = poll(&waiting, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (waiting.revents & POLLIN) == 0) break;
      char bytes[64];
      const ssize_t n = ::read(fd, bytes, sizeof bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (received.size() < 4096) received.append(bytes, static_cast<std::size_t>(n));
      answered = findCursorReply(received, row, column);
    }
  }
  tcsetattr(fd, TCSANOW, &saved);
  return answered && row > 0 && column > 0;
}

}  // namespace

bool findCursorReply(std::string_view bytes, int& row, int& column) {
  for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos; at = bytes.find("\x1b[", at + 1)) {
    std::size_t i = at + 2;
    int numbers[2] = {0, 0};
    bool ok = true;
    for (int k = 0; k < 2 && ok; ++k) {
      const std::size_t first = i;
      while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i - first < 6) {
        numbers[k] = numbers[k] * 10 + (bytes[i++] - '0');
      }
      const char end = k == 0 ? ';' : 'R';
      ok = i > first && i < bytes.size() && bytes[i] == end;
      ++i;
    }
    if (ok) {
      row = numbers[0];
      column = numbers[1];
      return true;
    }
  }
  return false;
}

RealTerminal::RealTerminal(int outputFd) : outputFd_(outputFd) {}

bool RealTerminal::size(int& width, int& height) {
  if (windowSize(outputFd_, width, height)) return true;
  const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  const bool known = windowSize(tty, width, height);
  close(tty);
  return known;
}

bool RealTerminal::queryCursor(int& row, int& column) {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  // Output sent to a terminal that is not ours: our cursor says nothing about it.
  const bool ours = tcgetsid(outputFd_) == getsid(0);
  const bool answered = ours && askCursor(tty, row, column);
  close(tty);
  return answered;
}

void RealTerminal::write(std::string_view bytes) {
  // The renderer counts what it sent as shown, so a full terminal is waited
  // for rather than dropped from.
  writeOutput(outputFd_, bytes, true);
}

}  // namespace zephalon
