// The real terminal: its answer to the cursor query picked out of
// typeahead, and every byte delivered to a terminal that is slow to read.

#include "host/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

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
  };
  for (const Case& c : std::vector<Case>{
           {"\x1b[12;34R", true, 12, 34},
           {"dir\r\x1b[A\x1b[25;81R", true, 25, 81},  // keys typed ahead, an arrow among them
           {"\x1b\x1b[5;6Rmore", true, 5, 6},
           {"\x1b[1;5A\x1b[7;1R", true, 7, 1},  // a key with modifiers is not the answer
           {"\x1b[12;34", false, 0, 0},         // not all there yet
           {"\x1b[;34R", false, 0, 0},
           {"\x1b[12R", false, 0, 0},
           {"12;34R", false, 0, 0},
       }) {
    int row = 0;
    int column = 0;
    EXPECT_EQ(findCursorReply(c.bytes, row, column), c.found) << c.bytes.substr(1);
    if (c.found) {
      EXPECT_EQ(row, c.row);
      EXPECT_EQ(column, c.column);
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
