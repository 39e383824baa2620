// Whole runs that end in the error handler.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "control/driver.h"
#include "host/host_file_system.h"
#include "support/dos_lines.h"
#include "support/fake_host_file_system.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/share_holder.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

// The log passes the existence test and is gone when the log analysis
// opens it, as when the BBS rotates its log at that moment.
TEST(ErrorsEndToEnd, ALogThatDisappearsBeforeItsOpeningIsNotFound) {
  for (const auto& [program, flavour] : {std::pair{"zephalon", &kZephalonFlavour},
                                         std::pair{"zephalon2", &kZephalon2Flavour}}) {
    TempTree tree;
    tree.write("BBS.LOG", "a log line\r\n");
    RealHostFileSystem real;
    FaultInjectingFileSystem host(real);
    // The existence test looks at the log's entry twice (which entry an
    // open would take, then what it is): the log goes right after that.
    host.after(HostCall::Status, 2, [&] { unlink(tree.path("BBS.LOG").c_str()); });
    CapturedConsole captured;
    RunEnvironment environment{host, captured.console(), tree.drives(), tree.root()};
    EXPECT_EQ(runProgram(*flavour, "bbs.log", environment), 255);
    EXPECT_EQ(captured.text(), bannerOf(program) + crlf("File not found. Check your log and files\n"));
    EXPECT_EQ(host.openDescriptors(), 0u);
  }
}

// The BBS reads the first area's list while the run wants it to itself, or
// writes it when the run takes its hold against writers: the run ends
// there, and the later area is not touched. Standard error names the list
// and why.
TEST(ErrorsEndToEnd, AListHeldByTheBbsEndsTheRunWith70) {
  for (const std::string program : {"zephalon", "zephalon2"}) {
    for (const char* held : {"ReadShared", "ReadDenyAll", "WriteDenyWrite"}) {
      TempTree tree;
      tree.write("BBS.LOG", binkDownloadLine("C:\\FILES\\A\\FOO.ZIP") + "\r\n" +
                                binkDownloadLine("C:\\FILES\\B\\BAR.ZIP") + "\r\n");
      tree.write("FILES/A/FILES.BBS", "FOO.ZIP  A fine archiver\r\n");
      tree.write("FILES/B/FILES.BBS", "BAR.ZIP  A game\r\n");
      ShareHolder holder(tree, "C:\\FILES\\A\\FILES.BBS", held);
      ASSERT_EQ(holder.answer(), "ready");
      const ProcessResult result =
          runProcess(programPath(program), {"bbs.log"}, tree.root(), {{"ZEPHALON_DRIVES", tree.driveMapText()}});
      EXPECT_EQ(result.output, bannerOf(program) +
                                   crlf("Analyzing BBS.LOG.... 1  2 downloads found. \n"
                                        "Sorting....done !\n"
                                        "Sorry pal, I can't lock a file ! Check that nothing else is\n"
                                        "writing to the log or accessing the FILES.BBS's.\n"))
          << program << ", " << held;
      EXPECT_EQ(result.errors, program + ": error 70 (permission denied) opening C:\\FILES\\A\\FILES.BBS (" +
                                   tree.path("FILES/A/FILES.BBS") + "): held by another process\n")
          << program << ", " << held;
      EXPECT_EQ(result.exitStatus, 255);
      EXPECT_EQ(tree.read("FILES/A/FILES.BBS"), "FOO.ZIP  A fine archiver\r\n");
      EXPECT_FALSE(tree.exists("FILES/A/files.bak"));
      EXPECT_EQ(tree.read("FILES/B/FILES.BBS"), "BAR.ZIP  A game\r\n");
      EXPECT_FALSE(tree.exists("FILES/B/files.bak"));
    }
  }
}

}  // namespace
}  // namespace zephalon::testing
