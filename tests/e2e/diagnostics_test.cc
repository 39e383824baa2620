// What the programs tell on standard error, run as real processes: one
// diagnostic line after an error report, a warning beside a run that goes
// on, while standard output stays byte for byte the console texts. (The
// sharing conflict is in errors_test, names and drive maps in driver_test.)

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/dos_lines.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/temp_tree.h"
#include "support/test_account.h"

namespace zephalon::testing {
namespace {

const std::string kUnidentified = crlf(
    "Unidentified error. I don't know what happened, but\n"
    "I don't think we're in Kansas anymore, Toto...\n");
const std::string kList = crlf("FOO.ZIP  A fine archiver\nBAR.ZIP  Another one\n");

class Diagnostics : public ::testing::TestWithParam<std::string> {
 protected:
  ProcessResult run(const ProcessOptions& options = {}) {
    return runProcess(programPath(GetParam()), {"bbs.log"}, tree.root(), {{"ZEPHALON_DRIVES", tree.driveMapText()}},
                      options);
  }
  std::string banner() const { return bannerOf(GetParam()); }
  std::string told(const std::string& line) const { return GetParam() + ": " + line + "\n"; }
  TempTree tree;
};

// A run as the BBS user meets the files.bak that a root run left: the
// backup cannot be written, and standard error says which file and why.
TEST_P(Diagnostics, TellsAFileThisUserMayNotWrite) {
  tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\A\\FOO.ZIP")}));
  tree.write("FILES/A/FILES.BBS", kList);
  tree.write("FILES/A/files.bak", "left by root\r\n");
  ProcessOptions asUser;
  if (const std::optional<TestAccount> account = unprivilegedAccount()) {
    giveTreeTo(tree, *account);
    ASSERT_EQ(chown(tree.path("FILES/A/files.bak").c_str(), 0, 0), 0);
    asUser.uid = static_cast<int>(account->uid);
    asUser.gid = static_cast<int>(account->gid);
  }
  ASSERT_EQ(chmod(tree.path("FILES/A/files.bak").c_str(), 0444), 0);
  const ProcessResult result = run(asUser);
  EXPECT_EQ(result.output, banner() + crlf("Analyzing BBS.LOG.... 1 downloads found. \nSorting...done !\n") +
                               kUnidentified);
  EXPECT_EQ(result.errors, told("error 75 (path/file access error) opening C:\\FILES\\A\\FILES.BAK (" +
                                tree.path("FILES/A/files.bak") +
                                "): read-only: its DOS read-only attribute is set, or this user may not write it"));
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(tree.read("FILES/A/FILES.BBS"), kList);
}

// The disk fills while files.bak is written (a file size limit stands in
// for the full disk): the host's error is told with the file.
TEST_P(Diagnostics, TellsAFullDisk) {
  tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\A\\FOO.ZIP")}));
  std::string list = kList;
  for (int i = 0; i < 100; ++i) list += "             a continuation line\r\n";
  tree.write("FILES/A/FILES.BBS", list);
  ProcessOptions limited;
  limited.fileSizeLimit = 1000;
  const ProcessResult result = run(limited);
  EXPECT_EQ(result.output, banner() + crlf("Analyzing BBS.LOG.... 1 downloads found. \nSorting...done !\n"
                                           "Disk full error ! Better buy a new hard disk !\n"));
  EXPECT_EQ(result.errors, told("error 61 (disk full) writing C:\\FILES\\A\\FILES.BAK (" +
                                tree.path("FILES/A/files.bak") + "): File too large"));
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(tree.read("FILES/A/FILES.BBS"), list);
}

// A log on a drive the map does not hold ends the run: the letter,
// ZEPHALON_DRIVES and the letters that are mapped. A download line naming
// such a drive comes from a bad line of the log: its area is passed over
// like one without a list, and the reason told.
TEST_P(Diagnostics, TellsAnUnmappedDrive) {
  tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\A\\FOO.ZIP"), binkDownloadLine("Q:\\X\\X.ZIP")}));
  tree.write("FILES/A/FILES.BBS", kList);
  ProcessResult result =
      runProcess(programPath(GetParam()), {"Q:\\BBS.LOG"}, tree.root(), {{"ZEPHALON_DRIVES", tree.driveMapText()}});
  EXPECT_EQ(result.output, banner() + kUnidentified);
  EXPECT_EQ(result.errors, told("error 68 (device unavailable) looking for Q:\\BBS.LOG: drive Q: is not "
                                "mapped by ZEPHALON_DRIVES, which maps C:"));
  EXPECT_EQ(result.exitStatus, 255);

  result = run();
  EXPECT_EQ(result.output, banner() + crlf("Analyzing BBS.LOG.... 1  2 downloads found. \nSorting....done !\n"
                                           "C:\\FILES\\A\\FOO.ZIP......................1\n"
                                           "File Q:\\X\\FILES.BBS not found !\n\nFinished !\n"));
  EXPECT_EQ(result.errors, told("the area Q:\\X\\ names no list: drive Q: is not mapped by ZEPHALON_DRIVES (" +
                                tree.driveMapText() + ")"));
  EXPECT_EQ(result.exitStatus, 0);
}

// A log a Linux program wrote, LF alone after each line, would be read as
// one line: it is refused once counted, and no list is touched. Longer
// than one line can be, it ends with the line limit, told the same way.
TEST_P(Diagnostics, RefusesALogWhoseLinesEndInLineFeedsAlone) {
  tree.write("FILES/A/FILES.BBS", kList);
  tree.write("BBS.LOG", binkDownloadLine("C:\\FILES\\A\\FOO.ZIP") + "\n" + binkDownloadLine("C:\\FILES\\A\\BAR.ZIP") +
                            "\n" + "# 14 Mar 22:05:02 MAX  a line of noise\n");
  ProcessResult result = run();
  EXPECT_EQ(result.output, banner() + "Analyzing BBS.LOG.... 1 " + kUnidentified);
  EXPECT_EQ(result.errors,
            told("error 100 (LF-only line ends) reading C:\\BBS.LOG (" + tree.path("BBS.LOG") +
                 "): its lines end in LF alone (3 line feeds without a carriage return, 0 carriage returns), as a "
                 "Linux program writes them; the DOS line rules would read it as one line and miss its downloads, "
                 "so no list was touched: convert it with unix2dos, then count it again"));
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(tree.read("FILES/A/FILES.BBS"), kList);
  EXPECT_FALSE(tree.exists("FILES/A/files.bak"));

  std::string longLog;
  while (longLog.size() < 40000) longLog += binkDownloadLine("C:\\FILES\\A\\FOO.ZIP") + "\n";
  tree.write("BBS.LOG", longLog);
  result = run();
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_NE(result.errors.find("error 5 (illegal function call) reading C:\\BBS.LOG (" + tree.path("BBS.LOG") +
                               "): a line longer than 32766 bytes; its lines end in LF alone ("),
            std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find("convert it with unix2dos\n"), std::string::npos) << result.errors;
  EXPECT_FALSE(tree.exists("FILES/A/files.bak"));
}

// Stray line feeds in a CR LF log (modem noise) are read by the DOS
// rules; a list whose lines end in LF alone is rewritten as before, and
// standard error names it once.
TEST_P(Diagnostics, WarnsOfAListWhoseLinesEndInLineFeedsAlone) {
  tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\A\\FOO.ZIP"), "noise\nmore\nnoise",
                                   binkDownloadLine("C:\\FILES\\B\\BAZ.ZIP"), binkDownloadLine("C:\\FILES\\A\\FOO.ZIP")}));
  tree.write("FILES/A/FILES.BBS", "FOO.ZIP  A fine archiver\nBAR.ZIP  Another one\n");
  tree.write("FILES/B/FILES.BBS", crlf("BAZ.ZIP  A third\n"));
  const ProcessResult result = run();
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(result.output, banner() + crlf("Analyzing BBS.LOG.... 1  2  3 downloads found. \n"
                                           "Sorting......done !\n"
                                           "C:\\FILES\\A\\FOO.ZIP......................1\n"
                                           "C:\\FILES\\A\\FOO.ZIP......................2\n"
                                           "C:\\FILES\\B\\BAZ.ZIP......................1\n"
                                           "\nFinished !\n"));
  EXPECT_EQ(result.errors, told("warning: C:\\FILES\\A\\FILES.BBS (" + tree.path("FILES/A/FILES.BBS") +
                                "): its lines end in LF alone (2 line feeds without a carriage return, 0 carriage "
                                "returns), as a Linux program writes them; the DOS line rules read it as one line, "
                                "so no entry after its first is counted: convert it with unix2dos"));
  // Read as one line, its first entry is counted; the CR LF the backup put
  // after that line is read into it again by the rewrite, which adds one.
  EXPECT_EQ(tree.read("FILES/A/FILES.BBS"), "FOO.ZIP      [   2] A fine archiver\nBAR.ZIP  Another one\n\r\n\r\n");
  EXPECT_EQ(tree.read("FILES/B/FILES.BBS"), crlf("BAZ.ZIP      [   1] A third\n"));
}

