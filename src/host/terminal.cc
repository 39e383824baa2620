#include "host/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "host/clock.h"
#include "host/interruption.h"
#include "host/output.h"

namespace zephalon {
namespace {

constexpr int kReplyDeadlineMs = 1000;
// Keys typed (or pasted) while the answer is awaited that are kept to be
// handed back; beyond this the question is given up.
constexpr std::size_t kMostTypedAhead = 64 * 1024;

bool windowSize(int fd, int& width, int& height) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  width = size.ws_col;
  height = size.ws_row;
  return true;
}

long long millisecondsNow() { return monotonicNanoseconds() / 1'000'000; }

// Appends to `received` what the terminal sends within `timeoutMs`, one
// read's worth; false when nothing came.
bool readMore(int fd, std::string& received, int timeoutMs) {
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (waiting.revents & POLLIN) == 0) return false;
    char bytes[256];
    const ssize_t n = ::read(fd, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    received.append(bytes, static_cast<std::size_t>(n));
    return true;
  }
}

// Puts keys back into the terminal's input, as if typed again, for the
// shell or the next program. The kernel refuses this without
// CAP_SYS_ADMIN where dev.tty.legacy_tiocsti is 0 (Linux 6.2 and later);
// the keys are lost then.
void handBack(int fd, std::string_view keys) {
  for (const char key : keys) {
    if (ioctl(fd, TIOCSTI, &key) != 0) return;
  }
}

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

  // The answer comes in the same queue as the keys, so the question is not
  // asked while keys typed ahead wait there: they stay for the shell. Only
  // without ICANON does the count include a line not yet ended.
  int waiting = 0;
  bool answered = false;
  static constexpr char kQuery[] = "\x1b[6n";
  if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0 &&
      ::write(fd, kQuery, sizeof kQuery - 1) == static_cast<ssize_t>(sizeof kQuery - 1)) {
    std::string received;
    CursorReply reply;
    const long long deadline = millisecondsNow() + kReplyDeadlineMs;
    while (!answered && received.size() < kMostTypedAhead) {
      const long long left = deadline - millisecondsNow();
      if (left <= 0 || !readMore(fd, received, static_cast<int>(left))) break;
      answered = findCursorReply(received, reply);
    }
    if (answered) {
      // Keys that came with the answer are taken along, so they go back in
      // the order they were typed.
      while (received.size() < kMostTypedAhead && readMore(fd, received, 0)) {
      }
      row = reply.row;
      column = reply.column;
      received.erase(reply.begin, reply.end - reply.begin);
    }
    // Handed back while echo is still off: the screen is not written on.
    handBack(fd, received);
  }
  tcsetattr(fd, TCSANOW, &saved);
  return answered && row > 0 && column > 0;
}

}  // namespace

bool findCursorReply(std::string_view bytes, CursorReply& reply) {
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
      reply = CursorReply{numbers[0], numbers[1], at, i};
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

bool RealTerminal::takeResize() { return takeTerminalResize(); }

void RealTerminal::write(std::string_view bytes) {
  // The renderer counts what it sent as shown, so a full terminal is waited
  // for rather than dropped from.
  writeOutput(outputFd_, bytes, true);
}

}  // namespace zephalon
