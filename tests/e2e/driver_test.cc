// The programs' orderly ends and name errors, run as real processes with
// standard output and standard error redirected.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "dos/diagnostics.h"
#include "support/dos_lines.h"
#include "support/process.h"
#include "support/temp_tree.h"
#include "support/test_account.h"
#include "version.h"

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

// The syntax line is a usage error (64), so a crontab that lost its
// argument shows up.
TEST_P(DriverEndToEnd, ShowsTheSyntaxWithoutAnArgument) {
  for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"   "},
                                std::vector<std::string>{"", " "}}) {
    const ProcessResult result = run(arguments);
    EXPECT_EQ(result.output, banner() + crlf("\nSyntax:     ZEPHALON logfile\n"));
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exitStatus, 64);
  }
}

// A missing log ends with 66, and standard error tells where it was
// looked for and with which drives.
TEST_P(DriverEndToEnd, ReportsAMissingLogUnderTheBanner) {
  const std::string drives = "(drives: " + tree.driveMapText() + ")";
  ProcessResult result = run({"no.log"});
  EXPECT_EQ(result.output, banner() + crlf("NO.LOG not found !\n"));
  EXPECT_EQ(result.errors, GetParam() + ": NO.LOG not found: no ordinary file at " + tree.path("NO.LOG") + " " +
                               drives + "\n");
  EXPECT_EQ(result.exitStatus, 66);

  result = run({"no.log", "old"});  // a second word stays part of the name...
  EXPECT_EQ(result.output, banner() + crlf("NO.LOG OLD not found !\n"));
  EXPECT_EQ(result.exitStatus, 66);
  result = run({"logs\\gone\\bbs.log"});  // the directories that are missing are as asked
  EXPECT_EQ(result.errors, GetParam() + ": LOGS\\GONE\\BBS.LOG not found: no ordinary file at " +
                               tree.path("LOGS/GONE/BBS.LOG") + " " + drives + "\n");
  tree.write("bbs.log", "");
  result = run({"\tbbs.log"});  // ...and so does a leading tab, which DOS refuses
  EXPECT_EQ(result.output, banner() + kUnidentified);
  EXPECT_EQ(result.errors, GetParam() + ": error 64 (bad file name) looking for \\x09BBS.LOG: the character "
                                        "'\\x09', which DOS names cannot hold\n");
  EXPECT_EQ(result.exitStatus, 255);
}

// A host path to an existing log is not a DOS name: standard error tells
// the DOS name it has, or why it has none.
TEST_P(DriverEndToEnd, TellsHowToNameALogGivenAsAHostPath) {
  tree.write("LOGS/BBS.LOG", "");
  tree.write("LONG/activitylog", "");
  const std::string hint = GetParam() + ": the host file ";
  ProcessResult result = run({tree.path("LOGS/BBS.LOG")});
  EXPECT_EQ(result.exitStatus, 66);
  EXPECT_NE(result.errors.find("\n" + hint + tree.path("LOGS/BBS.LOG") + " is C:\\LOGS\\BBS.LOG as a DOS name\n"),
            std::string::npos)
      << result.errors;
  result = run({tree.path("LONG/activitylog")});
  EXPECT_NE(result.errors.find("\n" + hint + tree.path("LONG/activitylog") +
                               " cannot be reached: \"activitylog\" is no DOS 8.3 name\n"),
            std::string::npos)
      << result.errors;
  TempTree outside;
  outside.write("BBS.LOG", "");
  result = run({outside.path("BBS.LOG")});
  EXPECT_NE(result.errors.find("\n" + hint + outside.path("BBS.LOG") +
                               " is on no drive: map one in ZEPHALON_DRIVES to a directory that holds it\n"),
            std::string::npos)
      << result.errors;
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

// Each refused name is told with its reason; an unmapped drive with the
// drives that are mapped.
TEST_P(DriverEndToEnd, RefusesNamesDosCannotHold) {
  std::string longPath = "C:";  // 132 characters in 8.3 components
  for (int i = 0; i < 13; ++i) longPath += "\\ABCDEFGH";
  longPath += "\\ABCDEFGH.TXT";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a+b.log", "error 64 (bad file name) looking for A+B.LOG: the character '+', which DOS names cannot hold"},
      {"[x].log", "error 64 (bad file name) looking for [X].LOG: the character '[', which DOS names cannot hold"},
      {"a.b.log", "error 64 (bad file name) looking for A.B.LOG: a second dot in one name"},
      {longPath, "error 64 (bad file name) looking for " + longPath + ": longer than 129 characters in full"},
      {"1:x.log", "error 64 (bad file name) looking for 1:X.LOG: a colon that does not follow a drive letter"},
      {"Q:\\X.LOG", "error 68 (device unavailable) looking for Q:\\X.LOG: drive Q: is not mapped by "
                    "ZEPHALON_DRIVES, which maps C:"},
  };
  for (const auto& [name, diagnostic] : cases) {
    const ProcessResult result = run({name});
    EXPECT_EQ(result.output, banner() + kUnidentified) << name;
    EXPECT_EQ(result.errors, GetParam() + ": " + diagnostic + "\n") << name;
    EXPECT_EQ(result.exitStatus, 255) << name;
  }
}

