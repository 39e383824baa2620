// What the process finds at start: whether standard output is a terminal,
// and its working directory, also when that directory was removed; the
// descriptor table it sizes before any thread starts.

#include "host/process.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/temp_tree.h"

namespace zephalon {
namespace {

// Puts `fd` on standard output until destroyed.
class StandardOutputOn {
 public:
  explicit StandardOutputOn(int fd) : saved_(dup(STDOUT_FILENO)) { dup2(fd, STDOUT_FILENO); }
  ~StandardOutputOn() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

TEST(Process, TellsATerminalOnStandardOutputFromAPipe) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  bool onTerminal = false;
  bool onPipe = true;
  {
    StandardOutputOn output(slave);
    onTerminal = standardOutputIsTerminal();
  }
  {
    StandardOutputOn output(fds[1]);
    onPipe = standardOutputIsTerminal();
  }
  for (int fd : {master, slave, fds[0], fds[1]}) close(fd);
  EXPECT_TRUE(onTerminal);
  EXPECT_FALSE(onPipe);
}

TEST(Process, GivesTheWorkingDirectoryOrTheRootWhenItIsGone) {
  testing::TempTree tree;
  tree.makeDirectory("gone");
  char* saved = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(tree.root().c_str()), 0);
  EXPECT_EQ(hostWorkingDirectory(), tree.root());
  ASSERT_EQ(chdir(tree.path("gone").c_str()), 0);
  ASSERT_EQ(rmdir(tree.path("gone").c_str()), 0);
  EXPECT_EQ(hostWorkingDirectory(), "/");
  EXPECT_EQ(chdir(saved), 0);
  free(saved);
}

// The slots of this process's descriptor table, as the kernel tells them.
int descriptorTableSlots() {
  std::ifstream status("/proc/self/status");
  std::string field;
  while (status >> field) {
    if (field == "FDSize:") {
      int slots = 0;
      status >> slots;
      return slots;
    }
  }
  return 0;
}

int openDescriptors() {
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return -1;
  int count = 0;
  while (readdir(directory) != nullptr) ++count;
  closedir(directory);
  return count;
}

TEST(Process, SizesTheDescriptorTableAndLeavesNothingOpen) {
  const int before = openDescriptors();
  sizeDescriptorTable();
  EXPECT_GE(descriptorTableSlots(), 512);
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace zephalon
