// Two runs at once over one tree, for two logs (two cron jobs, or a run by
// hand during the nightly one), both programs in every pairing, the second
// started at a random point of the first: a run that reaches a list the
// other is working on waits for it, so both finish, no list is damaged,
// and every download of both logs is counted once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/dos_lines.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

constexpr int kAreas = 6;

int trialsWanted() {
  const char* text = std::getenv("ZEPHALON_TWO_RUN_TRIALS");
  return text != nullptr ? std::atoi(text) : 100;
}

std::string areaList(int area) {
  std::vector<std::string> lines = {" Area " + std::to_string(area), ""};
  for (int k = 0; k < 300; ++k) {
    lines.push_back("F" + std::to_string(1000 + k) + ".ZIP     entry " + std::to_string(k) + " of area " +
                    std::to_string(area));
  }
  return crlfLines(lines);
}

// Each log downloads from every area, with names of its own and some in
// common.
std::string logOf(int seed) {
  std::vector<std::string> lines;
  for (int area = 0; area < kAreas; ++area) {
    for (int k = seed; k < 300; k += 11 + seed) {
      lines.push_back(binkDownloadLine("C:\\A" + std::to_string(area) + "\\F" + std::to_string(1000 + k) + ".ZIP"));
      lines.push_back("# 14 Mar 22:05:02 MAX  Some other line of the log");
    }
  }
  return crlfLines(lines);
}

void writeTree(const TempTree& tree) {
  tree.write("ONE.LOG", logOf(1));
  tree.write("TWO.LOG", logOf(2));
  for (int area = 0; area < kAreas; ++area) tree.write("A" + std::to_string(area) + "/FILES.BBS", areaList(area));
  const std::string clear = "rm -rf '" + tree.journal() + "'";
  if (std::system(clear.c_str()) != 0) ADD_FAILURE() << "rm";
}

std::map<std::string, std::string> listsOf(const TempTree& tree) {
  std::map<std::string, std::string> lists;
  for (int area = 0; area < kAreas; ++area) {
    const std::string list = "A" + std::to_string(area) + "/FILES.BBS";
    lists[list] = tree.read(list);
  }
  return lists;
}

TEST(TwoRunsAtOnce, BothFinishAndCountEveryDownloadOnce) {
  TempTree tree;
  const std::map<std::string, std::string> environment = {{"ZEPHALON_DRIVES", tree.driveMapText()},
                                                           {"ZEPHALON_JOURNAL", tree.journal()}};
  // One log after the other, in either order.
  std::vector<std::map<std::string, std::string>> allowed;
  for (const auto& [first, second] : {std::pair{"ONE.LOG", "TWO.LOG"}, {"TWO.LOG", "ONE.LOG"}}) {
    writeTree(tree);
    ASSERT_EQ(runProcess(programPath("zephalon"), {first}, tree.root(), environment).exitStatus, 0);
    ASSERT_EQ(runProcess(programPath("zephalon"), {second}, tree.root(), environment).exitStatus, 0);
    allowed.push_back(listsOf(tree));
  }

  // How long one run takes here, to spread the second start over it.
  std::chrono::microseconds duration = std::chrono::seconds(10);
  for (int i = 0; i < 3; ++i) {
    writeTree(tree);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runProcess(programPath("zephalon"), {"ONE.LOG"}, tree.root(), environment).exitStatus, 0);
    duration = std::min(duration, std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - start));
  }

  const std::pair<const char*, const char*> pairings[] = {
      {"zephalon", "zephalon"}, {"zephalon", "zephalon2"}, {"zephalon2", "zephalon"}, {"zephalon2", "zephalon2"}};
  std::mt19937 random(424242);
  std::uniform_int_distribution<long> offsets(0, duration.count());
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int trials = trialsWanted();
  int bothFinished = 0, damaged = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const auto& [firstProgram, secondProgram] = pairings[trial % 4];
    writeTree(tree);
    const pid_t first = startProcess(programPath(firstProgram), {"ONE.LOG"}, tree.root(), environment, nowhere);
    std::this_thread::sleep_for(std::chrono::microseconds(offsets(random)));
    const pid_t second = startProcess(programPath(secondProgram), {"TWO.LOG"}, tree.root(), environment, nowhere);
    int firstStatus = 0, secondStatus = 0;
    waitpid(first, &firstStatus, 0);
    waitpid(second, &secondStatus, 0);
    const std::string where = std::string(firstProgram) + " and " + secondProgram + ", trial " + std::to_string(trial);
    const bool finished = WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0 && WIFEXITED(secondStatus) &&
                          WEXITSTATUS(secondStatus) == 0;
    EXPECT_TRUE(finished) << where << ": " << firstStatus << " " << secondStatus;
    bothFinished += finished ? 1 : 0;
    const std::map<std::string, std::string> lists = listsOf(tree);
    if (lists != allowed[0] && lists != allowed[1]) {
      ++damaged;
      ADD_FAILURE() << where << ": the lists are not what the two logs counted once each give";
    }
    std::vector<std::string> left;
    RealHostFileSystem().listDirectory(tree.journal(), left);
    EXPECT_TRUE(left.empty()) << where;
  }
  close(nowhere);
  std::cout << "two runs at once | trials " << trials << " | both finished " << bothFinished
            << " | trials with lists not counted once " << damaged << std::endl;
}

}  // namespace
}  // namespace zephalon::testing
