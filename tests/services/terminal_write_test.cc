#include "host/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace zephalon {
namespace {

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
