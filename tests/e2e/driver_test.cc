// The programs' orderly ends and name errors, run as real processes with
// standard output redirected.

#include <gtest/gtest.h>

#include "support/dos_lines.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

const std::string kUnidentified = crlf(
    "Unidentified error. I don't know what happened, but\n"
    "I don't think we're in Kansas anymore, Toto...\n");

class DriverEndToEnd : public ::testing::TestWithParam<std::string> {
 protected:
  ProcessResult run(const std::vector<std::string>& arguments, const std::string& cwd = "") {
    return runProcess(programPath(GetParam()), arguments, cwd.empty() ? tree.root() : tree.path(cwd),
                      {{"ZEPHALON_DRIVES", tree.driveMapText()}});
  }
  std::string banner() const { return bannerOf(GetParam()); }
  TempTree tree;
};

TEST_P(DriverEndToEnd, ShowsTheSyntaxWithoutAnArgument) {
  for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"   "},
                                std::vector<std::string>{"", " "}}) {
    const ProcessResult result = run(arguments);
    EXPECT_EQ(result.output, banner() + crlf("\nSyntax:     ZEPHALON logfile\n"));
    EXPECT_EQ(result.exitStatus, 0);
  }
}

TEST_P(DriverEndToEnd, ReportsAMissingLogUnderTheBanner) {
  ProcessResult result = run({"no.log"});
  EXPECT_EQ(result.output, banner() + crlf("NO.LOG not found !\n"));
  EXPECT_EQ(result.exitStatus, 0);

  result = run({"no.log", "old"});  // a second word stays part of the name...
  EXPECT_EQ(result.output, banner() + crlf("NO.LOG OLD not found !\n"));
  tree.write("bbs.log", "");
  result = run({"\tbbs.log"});  // ...and so does a leading tab, which DOS refuses
  EXPECT_EQ(result.output, banner() + kUnidentified);
  EXPECT_EQ(result.exitStatus, 255);
}

TEST_P(DriverEndToEnd, PassesTheExistenceTestForPresentLogs) {
  tree.write("BBS.LOG", "");
  tree.write("logs/bbs.log", "");
  tree.write("some/dir/anything.txt", "");
  tree.makeDirectory("dir.log");
  for (const auto& [argument, cwd] : std::vector<std::pair<std::string, std::string>>{
           {"bbs.log", ""}, {"bbs.log", "logs"}, {"C:/LOGS/BBS.LOG", "some"}}) {
    const ProcessResult result = run({argument}, cwd);
    EXPECT_EQ(result.output.find("not found !"), std::string::npos) << argument;
    EXPECT_EQ(result.exitStatus, 0) << argument;
  }
  // A directory with any ordinary file in it passes the existence test;
  // opening the directory itself as the log is then refused (75).
  const ProcessResult result = run({"C:\\SOME\\DIR\\"});
  EXPECT_EQ(result.output.find("not found !"), std::string::npos);
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(run({"dir.log"}).output, banner() + crlf("DIR.LOG not found !\n"));
}

TEST_P(DriverEndToEnd, DoesNotFindAHiddenLog) {
  tree.write("hidden.log", "");
  if (!tree.setDosAttributes("hidden.log", 0x02)) GTEST_SKIP() << "no user xattrs here";
  EXPECT_EQ(run({"hidden.log"}).output, banner() + crlf("HIDDEN.LOG not found !\n"));
}

TEST_P(DriverEndToEnd, RefusesNamesDosCannotHold) {
  std::string longPath = "C:";  // 132 characters in 8.3 components
  for (int i = 0; i < 13; ++i) longPath += "\\ABCDEFGH";
  longPath += "\\ABCDEFGH.TXT";
  for (const std::string& name : {std::string("a+b.log"), std::string("[x].log"), std::string("a.b.log"), longPath}) {
    const ProcessResult result = run({name});
    EXPECT_EQ(result.output, banner() + kUnidentified) << name;
    EXPECT_EQ(result.exitStatus, 255) << name;
  }
  const ProcessResult result = run({"Q:\\X.LOG"});
  EXPECT_EQ(result.output, banner() + kUnidentified);
  EXPECT_EQ(result.exitStatus, 255);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, DriverEndToEnd, ::testing::Values("zephalon", "zephalon2"));

}  // namespace
}  // namespace zephalon::testing
