// The real terminal: its answer to the cursor query picked out of
// typeahead, keys typed ahead left to the shell, and every byte delivered
// to a terminal that is slow to read.

#include "host/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace zephalon {
namespace {

TEST(CursorReply, IsFoundAmongTypeahead) {
  struct Case {
    std::string bytes;
    bool found;
    int row, column;
    std::string typedAhead;  // the bytes around the answer
  };
  for (const Case& c : std::vector<Case>{
           {"\x1b[12;34R", true, 12, 34, ""},
           {"dir\r\x1b[A\x1b[25;81R", true, 25, 81, "dir\r\x1b[A"},  // keys typed ahead, an arrow among them
           {"\x1b\x1b[5;6Rmore", true, 5, 6, "\x1bmore"},
           {"\x1b[1;5A\x1b[7;1R", true, 7, 1, "\x1b[1;5A"},  // a key with modifiers is not the answer
           {"\x1b[12;34", false, 0, 0, ""},                  // not all there yet
           {"\x1b[;34R", false, 0, 0, ""},
           {"\x1b[12R", false, 0, 0, ""},
           {"12;34R", false, 0, 0, ""},
       }) {
    CursorReply reply;
    EXPECT_EQ(findCursorReply(c.bytes, reply), c.found) << c.bytes.substr(1);
    if (c.found) {
      EXPECT_EQ(reply.row, c.row);
      EXPECT_EQ(reply.column, c.column);
      EXPECT_EQ(c.bytes.substr(0, reply.begin) + c.bytes.substr(reply.end), c.typedAhead) << c.bytes.substr(1);
    }
  }
}

// Everything that can be read from `fd` within `timeoutMs` of quiet.
std::string drain(int fd, int timeoutMs) {
  std::string bytes;
  pollfd waiting{fd, POLLIN, 0};
  char chunk[256];
  while (poll(&waiting, 1, timeoutMs) == 1) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

struct Query {
  bool answered = false;
  int row = 0, column = 0;
  std::string askedFor;  // what the terminal was sent
  std::string leftForTheShell;  // what the next reader of the terminal gets
};

// The cursor query of a process whose controlling terminal is a pty, with
// the test as the terminal: `typedBefore` waits in the input when the
// program starts, and `answer` is what the terminal sends when asked.
Query queryOnPty(const std::string& typedBefore, const std::string& answer) {
  int master = -1, slave = -1;
  Query query;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return query;
  int results[2];
  if (pipe(results) != 0) return query;
  if (!typedBefore.empty() && write(master, typedBefore.data(), typedBefore.size()) < 0) return query;
  const pid_t child = fork();
  if (child == 0) {
    close(master);
    close(results[0]);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDOUT_FILENO);
    // Wait until the keys typed before have reached the input.
    termios modes{};
    tcgetattr(slave, &modes);
    termios raw = modes;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    tcsetattr(slave, TCSANOW, &raw);
    int waiting = 0;
    for (int i = 0; i < 2000 && !typedBefore.empty() && waiting < static_cast<int>(typedBefore.size()); ++i) {
      usleep(1000);
      ioctl(slave, FIONREAD, &waiting);
    }
    tcsetattr(slave, TCSANOW, &modes);

    int row = 0, column = 0;
    RealTerminal terminal(STDOUT_FILENO);
    const bool answered = terminal.queryCursor(row, column);
    tcsetattr(slave, TCSANOW, &raw);
    const std::string left = drain(slave, 200);
    char head[64];
    const int length = std::snprintf(head, sizeof head, "%d %d %d ", answered ? 1 : 0, row, column);
    (void)!write(results[1], head, static_cast<std::size_t>(length));
    (void)!write(results[1], left.data(), left.size());
    _exit(0);
  }
  close(slave);
  close(results[1]);
  // The terminal: answers the question when it comes.
  std::string received;
  char chunk[256];
  pollfd waiting{master, POLLIN, 0};
  while (received.find("\x1b[6n") == std::string::npos && poll(&waiting, 1, 1500) == 1) {
    const ssize_t n = read(master, chunk, sizeof chunk);
    if (n <= 0) break;
    received.append(chunk, static_cast<std::size_t>(n));
  }
  if (received.find("\x1b[6n") != std::string::npos) (void)!write(master, answer.data(), answer.size());
  query.askedFor = received;
  const std::string result = drain(results[0], 3000);
  waitpid(child, nullptr, 0);
  close(results[0]);
  close(master);
  int consumed = 0;
  int answered = 0;
  std::sscanf(result.c_str(), "%d %d %d %n", &answered, &query.row, &query.column, &consumed);
  query.answered = answered == 1;
  query.leftForTheShell = result.substr(static_cast<std::size_t>(consumed));
  return query;
}

// Whether this process may put bytes into a terminal's input (TIOCSTI):
// refused without CAP_SYS_ADMIN where dev.tty.legacy_tiocsti is 0.
bool mayHandKeysBack() {
  std::FILE* setting = std::fopen("/proc/sys/dev/tty/legacy_tiocsti", "r");
  if (setting == nullptr) return true;
  const int legacy = std::fgetc(setting);
  std::fclose(setting);
  return legacy != '0' || geteuid() == 0;
}

TEST(RealTerminalCursor, IsAskedOnlyWhenNoKeysWaitAndHandsBackThoseAroundTheAnswer) {
  {
    SCOPED_TRACE("nothing typed");
    const Query query = queryOnPty("", "\x1b[12;34R");
    EXPECT_TRUE(query.answered);
    EXPECT_EQ(query.row, 12);
    EXPECT_EQ(query.column, 34);
    EXPECT_EQ(query.leftForTheShell, "");
  }
  {
    // Keys typed before the start, a line not yet ended among them: the
    // question is not asked, and they stay as they are.
    SCOPED_TRACE("typed before");
    const Query query = queryOnPty("ls -l\rcd", "\x1b[12;34R");
    EXPECT_FALSE(query.answered);
    EXPECT_EQ(query.askedFor.find("\x1b[6n"), std::string::npos);
    EXPECT_EQ(query.leftForTheShell, "ls -l\ncd");
  }
  {
    SCOPED_TRACE("typed around the answer");
    const Query query = queryOnPty("", "ab\x1b[A\x1b[5;7Rcd\r");
    EXPECT_TRUE(query.answered);
    EXPECT_EQ(query.row, 5);
    EXPECT_EQ(query.column, 7);
    if (mayHandKeysBack()) {
      EXPECT_EQ(query.leftForTheShell, "ab\x1b[Acd\n");
    } else {
      EXPECT_EQ(query.leftForTheShell, "");  // the kernel refuses to take them back
    }
  }
}

// A terminal that an earlier program left non-blocking, and that reads
// slowly: every byte still arrives, in order.
TEST(RealTerminalWrite, WaitsForRoomOnANonBlockingTerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);

  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>('a' + i % 26);
  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    while (received.size() < bytes.size()) {
      usleep(1000);
      const ssize_t n = read(master, chunk, sizeof chunk);
      if (n <= 0) break;
      received.append(chunk, static_cast<std::size_t>(n));
    }
  });
  RealTerminal terminal(slave);
  terminal.write(bytes);
  reader.join();
  close(slave);
  close(master);
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes);
}

}  // namespace
}  // namespace zephalon
