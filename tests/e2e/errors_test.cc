// Whole runs that end in the error handler.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "control/driver.h"
#include "services/host_file_system.h"
#include "support/fake_host_file_system.h"
#include "support/log_lines.h"
#include "support/process.h"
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
    // The existence test lists the directory, then looks at the entry it
    // found: the log goes right after that look.
    host.after(HostCall::Status, 1, [&] { unlink(tree.path("BBS.LOG").c_str()); });
    CapturedConsole captured;
    RunEnvironment environment{host, captured.console(), tree.drives(), tree.root()};
    EXPECT_EQ(runProgram(*flavour, "bbs.log", environment), 255);
    EXPECT_EQ(captured.text(), bannerOf(program) + crlf("File not found. Check your log and files\n"));
    EXPECT_EQ(host.openDescriptors(), 0u);
  }
}

// share_holder keeping a file open, as the BBS would, until destroyed.
class Holder {
 public:
  Holder(const TempTree& tree, const std::string& name, const char* mode) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) ADD_FAILURE() << "pipe";
    const std::string program = programPath("share_holder");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], STDIN_FILENO);
      dup2(fromChild[1], STDOUT_FILENO);
      for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
      execl(program.c_str(), program.c_str(), tree.root().c_str(), name.c_str(), mode, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
    char byte;
    while (read(output_, &byte, 1) == 1 && byte != '\n') answer_ += byte;
  }
  ~Holder() {
    close(input_);
    close(output_);
    int status;
    waitpid(pid_, &status, 0);
  }
  const std::string& answer() const { return answer_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string answer_;
};

// The BBS reads the first area's list while the run wants it to itself:
// the run ends there, and the later area is not touched.
TEST(ErrorsEndToEnd, AListHeldByTheBbsEndsTheRunWith70) {
  for (const std::string program : {"zephalon", "zephalon2"}) {
    for (const char* held : {"ReadShared", "ReadDenyRead"}) {
      TempTree tree;
      tree.write("BBS.LOG", binkDownloadLine("C:\\FILES\\A\\FOO.ZIP") + "\r\n" +
                                binkDownloadLine("C:\\FILES\\B\\BAR.ZIP") + "\r\n");
      tree.write("FILES/A/FILES.BBS", "FOO.ZIP  A fine archiver\r\n");
      tree.write("FILES/B/FILES.BBS", "BAR.ZIP  A game\r\n");
      Holder holder(tree, "C:\\FILES\\A\\FILES.BBS", held);
      ASSERT_EQ(holder.answer(), "ready");
      const ProcessResult result =
          runProcess(programPath(program), {"bbs.log"}, tree.root(), {{"ZEPHALON_DRIVES", tree.driveMapText()}});
      EXPECT_EQ(result.output, bannerOf(program) +
                                   crlf("Analyzing BBS.LOG.... 1  2 downloads found. \n"
                                        "Sorting....done !\n"
                                        "Sorry pal, I can't lock a file ! Check that nothing else is\n"
                                        "writing to the log or accessing the FILES.BBS's.\n"))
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