// --help and --version answer only as the whole command line, before any
// banner and whatever ZEPHALON_DRIVES holds; anything else is a log name.
TEST_P(DriverEndToEnd, AnswersHelpAndVersionAsTheWholeCommandLine) {
  for (const char* asked : {"--version", "-V"}) {
    const ProcessResult result = runProcess(programPath(GetParam()), {asked}, tree.root(), {{"ZEPHALON_DRIVES", "bad"}});
    EXPECT_EQ(result.output, GetParam() + " " + kVersion + "\n") << asked;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exitStatus, 0);
  }
  for (const char* asked : {"--help", "-h"}) {
    const ProcessResult result = run({asked});
    EXPECT_EQ(result.output.rfind("Usage: " + GetParam() + " LOGFILE\n", 0), 0u) << result.output;
    EXPECT_NE(result.output.find("ZEPHALON_DRIVES"), std::string::npos);
    EXPECT_EQ(result.output.find('\r'), std::string::npos);
    EXPECT_EQ(result.exitStatus, 0);
  }
  EXPECT_EQ(run({"--help", "me"}).output, banner() + crlf("--HELP ME not found !\n"));
  EXPECT_EQ(run({"-v"}).output, banner() + crlf("-V not found !\n"));
  tree.write("--HELP", "");
  const ProcessResult named = run({".\\--help"});  // a log really named so
  EXPECT_EQ(named.output, banner() + crlf("Analyzing .\\--HELP....downloads found. \nSorting...done !\n\nFinished !\n"));
  EXPECT_EQ(named.exitStatus, 0);
}

// --help: one line for each variable the programs read and each exit
// status they end with, and where the manual is, on one screen.
TEST_P(DriverEndToEnd, HelpNamesTheEnvironmentTheStatusesAndTheManual) {
  const std::string help = run({"--help"}).output;
  for (const char* line : {"\n  ZEPHALON_DRIVES ", "\n  ZEPHALON_JOURNAL ", "\n  XDG_STATE_HOME, HOME ",
                           "\n  ZEPHALON_DOSEMU2_LOCKS ", "\n  ZEPHALON_MAX_LIST_SIZE ", "\n  ZEPHALON_DRY_RUN ",
                           "\n  TERM ", "\n  ZEPHALON_COLORS ", "\n  NO_COLOR ", "\nExit status:\n", "\n  0 ",
                           "\n  64 ", "\n  65 ", "\n  66 ", "\n  78 ", "\n  255 ", "\n  128+N "}) {
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
  EXPECT_NE(help.find("\nSee " + GetParam() + "(1).\n"), std::string::npos) << help;
  EXPECT_LE(std::count(help.begin(), help.end(), '\n'), 30);
}

// A drive map that cannot be read ends the run before its banner (78),
// one line for each problem.
TEST_P(DriverEndToEnd, RefusesADriveMapItCannotRead) {
  tree.write("A.TXT", "");
  const std::string root = tree.root();
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"C:/srv", {"ZEPHALON_DRIVES: \"C:/srv\": not LETTER=/DIRECTORY"}},
      {"C=" + root + ";bad;D=relative/dir",
       {"ZEPHALON_DRIVES: \"bad\": not LETTER=/DIRECTORY", "ZEPHALON_DRIVES: \"D=relative/dir\": not LETTER=/DIRECTORY"}},
      {"C=" + root + "/gone", {"ZEPHALON_DRIVES: \"C=" + root + "/gone\": No such file or directory"}},
      {"C=" + root + "/A.TXT", {"ZEPHALON_DRIVES: \"C=" + root + "/A.TXT\": Not a directory"}},
      {"C=" + root + ";c=/", {"ZEPHALON_DRIVES: \"c=/\": a second root for the same drive"}},
      {"", {"ZEPHALON_DRIVES: \"\": maps no drive"}},
      {"C=/\x1b[2J", {"ZEPHALON_DRIVES: \"C=/\\x1b[2J\": No such file or directory"}},
  };
  for (const auto& [map, problems] : cases) {
    const ProcessResult result = runProcess(programPath(GetParam()), {"bbs.log"}, root, {{"ZEPHALON_DRIVES", map}});
    std::string expected;
    for (const std::string& problem : problems) expected += GetParam() + ": " + problem + "\n";
    EXPECT_EQ(result.errors, expected) << map;
    EXPECT_EQ(result.output, "") << map;
    EXPECT_EQ(result.exitStatus, 78) << map;
  }
}

// The log that a run as root follows is the BBS account's: without a map
// of the BBS's tree, or with a drive that is the whole system, its lines
// could name any file, so root's run does not start. Another account keeps
// C: as the host's root.
TEST_P(DriverEndToEnd, ARunAsRootNeedsADriveMapOfTheTree) {
  const std::optional<TestAccount> account = unprivilegedAccount();
  if (!account) GTEST_SKIP() << "needs root";
  tree.write("BBS.LOG", "");
  const std::string program = programPath(GetParam());
  const std::string told = GetParam() + ": ";
  ProcessResult result = runProcess(program, {"bbs.log"}, tree.root());
  EXPECT_EQ(result.errors, told + std::string(kSuperuserWithoutDriveMap) + "\n");
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exitStatus, 78);
  result = runProcess(program, {"bbs.log"}, tree.root(), {{"ZEPHALON_DRIVES", tree.driveMapText() + ";D=/"}});
  EXPECT_EQ(result.errors, told + "ZEPHALON_DRIVES: \"D=/\": " + std::string(kSuperuserWholeHost) + "\n");
  EXPECT_EQ(result.exitStatus, 78);

  giveTreeTo(tree, *account);
  ProcessOptions asAccount;
  asAccount.uid = static_cast<int>(account->uid);
  asAccount.gid = static_cast<int>(account->gid);
  result = runProcess(program, {"bbs.log"}, tree.root(), {}, asAccount);
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_NE(result.output.find("Finished !"), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, DriverEndToEnd, ::testing::Values("zephalon", "zephalon2"));

}  // namespace
}  // namespace zephalon::testing
