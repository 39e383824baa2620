#include "host/host_file_system.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace zephalon {
namespace {

constexpr off_t kMarker = 0x100000000LL + 3;

// Markers are locks of the open file description: two opens of one file
// in one process see each other's, as two processes would.
TEST(RealHostFileSystem, MarkersAreSeenFromEveryOtherOpenOfTheFile) {
  testing::TempTree tree;
  tree.write("F", "x");
  RealHostFileSystem host;
  const int first = host.open(tree.path("F"), HostOpenMode::Read);
  const int second = host.open(tree.path("F"), HostOpenMode::ReadWrite);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(host.probeMarker(second, kMarker), 0);
  EXPECT_EQ(host.claimMarker(first, kMarker), 0);
  EXPECT_EQ(host.probeMarker(second, kMarker), 1);
  EXPECT_EQ(host.probeMarker(first, kMarker), 0);  // its own claim does not count
  EXPECT_EQ(host.probeMarker(second, kMarker + 1), 0);
  EXPECT_EQ(host.close(first), 0);
  EXPECT_EQ(host.probeMarker(second, kMarker), 0);
  EXPECT_EQ(host.close(second), 0);
}

TEST(RealHostFileSystem, ReportsFailuresAsNegativeErrno) {
  testing::TempTree tree;
  RealHostFileSystem host;
  EXPECT_EQ(host.open(tree.path("missing"), HostOpenMode::Read), -ENOENT);
  std::vector<std::string> names;
  EXPECT_EQ(host.listDirectory(tree.path("missing"), names), -ENOENT);
  HostFileStatus status;
  EXPECT_EQ(host.status(tree.path("missing"), status), -ENOENT);
  tree.write("F", "abc");
  const int fd = host.open(tree.path("F"), HostOpenMode::Read);
  char byte;
  EXPECT_EQ(host.write(fd, "x", 1), -EBADF);
  EXPECT_EQ(host.readAt(fd, &byte, 1, 2), 1);
  EXPECT_EQ(byte, 'c');
  host.close(fd);
}

}  // namespace
}  // namespace zephalon
