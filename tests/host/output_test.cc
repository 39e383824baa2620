// Console bytes out: a write that cannot go on loses the rest of the bytes
// and never stops the run; only with waiting asked for does a full
// non-blocking descriptor hold it up.

#include "host/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace zephalon {
namespace {

std::string available(int fd) {
  std::string bytes;
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(n));
  return bytes;
}

std::string alphabet(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>('a' + i % 26);
  return bytes;
}

TEST(Output, WithoutWaitingAFullPipeTakesWhatFitsAndTheRestIsLost) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  const std::string bytes = alphabet(1 << 20);  // more than any pipe holds
  writeOutput(fds[1], bytes, false);
  close(fds[1]);
  const std::string received = available(fds[0]);
  close(fds[0]);
  EXPECT_GT(received.size(), 0u);
  EXPECT_LT(received.size(), bytes.size());
  EXPECT_EQ(received, bytes.substr(0, received.size()));
}

TEST(Output, AClosedPipeLosesTheBytesQuietly) {
  signal(SIGPIPE, SIG_IGN);  // as the programs do
  for (const bool waitForRoom : {false, true}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    writeOutput(fds[1], alphabet(300000), waitForRoom);  // returns at EPIPE
    close(fds[1]);
  }
}

}  // namespace
}  // namespace zephalon
