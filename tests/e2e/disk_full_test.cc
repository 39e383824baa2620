// A disk that another process keeps full: whatever space a run gives back
// is taken at once, so putting a list back can fail too. Nothing is lost:
// the failed put-back is reported, stays in the journal, and the next run,
// once there is room again, completes it before it counts the log.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/dos_lines.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/small_disk.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

std::string areaList(int area) {
  std::vector<std::string> lines = {" Area " + std::to_string(area)};
  for (int k = 0; k < 150; ++k) {
    lines.push_back("F" + std::to_string(1000 + k) + ".ZIP     entry " + std::to_string(k) + " of area " +
                    std::to_string(area) + ", a line of the usual length");
  }
  return crlfLines(lines);
}

std::string logOfDownloads() {
  std::vector<std::string> lines;
  for (int area = 0; area < 8; ++area) {
    for (int k = 0; k < 150; k += 7) {
      lines.push_back(binkDownloadLine("C:\\A" + std::to_string(area) + "\\F" + std::to_string(1000 + k) + ".ZIP"));
    }
  }
  return crlfLines(lines);
}

// Takes every byte of free space on the disk, again and again, until
// killed: a BBS upload, a mail tosser or a log that grows meanwhile.
pid_t startGrabber(const std::string& path) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char block[512] = {};
  for (;;) {
    if (write(fd, block, sizeof block) < 0) usleep(50);
  }
}

TEST(DiskFull, ASpaceGrabberLosesNoListAndTheNextRunCompletesThePutBack) {
  for (const std::string program : {"zephalon", "zephalon2"}) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> delays(0, 12000);
    int failed = 0, reportedLeft = 0, finished = 0;
    for (int trial = 0; trial < 30; ++trial) {
      TempTree tree;
      SmallDisk disk(tree, "DISK", "1m");
      if (!disk.mounted()) GTEST_SKIP() << "no tmpfs to fill (" << disk.why() << ")";
      tree.write("DISK/BBS.LOG", logOfDownloads());
      for (int area = 0; area < 8; ++area) tree.write("DISK/A" + std::to_string(area) + "/FILES.BBS", areaList(area));
      const std::map<std::string, std::string> environment = {{"ZEPHALON_DRIVES", "C=" + disk.path()},
                                                               {"ZEPHALON_JOURNAL", tree.journal()}};
      const int errors = open(tree.path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
      const pid_t run = startProcess(programPath(program), {"bbs.log"}, disk.path(), environment, nowhere, errors);
      std::this_thread::sleep_for(std::chrono::microseconds(delays(random)));
      const pid_t grabber = startGrabber(disk.path() + "/grab");
      int status = 0;
      waitpid(run, &status, 0);
      kill(grabber, SIGKILL);
      waitpid(grabber, nullptr, 0);
      close(errors);
      close(nowhere);
      const std::string where = program + " trial " + std::to_string(trial);
      ASSERT_TRUE(WIFEXITED(status)) << where;
      if (WEXITSTATUS(status) == 0) {
        ++finished;
      } else {
        EXPECT_EQ(WEXITSTATUS(status), 255) << where;
        ++failed;
        if (tree.read("stderr").find("could not be put back") != std::string::npos) ++reportedLeft;
      }

      // Room again; the same log once more.
      unlink((disk.path() + "/grab").c_str());
      const ProcessResult again = runProcess(programPath(program), {"bbs.log"}, disk.path(), environment);
      ASSERT_EQ(again.exitStatus, 0) << where << "\n" << again.output;
      // One whole run's counts, or two when the first finished.
      TempTree fresh;
      fresh.write("BBS.LOG", logOfDownloads());
      for (int area = 0; area < 8; ++area) fresh.write("A" + std::to_string(area) + "/FILES.BBS", areaList(area));
      const std::map<std::string, std::string> freshEnvironment = {{"ZEPHALON_DRIVES", fresh.driveMapText()}};
      for (int k = 0; k < (WEXITSTATUS(status) == 0 ? 2 : 1); ++k) {
        ASSERT_EQ(runProcess(programPath(program), {"bbs.log"}, fresh.root(), freshEnvironment).exitStatus, 0);
      }
      for (int area = 0; area < 8; ++area) {
        const std::string list = "A" + std::to_string(area) + "/FILES.BBS";
        EXPECT_EQ(tree.read("DISK/" + list), fresh.read(list)) << where << ": " << list;
      }
    }
    std::cout << "disk full with a space grabber | " << program << " | trials 30 | failed " << failed
              << " | put-backs left for the next run " << reportedLeft << " | finished first " << finished
              << std::endl;
    EXPECT_GT(failed, 0);
  }
}

}  // namespace
}  // namespace zephalon::testing
