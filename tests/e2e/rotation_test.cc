// The nightly recipe: zephalon-rotate counts a log, then moves it aside, so
// that a download is counted once over any number of rotations, including a
// BBS that holds the old log open and a run that fails.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/dos_lines.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

const std::string kRotate = std::string(ZEPHALON_SOURCE_DIR) + "/scripts/zephalon-rotate";

const std::string kNoise = "# 14 Mar 22:05:02 MAX  Downloaded 2,348,134 bytes in 21:43";
const std::string kUpload = "= 14 Mar 22:09:40 MAX  UL-Z C:\\FILES\\UTIL\\BAR.ZIP";

class Rotation : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    tree.write("FILES/UTIL/FILES.BBS", crlf(" Utilities\n"
                                            "FOO.ZIP  A fine archiver\n"
                                            "BAR.ZIP  Another one\n"
                                            "             continued here\n"));
    tree.makeDirectory("LOGS");
  }

  ProcessResult rotate(const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments = {kRotate};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(tree.path("LOGS/BBS.LOG"));
    return runProcess("/bin/bash", arguments, tree.root(),
                      {{"ZEPHALON", programPath(GetParam())}, {"ZEPHALON_DRIVES", tree.driveMapText()}});
  }

  std::string list() const { return tree.read("FILES/UTIL/FILES.BBS"); }
  static std::string listWith(const std::string& foo, const std::string& bar) {
    return crlf(" Utilities\n" + foo + "\n" + bar + "\n             continued here\n");
  }

  // Dated logs kept by earlier rotations, oldest first.
  std::vector<std::string> archives() const {
    std::vector<std::string> names;
    DIR* directory = opendir(tree.path("LOGS").c_str());
    while (dirent* entry = readdir(directory)) {
      const std::string name = entry->d_name;
      if (name.rfind("BBS.LOG.", 0) == 0) names.push_back(name);
    }
    closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
  }

  TempTree tree;
};

TEST_P(Rotation, CountsEveryDownloadOnceOverTwoRotations) {
  const std::string firstLog = crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP"), kNoise, kUpload,
                                      maxDownloadLine("c:\\files\\util\\foo.zip")});
  tree.write("LOGS/BBS.LOG", firstLog);

  ProcessResult result = rotate();
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_NE(result.output.find(crlf("C:\\FILES\\UTIL\\FOO.ZIP...................2\n\nFinished !\n")),
            std::string::npos)
      << result.output;  // zephalon's report reaches cron's mail
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   2] A fine archiver", "BAR.ZIP  Another one"));
  EXPECT_FALSE(tree.exists("LOGS/BBS.LOG"));
  EXPECT_FALSE(tree.exists("LOGS/BBS.WRK"));
  ASSERT_EQ(archives().size(), 1u);
  EXPECT_EQ(tree.read("LOGS/" + archives()[0]), firstLog);  // kept byte for byte

  // The BBS starts a new log; the next night counts only that one.
  tree.write("LOGS/BBS.LOG", crlfLines({maxDownloadLine("C:\\FILES\\UTIL\\BAR.ZIP"), kNoise,
                                    binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  result = rotate();
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   3] A fine archiver", "BAR.ZIP      [   1] Another one"));
  EXPECT_EQ(archives().size(), 2u);

  // A night without a log counts nothing and says nothing.
  result = rotate();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   3] A fine archiver", "BAR.ZIP      [   1] Another one"));
}

