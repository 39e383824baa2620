// Memory that runs out at any allocation of a run ends it through the error
// handler with every list as it was before the run, and running it again
// counts every download once.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/log_lines.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

std::string listOf(int entries) {
  std::string list = " Utilities\r\n\r\n";
  for (int i = 0; i < entries; ++i) {
    list += "FILE" + std::to_string(i) + ".ZIP   A file, number " + std::to_string(i) + "\r\n";
    if (i % 5 == 0) list += "             continued\r\n";
  }
  return list;
}

TEST(OutOfMemory, EveryFailingAllocationEndsInTheHandlerWithEveryListAsBefore) {
  const std::string before = listOf(60);
  const std::string log = binkDownloadLine("C:\\FILES\\FILE3.ZIP") + "\r\n" +
                          maxDownloadLine("C:\\FILES\\FILE40.ZIP") + "\r\n" +
                          binkDownloadLine("C:\\GAMES\\FILE7.ZIP") + "\r\n" +
                          binkDownloadLine("C:\\FILES\\FILE3.ZIP") + "\r\n";
  // With a lock root, so that allocations of the lock directories fail too.
  auto freshTree = [&](TempTree& tree) {
    tree.write("BBS.LOG", log);
    tree.write("FILES/FILES.BBS", before);
    tree.write("GAMES/FILES.BBS", before);
    tree.makeMemoryDirectory("locks");
  };

  TempTree clean;
  freshTree(clean);
  const std::string countFile = clean.path("allocations");
  const ProcessResult cleanRun = runProcess(programPath("zephalon_oom"), {"BBS.LOG"}, clean.root(),
                                            {{"ZEPHALON_DRIVES", clean.driveMapText()},
                                             {"ZEPHALON_DOSEMU2_LOCKS", clean.path("locks")},
                                             {"ZEPHALON_COUNT_ALLOCATIONS", countFile}});
  ASSERT_EQ(cleanRun.exitStatus, 0);
  const std::string after = clean.read("FILES/FILES.BBS");
  const std::string gamesAfter = clean.read("GAMES/FILES.BBS");
  ASSERT_NE(after, before);
  ASSERT_NE(gamesAfter, before);
  long total = 0;
  std::ifstream(countFile) >> total;
  ASSERT_GT(total, 10);

  int reported = 0;
  for (long nth = 1; nth <= total; ++nth) {
    TempTree tree;
    freshTree(tree);
    const ProcessResult run = runProcess(programPath("zephalon_oom"), {"BBS.LOG"}, tree.root(),
                                         {{"ZEPHALON_DRIVES", tree.driveMapText()},
                                          {"ZEPHALON_DOSEMU2_LOCKS", tree.path("locks")},
                                          {"ZEPHALON_FAIL_ALLOCATION", std::to_string(nth)}});
    ASSERT_EQ(run.signal, 0) << "allocation " << nth << " killed the run: " << run.output;
    ASSERT_TRUE(run.exitStatus == 0 || run.exitStatus == 255) << "allocation " << nth << ": " << run.exitStatus << " " << run.errors;
    ASSERT_EQ(tree.listing("locks"), std::vector<std::string>()) << "allocation " << nth;
    if (run.exitStatus == 0) {
      ASSERT_EQ(tree.read("FILES/FILES.BBS"), after) << "allocation " << nth;
      ASSERT_EQ(tree.read("GAMES/FILES.BBS"), gamesAfter) << "allocation " << nth;
      continue;
    }
    ++reported;
    ASSERT_EQ(tree.read("FILES/FILES.BBS"), before) << "allocation " << nth;
    ASSERT_EQ(tree.read("GAMES/FILES.BBS"), before) << "allocation " << nth;
    const ProcessResult again =
        runProcess(programPath("zephalon"), {"BBS.LOG"}, tree.root(), {{"ZEPHALON_DRIVES", tree.driveMapText()}});
    ASSERT_EQ(again.exitStatus, 0) << "allocation " << nth;
    ASSERT_EQ(tree.read("FILES/FILES.BBS"), after) << "allocation " << nth << ", run again";
    ASSERT_EQ(tree.read("GAMES/FILES.BBS"), gamesAfter) << "allocation " << nth << ", run again";
  }
  EXPECT_GT(reported, 0);
}

}  // namespace
}  // namespace zephalon::testing
