// The races the BBS's account may run against a rotation, which may write
// the log's directory and the one that holds it, played deterministically:
// its move is made right after the rotation has renamed the log to
// STEM.WRK, before the rotation opens that name. The rotation runs here, in
// this process, on the real file system with the move hooked in, and the
// real zephalon counts.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "rotate/rotation.h"
#include "support/dos_lines.h"
#include "support/fake_host_file_system.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

const std::string kList = crlf("FOO.ZIP  A fine archiver\n");

class RotationRaces : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    tree.write("FILES/UTIL/FILES.BBS", kList);
    tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  }
  // A rotation of LOGS/BBS.LOG, with `move` made right after its first
  // rename.
  RotationOutcome rotateRacing(std::function<void()> move) {
    RealHostFileSystem real;
    FaultInjectingFileSystem host(real);
    host.after(HostCall::RenameInDirectory, 1, std::move(move));
    RotationServices services{host,
                              {"PATH=/usr/bin:/bin", "LANG=C", "ZEPHALON=" + programPath(GetParam()),
                               "ZEPHALON_DRIVES=" + tree.driveMapText(), "ZEPHALON_JOURNAL=" + tree.journal(),
                               "ZEPHALON_DOSEMU2_LOCKS="},
                              "",
                              "/",
                              geteuid() == 0};
    RotationOptions options;
    options.log = tree.path("LOGS/BBS.LOG");
    RotationOutcome outcome = rotateLog(options, services);
    EXPECT_EQ(host.openDescriptors(), 0u);
    return outcome;
  }
  TempTree tree;
};

// The account renames the log's directory away and puts a link to /etc
// (here a directory of root's standing for it) in its place. The rotation
// goes on in the directory it opened: the failed log, the dated one and
// the reports are made there, and nothing in the other directory.
TEST_P(RotationRaces, ALinkSwappedInForTheLogsDirectoryLeadsNowhere) {
  for (const bool fails : {true, false}) {
    TempTree etc;
    etc.write("passwd", "root:x:0:0::/root:/bin/sh\n");
    const auto before = stateOf(etc.root());
    // A read-only list in the last area makes the run fail.
    tree.write("ZZ/FILES.BBS", "X.ZIP  the last one\r\n");
    ASSERT_TRUE(tree.setDosAttributes("ZZ/FILES.BBS", fails ? 0x01 : 0x00));
    tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP"),
                                          binkDownloadLine("C:\\ZZ\\X.ZIP")}));
    const RotationOutcome outcome = rotateRacing([&] {
      ASSERT_EQ(std::rename(tree.path("LOGS").c_str(), tree.path("LOGS.OLD").c_str()), 0);
      ASSERT_EQ(symlink(etc.root().c_str(), tree.path("LOGS").c_str()), 0);
    });
    EXPECT_EQ(outcome.status, fails ? 255 : 0) << outcome.errors;
    EXPECT_EQ(stateOf(etc.root()), before) << outcome.errors;
    // The failed log and its report, or the dated log and its report.
    const std::vector<std::string> kept = tree.listing("LOGS.OLD");
    ASSERT_EQ(kept.size(), 2u) << outcome.errors;
    if (fails) {
      EXPECT_EQ(kept[0].rfind("BBS.LOG.", 0), 0u) << kept[0];
      EXPECT_EQ(kept[0].substr(kept[0].size() - 14), ".failed.report");
      EXPECT_EQ(kept[1], "BBS.WRK.failed");
    } else {
      EXPECT_EQ(kept[0].rfind("BBS.LOG.", 0), 0u) << kept[0];
      EXPECT_EQ(kept[1], kept[0] + ".report");
    }
    EXPECT_EQ(tree.read("FILES/UTIL/FILES.BBS"), fails ? kList : crlf("FOO.ZIP      [   1] A fine archiver\n"));
    ASSERT_EQ(unlink(tree.path("LOGS").c_str()), 0);
    ASSERT_EQ(std::system(("rm -r '" + tree.path("LOGS.OLD") + "'").c_str()), 0);
    tree.makeDirectory("LOGS");
  }
}

// The account swaps the work log for a FIFO. The rotation opens it without
// waiting for a writer, sees that it is no regular file, and leaves it;
// zephalon never runs. Should an open wait after all, the watchdog ends
// that wait by opening the FIFO's other end, and the test fails.
TEST_P(RotationRaces, AFifoSwappedInForTheWorkLogIsNeverWaitedOn) {
  std::promise<void> ended;
  std::future<void> done = ended.get_future();
  bool watchdogOpened = false;
  std::thread watchdog([&] {
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return;
    watchdogOpened = true;
    const int fd = open(tree.path("LOGS/BBS.WRK").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
  });
  const RotationOutcome outcome = rotateRacing([&] {
    ASSERT_EQ(std::rename(tree.path("LOGS/BBS.WRK").c_str(), tree.path("LOGS/ASIDE").c_str()), 0);
    ASSERT_EQ(mkfifo(tree.path("LOGS/BBS.WRK").c_str(), 0644), 0);
  });
  ended.set_value();
  watchdog.join();
  EXPECT_FALSE(watchdogOpened);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.errors,
            "zephalon-rotate: " + tree.path("LOGS/BBS.WRK") + " is not a regular file; it stays as it is\n");
  EXPECT_EQ(tree.read("FILES/UTIL/FILES.BBS"), kList);
  EXPECT_EQ(tree.listing("LOGS"), (std::vector<std::string>{"ASIDE", "BBS.WRK"}));
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, RotationRaces, ::testing::Values("zephalon", "zephalon2"));

}  // namespace
}  // namespace zephalon::testing