TEST_P(Rotation, WaitsForTheBbsToLetGoOfTheOldLog) {
  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  // The BBS keeps its log open and appends to it.
  const int bbs = open(tree.path("LOGS/BBS.LOG").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(bbs, 0);

  ProcessResult result = rotate({"--wait", "0"});
  EXPECT_EQ(result.exitStatus, 75);
  EXPECT_EQ(list(), listWith("FOO.ZIP  A fine archiver", "BAR.ZIP  Another one"));
  EXPECT_TRUE(tree.exists("LOGS/BBS.WRK"));
  EXPECT_FALSE(tree.exists("LOGS/BBS.LOG"));

  // A line it appends after the rename goes to the old file, which is not
  // counted until the BBS has closed it; a caller who opens the log by name
  // meanwhile starts the new one.
  const std::string late = crlfLines({maxDownloadLine("C:\\FILES\\UTIL\\BAR.ZIP")});
  ASSERT_EQ(write(bbs, late.data(), late.size()), static_cast<ssize_t>(late.size()));
  close(bbs);
  tree.write("LOGS/BBS.LOG", crlfLines({maxDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));

  result = rotate({"--wait", "0"});  // the old log first...
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   1] A fine archiver", "BAR.ZIP      [   1] Another one"));
  EXPECT_TRUE(tree.exists("LOGS/BBS.LOG"));
  result = rotate({"--wait", "0"});  // ...then the new one
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   2] A fine archiver", "BAR.ZIP      [   1] Another one"));
  EXPECT_EQ(archives().size(), 2u);
  EXPECT_FALSE(tree.exists("LOGS/BBS.LOG"));
}

TEST_P(Rotation, KeepsAFailedLogUntilTheSysopRetriesIt) {
  // The area C:\ZZ\ sorts last, after FOO.ZIP's list has been counted, and
  // its list is read-only: the run ends with an error report, and FOO.ZIP's
  // list gets its old bytes back.
  tree.write("ZZ/FILES.BBS", "X.ZIP  the last one\r\n");
  ASSERT_TRUE(tree.setDosAttributes("ZZ/FILES.BBS", 0x01));
  const std::string log =
      crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP"), maxDownloadLine("C:\\ZZ\\X.ZIP")});
  tree.write("LOGS/BBS.LOG", log);
  const std::string before = list();

  ProcessResult result = rotate();
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(list(), before);
  EXPECT_TRUE(tree.exists("LOGS/BBS.WRK.failed"));
  EXPECT_FALSE(tree.exists("LOGS/BBS.WRK"));

  // Later nights leave both logs alone until the sysop has looked.
  const std::string newLog = crlfLines({maxDownloadLine("C:\\FILES\\UTIL\\BAR.ZIP")});
  tree.write("LOGS/BBS.LOG", newLog);
  result = rotate();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(list(), before);
  EXPECT_EQ(tree.read("LOGS/BBS.LOG"), newLog);

  // The sysop makes the list writable and retries: every download of the
  // failed log counts once; the next night counts the new log.
  ASSERT_TRUE(tree.setDosAttributes("ZZ/FILES.BBS", 0x00));
  result = rotate({"--retry"});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   1] A fine archiver", "BAR.ZIP  Another one"));
  EXPECT_EQ(tree.read("ZZ/FILES.BBS"), "X.ZIP        [   1] the last one\r\n");
  EXPECT_EQ(tree.read("LOGS/BBS.LOG"), newLog);
  result = rotate();
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   1] A fine archiver", "BAR.ZIP      [   1] Another one"));
  EXPECT_FALSE(tree.exists("LOGS/BBS.WRK.failed"));
  EXPECT_EQ(archives().size(), 2u);
}

TEST_P(Rotation, RefusesALogOutsideTheDrives) {
  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  const ProcessResult result =
      runProcess("/bin/bash", {kRotate, tree.path("LOGS/BBS.LOG")}, tree.root(),
                 {{"ZEPHALON", programPath(GetParam())}, {"ZEPHALON_DRIVES", "C=" + tree.path("FILES")}});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(tree.exists("LOGS/BBS.LOG"));  // not even moved
  EXPECT_EQ(list(), listWith("FOO.ZIP  A fine archiver", "BAR.ZIP  Another one"));
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, Rotation, ::testing::Values("zephalon", "zephalon2"));

}  // namespace
}  // namespace zephalon::testing