// Downloads that no entry of an existing list matched are not counted (the
// names compare byte for byte with the upper-cased log); a finished run
// tells how many, their names, and a list that holds one in lower case.
// Standard output stays the console texts.
TEST_P(Diagnostics, TellsDownloadsNoEntryMatchedAndAnEntryInLowerCase) {
  tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\A\\FOO.ZIP"), binkDownloadLine("C:\\FILES\\A\\WOLF3D14.ZIP"),
                                   binkDownloadLine("C:\\FILES\\A\\GONE.ZIP"), binkDownloadLine("C:\\FILES\\B\\X.ZIP")}));
  const std::string list = crlf("FOO.ZIP  A fine archiver\nwolf3d14.zip  Wolfenstein 3-D, shareware\n");
  tree.write("FILES/A/FILES.BBS", list);
  const ProcessResult result = run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, banner() + crlf("Analyzing BBS.LOG.... 1  2  3  4 downloads found. \nSorting.........done !\n"
                                           "C:\\FILES\\A\\FOO.ZIP......................1\n"
                                           "File C:\\FILES\\B\\FILES.BBS not found !\n\nFinished !\n"));
  EXPECT_EQ(result.errors, told("2 downloads matched no list entry and were not counted: GONE.ZIP and WOLF3D14.ZIP; "
                                "C:\\FILES\\A\\FILES.BBS holds wolf3d14.zip in lower case, which is never counted: "
                                "write it as WOLF3D14.ZIP"));
  EXPECT_EQ(tree.read("FILES/A/FILES.BBS"),
            crlf("FOO.ZIP      [   1] A fine archiver\nwolf3d14.zip  Wolfenstein 3-D, shareware\n"));
}

