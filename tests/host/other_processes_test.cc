// Other processes as the rotation meets them: a program run to its end in
// a directory given by descriptor, with exactly the environment given and
// both streams kept; and the processes that still hold a file open.

#include "host/other_processes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace zephalon {
namespace {

TEST(OtherProcesses, RunsAProgramToItsEndInTheDirectoryGiven) {
  testing::TempTree tree;
  tree.makeDirectory("work dir");
  RealHostFileSystem host;
  const int directory = host.open(tree.path("work dir"), HostOpenMode::Directory);
  struct Case {
    std::string script;
    int exitStatus;
    std::string output;
    std::string errors;
  };
  const Case cases[] = {
      {"echo out; echo err >&2; pwd; exit 3", 3, "out\n" + tree.path("work dir") + "\n", "err\n"},
      // Only the environment given: the caller's HOME is not in it.
      {"echo \"$ONLY/$HOME\"", 0, "given/\n", ""},
      {"kill -TERM $$", 128 + SIGTERM, "", ""},
      // Both streams fill at once: neither waits for the other.
      {"head -c 300000 /dev/zero; head -c 300001 /dev/zero >&2", 0, std::string(300000, '\0'),
       std::string(300001, '\0')},
  };
  for (const Case& c : cases) {
    const FinishedProgram finished = runToItsEnd("/bin/sh", {"-c", c.script}, {"ONLY=given", "PATH=/usr/bin:/bin"},
                                                 directory);
    EXPECT_EQ(finished.startError, 0) << c.script;
    EXPECT_EQ(finished.exitStatus, c.exitStatus) << c.script;
    EXPECT_EQ(finished.output, c.output) << c.script;
    EXPECT_EQ(finished.errors, c.errors) << c.script;
  }
  const FinishedProgram missing = runToItsEnd(tree.path("none"), {}, {}, directory);
  EXPECT_EQ(missing.startError, ENOENT);
  EXPECT_EQ(missing.output + missing.errors, "");
  host.close(directory);
}

TEST(OtherProcesses, TellsAnExecutableFile) {
  testing::TempTree tree;
  tree.write("plain", "#!/bin/sh\n");
  ASSERT_EQ(chmod(tree.path("plain").c_str(), 0644), 0);
  EXPECT_TRUE(isExecutableFile("/bin/sh"));
  EXPECT_FALSE(isExecutableFile(tree.path("plain")));
  EXPECT_FALSE(isExecutableFile(tree.root()));
  EXPECT_FALSE(isExecutableFile(tree.path("none")));
}

// A descriptor of another process holds the file; this process's own do
// not (the rotation keeps the work log open itself).
TEST(OtherProcesses, SeesAnotherProcessHoldingAFileOpen) {
  testing::TempTree tree;
  tree.write("log", "a line\r\n");
  RealHostFileSystem host;
  const int own = host.open(tree.path("log"), HostOpenMode::Read);
  HostFileIdentity file;
  ASSERT_EQ(host.identify(own, file), 0);
  EXPECT_FALSE(othersHoldOpen(file));

  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(tree.path("log").c_str(), O_WRONLY | O_APPEND);
    const char byte = fd >= 0 ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  EXPECT_EQ(byte, 'y');
  EXPECT_TRUE(othersHoldOpen(file));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_FALSE(othersHoldOpen(file));
  host.close(own);
}

}  // namespace
}  // namespace zephalon