// A drive map that does not map the BBS's drives (a crontab that lost
// ZEPHALON_DRIVES, for an account other than root, whose drive C: is then
// the host root): not one list of the log's areas is there. The run
// finishes (it changed nothing), and says where it looked and what to
// check.
TEST_P(Diagnostics, TellsWhenNoListOfTheRunIsFound) {
  tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\A\\FOO.ZIP"), binkDownloadLine("C:\\FILES\\B\\BAR.ZIP")}));
  tree.write("ELSEWHERE/FILES/A/FILES.BBS", kList);
  const ProcessResult result =
      runProcess(programPath(GetParam()), {"bbs.log"}, tree.root(), {{"ZEPHALON_DRIVES", tree.driveMapText()}});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, banner() + crlf("Analyzing BBS.LOG.... 1  2 downloads found. \nSorting....done !\n"
                                           "File C:\\FILES\\A\\FILES.BBS not found !\n"
                                           "File C:\\FILES\\B\\FILES.BBS not found !\n\nFinished !\n"));
  EXPECT_EQ(result.errors, told("no list of the downloads' 2 areas was found (the first looked for: "
                                "C:\\FILES\\A\\FILES.BBS at " + tree.path("FILES/A/FILES.BBS") +
                                "), so nothing was counted: check that ZEPHALON_DRIVES maps the drives the log names "
                                "(it is " + tree.driveMapText() + ")"));
  EXPECT_EQ(tree.read("ELSEWHERE/FILES/A/FILES.BBS"), kList);
}

// ZEPHALON_DRY_RUN: the same report as the run would print, and no list,
// backup or journal made or changed; the run after it counts as before.
TEST_P(Diagnostics, ADryRunPrintsTheReportAndChangesNothing) {
  tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\A\\FOO.ZIP"), binkDownloadLine("C:\\FILES\\A\\FOO.ZIP")}));
  tree.write("FILES/A/FILES.BBS", kList);
  const std::vector<std::string> before = tree.listing("");
  const ProcessResult dry = runProcess(programPath(GetParam()), {"bbs.log"}, tree.root(),
                                       {{"ZEPHALON_DRIVES", tree.driveMapText()}, {"ZEPHALON_DRY_RUN", "1"}});
  EXPECT_EQ(dry.exitStatus, 0);
  EXPECT_EQ(dry.errors, told("ZEPHALON_DRY_RUN is set: no list was changed; the counts shown are the ones a run "
                             "would write"));
  EXPECT_EQ(tree.listing(""), before);
  EXPECT_EQ(tree.read("FILES/A/FILES.BBS"), kList);
  EXPECT_NE(access(tree.journal().c_str(), F_OK), 0) << "a dry run keeps no journal";
  const ProcessResult counted = run();
  EXPECT_EQ(counted.exitStatus, 0);
  EXPECT_EQ(dry.output, counted.output);
  EXPECT_EQ(tree.read("FILES/A/FILES.BBS"), crlf("FOO.ZIP      [   2] A fine archiver\nBAR.ZIP  Another one\n"));
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, Diagnostics, ::testing::Values("zephalon", "zephalon2"));

}  // namespace
}  // namespace zephalon::testing
