// The nightly job: zephalon-rotate counts a log, then moves it aside, so
// that a download is counted once over any number of rotations, including a
// BBS that holds the old log open and a run that fails. Cron mails what it
// prints: nothing for a finished night, the cause of a failed one, and a
// warning for what the sysop must mend.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "rewrite/journal_records.h"
#include "rotate/zephalon_report.h"
#include "dos/diagnostics.h"
#include "support/dos_lines.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/share_holder.h"
#include "support/temp_tree.h"
#include "support/test_account.h"

namespace zephalon::testing {
namespace {

const std::string kNoise = "# 14 Mar 22:05:02 MAX  Downloaded 2,348,134 bytes in 21:43";
const std::string kUpload = "= 14 Mar 22:09:40 MAX  UL-Z C:\\FILES\\UTIL\\BAR.ZIP";
const std::string kUsage =
    "Usage: zephalon-rotate [--wait SECONDS] [--retry] [--missing-ok] [--dry-run] [--verbose] LOGFILE\n";

class Rotation : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    tree.write("FILES/UTIL/FILES.BBS", crlf(" Utilities\n"
                                            "FOO.ZIP  A fine archiver\n"
                                            "BAR.ZIP  Another one\n"
                                            "             continued here\n"));
    tree.makeDirectory("LOGS");
  }

  std::map<std::string, std::string> environment() const {
    return {{"ZEPHALON", programPath(GetParam())}, {"ZEPHALON_DRIVES", tree.driveMapText()}};
  }
  ProcessResult rotate(const std::vector<std::string>& options = {}, const std::string& log = "LOGS/BBS.LOG") const {
    return rotateWith(environment(), options, log);
  }
  ProcessResult rotateWith(const std::map<std::string, std::string>& environment,
                           const std::vector<std::string>& options = {},
                           const std::string& log = "LOGS/BBS.LOG") const {
    std::vector<std::string> arguments = options;
    arguments.push_back(tree.path(log));
    return runProcess(programPath("zephalon-rotate"), arguments, tree.root(), environment);
  }
  // The summary line of a finished rotation of LOGS/BBS.LOG (--verbose).
  std::string summary(const std::string& counts, const std::string& archive) const {
    return "zephalon-rotate: " + tree.path("LOGS/BBS.LOG") + ": " + counts + "; kept as " + tree.path("LOGS/" + archive) +
           ", the report as " + tree.path("LOGS/" + archive + ".report") + "\n";
  }

  std::string list() const { return tree.read("FILES/UTIL/FILES.BBS"); }
  static std::string listWith(const std::string& foo, const std::string& bar) {
    return crlf(" Utilities\n" + foo + "\n" + bar + "\n             continued here\n");
  }
  std::string untouchedList() const { return listWith("FOO.ZIP  A fine archiver", "BAR.ZIP  Another one"); }

  // Dated logs kept by earlier rotations, oldest first (their reports
  // left out).
  std::vector<std::string> archives() const { return namesIn("LOGS", [](const std::string& name) {
      return name.rfind("BBS.LOG.", 0) == 0 && name.find(".report") == std::string::npos;
    });
  }
  template <typename Wanted>
  std::vector<std::string> namesIn(const std::string& directory, Wanted wanted) const {
    std::vector<std::string> names;
    for (const std::string& name : tree.listing(directory)) {
      if (wanted(name)) names.push_back(name);
    }
    return names;
  }

  TempTree tree;
};

TEST_P(Rotation, CountsEveryDownloadOnceOverTwoRotationsAndSaysNothing) {
  const std::string firstLog = crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP"), kNoise, kUpload,
                                          maxDownloadLine("c:\\files\\util\\foo.zip")});
  tree.write("LOGS/BBS.LOG", firstLog);

  ProcessResult result = rotate();
  ASSERT_EQ(result.exitStatus, 0) << result.output << result.errors;
  EXPECT_EQ(result.output + result.errors, "");  // cron mails nothing
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   2] A fine archiver", "BAR.ZIP  Another one"));
  EXPECT_FALSE(tree.exists("LOGS/BBS.LOG"));
  EXPECT_FALSE(tree.exists("LOGS/BBS.WRK"));
  ASSERT_EQ(archives().size(), 1u);
  const std::string archive = archives()[0];
  EXPECT_EQ(tree.read("LOGS/" + archive), firstLog);  // kept byte for byte
  EXPECT_EQ(tree.read("LOGS/" + archive + ".report"),
            bannerOf(GetParam()) + crlf("Analyzing BBS.WRK.... 1  2 downloads found. \nSorting....done !\n"
                                        "C:\\FILES\\UTIL\\FOO.ZIP...................1\n"
                                        "C:\\FILES\\UTIL\\FOO.ZIP...................2\n\nFinished !\n"));

  // The BBS starts a new log; the next night counts only that one, and
  // --verbose says so in one line.
  tree.write("LOGS/BBS.LOG", crlfLines({maxDownloadLine("C:\\FILES\\UTIL\\BAR.ZIP")}));
  result = rotate({"--verbose"});
  ASSERT_EQ(result.exitStatus, 0) << result.output << result.errors;
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   2] A fine archiver", "BAR.ZIP      [   1] Another one"));
  ASSERT_EQ(archives().size(), 2u);
  EXPECT_EQ(result.output, summary("1 download found, 1 counted in 1 area, 0 lists not found", archives()[1]));
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(tree.listing("LOGS").size(), 4u);  // two logs, two reports, no lock file
}

// A run stopped once it had counted the log, before it could say so, left
// a journal that says it did: zephalon counts nothing (status 65), and the
// log goes to the archive as counted.
TEST_P(Rotation, ALogAStoppedRunHadCountedIsArchivedAndNotCountedAgain) {
  const std::string log = crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")});
  tree.write("LOGS/BBS.LOG", log);
  struct stat info {};
  ASSERT_EQ(stat(tree.path("LOGS/BBS.LOG").c_str(), &info), 0);
  ASSERT_EQ(mkdir(tree.journal().c_str(), 0700), 0);
  const FileContent counted{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), fingerprintOf(log)};
  std::ofstream(tree.journal() + "/run-1-1.journal") << journalHeader(1) + committedRecord(counted);
  std::map<std::string, std::string> environment = this->environment();
  environment["ZEPHALON_JOURNAL"] = tree.journal();
  const ProcessResult result = rotateWith(environment);
  EXPECT_EQ(result.exitStatus, 0) << result.output << result.errors;
  EXPECT_EQ(list(), untouchedList());
  EXPECT_NE(result.errors.find(tree.path("LOGS/BBS.WRK") + " was counted by an earlier run of " + GetParam() +
                               " that was stopped before it could say so; it is archived without being counted again"),
            std::string::npos)
      << result.errors;
  ASSERT_EQ(archives().size(), 1u);
  EXPECT_EQ(tree.read("LOGS/" + archives()[0]), log);
}

// A log that is not there is a typo in the crontab as often as a quiet
// night: it is an error, unless --missing-ok says that it may be missing.
TEST_P(Rotation, AMissingLogIsAnErrorUnlessItMayBeMissing) {
  struct Case {
    std::string log;
    std::string told;
  };
  const Case cases[] = {
      {"LOGS/BSS.LOG", tree.path("LOGS/BSS.LOG") +
                           " does not exist; nothing was counted (--missing-ok makes a missing log no error)"},
      {"LOGZ/BBS.LOG", tree.path("LOGZ/BBS.LOG") + " does not exist: there is no directory " + tree.path("LOGZ")},
  };
  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  const auto before = stateOf(tree.root());
  for (const Case& c : cases) {
    ProcessResult result = rotate({}, c.log);
    EXPECT_EQ(result.exitStatus, 66) << c.log;
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "zephalon-rotate: " + c.told + "\n");
    result = rotate({"--missing-ok"}, c.log);
    EXPECT_EQ(result.exitStatus, 0) << c.log;
    EXPECT_EQ(result.output + result.errors, "");
  }
  EXPECT_EQ(stateOf(tree.root()), before);
}

// Only a regular file is a log: a directory (the log's, or the whole
// tree), a FIFO or a symbolic link in its place is refused before anything
// is renamed, and a FIFO is never waited on.
TEST_P(Rotation, RefusesAnythingButARegularFileAndRenamesNothing) {
  TempTree elsewhere;
  elsewhere.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  ASSERT_EQ(mkfifo(tree.path("LOGS/FIFO.LOG").c_str(), 0644), 0);
  ASSERT_EQ(symlink(elsewhere.path("BBS.LOG").c_str(), tree.path("LOGS/LINK.LOG").c_str()), 0);
  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  struct Case {
    std::string log;
    std::string told;
  };
  const Case cases[] = {
      {"LOGS", tree.path("LOGS") + " is a directory, not a regular file; nothing was renamed"},
      {"FILES", tree.path("FILES") + " is a directory, not a regular file; nothing was renamed"},
      {"", "the log's name must start with a DOS 8.3 name (at most 8 characters before the dot): " +
               tree.root().substr(tree.root().rfind('/') + 1)},
      {"LOGS/", tree.path("LOGS/") + " names a directory, not a log file; nothing was renamed"},
      {"LOGS/FIFO.LOG", tree.path("LOGS/FIFO.LOG") + " is not a regular file; nothing was renamed"},
      {"LOGS/LINK.LOG", tree.path("LOGS/LINK.LOG") + " is a symbolic link, not a regular file; nothing was renamed"},
  };
  const auto before = stateOf(tree.root());
  for (const Case& c : cases) {
    const ProcessResult result = rotate({}, c.log);
    EXPECT_EQ(result.exitStatus, 1) << c.log;
    EXPECT_EQ(result.output, "") << c.log;
    EXPECT_EQ(result.errors, "zephalon-rotate: " + c.told + "\n") << c.log;
  }
  EXPECT_EQ(stateOf(tree.root()), before);
  EXPECT_EQ(elsewhere.read("BBS.LOG"), crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
}

TEST_P(Rotation, WaitsForTheBbsToLetGoOfTheOldLog) {
  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  // The BBS keeps its log open and appends to it.
  const int bbs = open(tree.path("LOGS/BBS.LOG").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(bbs, 0);

  ProcessResult result = rotate({"--wait", "0"});
  EXPECT_EQ(result.exitStatus, 75);
  EXPECT_EQ(result.errors, "zephalon-rotate: " + tree.path("LOGS/BBS.WRK") +
                               " is still open by another process after 0s; it stays aside and the next run counts it\n");
  EXPECT_EQ(list(), untouchedList());
  EXPECT_TRUE(tree.exists("LOGS/BBS.WRK"));
  EXPECT_FALSE(tree.exists("LOGS/BBS.LOG"));

  // A line it appends after the rename goes to the old file, which is not
  // counted until the BBS has closed it; a caller who opens the log by name
  // meanwhile starts the new one.
  const std::string late = crlfLines({maxDownloadLine("C:\\FILES\\UTIL\\BAR.ZIP")});
  ASSERT_EQ(write(bbs, late.data(), late.size()), static_cast<ssize_t>(late.size()));
  close(bbs);
  tree.write("LOGS/BBS.LOG", crlfLines({maxDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));

  result = rotate({"--wait", "0", "--verbose"});  // the old log first...
  ASSERT_EQ(result.exitStatus, 0) << result.output << result.errors;
  EXPECT_EQ(result.output.rfind("zephalon-rotate: counting BBS.WRK, left from an earlier run; BBS.LOG waits for the "
                                "next run\nzephalon-rotate: " + tree.path("LOGS/BBS.LOG") + ": 2 downloads found",
                                0),
            0u)
      << result.output;
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   1] A fine archiver", "BAR.ZIP      [   1] Another one"));
  EXPECT_TRUE(tree.exists("LOGS/BBS.LOG"));
  result = rotate({"--wait", "0"});  // ...then the new one
  ASSERT_EQ(result.exitStatus, 0) << result.output << result.errors;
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
  // The mail: the end of the report, the diagnostic, where both are kept.
  const std::vector<std::string> kept =
      namesIn("LOGS", [](const std::string& name) { return name.find(".failed.report") != std::string::npos; });
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors,
            "zephalon-rotate: " + GetParam() + " ended with status 255 on " + tree.path("LOGS/BBS.WRK") +
                "; the end of its report:\n"
                "  Sorting....done !\n"
                "  C:\\FILES\\UTIL\\FOO.ZIP...................1\n"
                "  Unidentified error. I don't know what happened, but\n"
                "  I don't think we're in Kansas anymore, Toto...\n"
                "zephalon-rotate: " + GetParam() + ": error 75 (path/file access error) opening C:\\ZZ\\FILES.BBS (" +
                tree.path("ZZ/FILES.BBS") +
                "): read-only: its DOS read-only attribute is set, or this user may not write it\n"
                "zephalon-rotate: " + GetParam() + ": 1 list this run rewrote is put back as it was before the run\n"
                "zephalon-rotate: the log is kept as " + tree.path("LOGS/BBS.WRK.failed") + ", the report as " +
                tree.path("LOGS/" + kept[0]) + ". " + GetParam() +
                " put every list back as it was; once the cause is mended, 'zephalon-rotate --retry' counts it.\n");

  // Later nights leave both logs alone until the sysop has looked.
  const std::string newLog = crlfLines({maxDownloadLine("C:\\FILES\\UTIL\\BAR.ZIP")});
  tree.write("LOGS/BBS.LOG", newLog);
  result = rotate();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors, "zephalon-rotate: " + tree.path("LOGS/BBS.WRK.failed") +
                               " is left from a failed run and is not counted again by itself. Check which downloads "
                               "its report showed, then run 'zephalon-rotate --retry " + tree.path("LOGS/BBS.LOG") +
                               "' to count it again, or move it away.\n");
  EXPECT_EQ(list(), before);
  EXPECT_EQ(tree.read("LOGS/BBS.LOG"), newLog);

  // The sysop makes the list writable and retries: every download of the
  // failed log counts once; the next night counts the new log.
  ASSERT_TRUE(tree.setDosAttributes("ZZ/FILES.BBS", 0x00));
  result = rotate({"--retry"});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   1] A fine archiver", "BAR.ZIP  Another one"));
  EXPECT_EQ(tree.read("ZZ/FILES.BBS"), "X.ZIP        [   1] the last one\r\n");
  EXPECT_EQ(tree.read("LOGS/BBS.LOG"), newLog);
  result = rotate();
  ASSERT_EQ(result.exitStatus, 0) << result.output << result.errors;
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   1] A fine archiver", "BAR.ZIP      [   1] Another one"));
  EXPECT_FALSE(tree.exists("LOGS/BBS.WRK.failed"));
  EXPECT_EQ(archives().size(), 2u);
}

// A list its owner may not write (mode 0444) fails the run, which puts
// everything back. Its backup is still writable for its owner, so once the
// sysop makes the list writable, --retry counts the log. As root, the tree
// is the BBS account's, and the run works on it with that account's rights.
TEST_P(Rotation, AReadOnlyListFixedAndRetriedIsCounted) {
  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  if (const std::optional<TestAccount> account = unprivilegedAccount()) giveTreeTo(tree, *account);
  ASSERT_EQ(chmod(tree.path("FILES/UTIL/FILES.BBS").c_str(), 0444), 0);
  ProcessResult result = rotate();
  EXPECT_EQ(result.exitStatus, 255) << result.errors;
  EXPECT_NE(result.errors.find("error 75 (path/file access error) opening C:\\FILES\\UTIL\\FILES.BBS"),
            std::string::npos)
      << result.errors;
  EXPECT_EQ(list(), untouchedList());
  struct stat backup {};
  ASSERT_EQ(stat(tree.path("FILES/UTIL/files.bak").c_str(), &backup), 0);
  EXPECT_EQ(backup.st_mode & 0777, 0644u);

  ASSERT_EQ(chmod(tree.path("FILES/UTIL/FILES.BBS").c_str(), 0644), 0);
  result = rotate({"--retry"});
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.output + result.errors, "");
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   1] A fine archiver", "BAR.ZIP  Another one"));
  EXPECT_EQ(archives().size(), 1u);
}

// The drive map left out of the crontab: as root, whose map must hold the
// BBS's tree, nothing is renamed and the run does not start (78). A map
// that does not hold the BBS's areas (here one of the log's directory
// alone): not one list of the log's areas is found. Nothing was counted,
// so the log is kept as failed with the cause in one line, and counted
// once the map is mended.
TEST_P(Rotation, AForgottenDriveMapKeepsTheLogAsFailedWithTheCause) {
  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP"),
                                        maxDownloadLine("C:\\FILES\\GAMES\\DOOM.ZIP")}));
  if (geteuid() == 0) {
    const ProcessResult refused = rotateWith({{"ZEPHALON", programPath(GetParam())}});
    EXPECT_EQ(refused.exitStatus, 78);
    EXPECT_NE(refused.errors.find(std::string(kSuperuserWithoutDriveMap)), std::string::npos) << refused.errors;
    EXPECT_TRUE(tree.exists("LOGS/BBS.LOG"));
  }
  const std::string logsOnly = "C=" + tree.path("LOGS");
  ProcessResult result = rotateWith({{"ZEPHALON", programPath(GetParam())}, {"ZEPHALON_DRIVES", logsOnly}});
  EXPECT_EQ(result.exitStatus, 1);
  const std::vector<std::string> kept =
      namesIn("LOGS", [](const std::string& name) { return name.find(".failed.report") != std::string::npos; });
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors, "zephalon-rotate: " + tree.path("LOGS/BBS.LOG") +
                               ": 2 downloads found, but not one of their lists: most likely ZEPHALON_DRIVES does not "
                               "map the BBS's drives (it is " + logsOnly + "); nothing was counted; the log is kept as " +
                               tree.path("LOGS/BBS.WRK.failed") + ", the report as " + tree.path("LOGS/" + kept[0]) +
                               ". Once the drive map is mended, 'zephalon-rotate --retry' counts it.\n");
  EXPECT_EQ(list(), untouchedList());

  result = rotate({"--retry"});
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   1] A fine archiver", "BAR.ZIP  Another one"));
}

// A download on a drive the map does not hold (a drive left out of it):
// the rest is counted and the log archived, and one warning line makes
// cron mail it. An area that was removed stays quiet.
TEST_P(Rotation, AnUnmappedDriveIsArchivedWithAWarning) {
  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP"), binkDownloadLine("D:\\CD\\A.ZIP"),
                                        binkDownloadLine("D:\\CD\\B.ZIP"), binkDownloadLine("C:\\GONE\\X.ZIP")}));
  const ProcessResult result = rotate();
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  ASSERT_EQ(archives().size(), 1u);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors, "zephalon-rotate: " + tree.path("LOGS/BBS.LOG") +
                               ": 1 area of its downloads is on drive D:, which ZEPHALON_DRIVES does not map (" +
                               tree.driveMapText() + "): its downloads were not counted; kept as " +
                               tree.path("LOGS/" + archives()[0]) + ", the report as " +
                               tree.path("LOGS/" + archives()[0] + ".report") + "\n");
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   1] A fine archiver", "BAR.ZIP  Another one"));
}

// An entry in lower case is never counted (the names compare byte for
// byte with the upper-cased log): the finished night mails the line that
// says where. A download whose entry is simply gone stays quiet.
TEST_P(Rotation, AnEntryInLowerCaseIsTold) {
  tree.write("FILES/UTIL/FILES.BBS", crlf("FOO.ZIP  A fine archiver\nwolf3d14.zip  Wolfenstein 3-D\n"));
  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP"),
                                        binkDownloadLine("C:\\FILES\\UTIL\\WOLF3D14.ZIP"),
                                        binkDownloadLine("C:\\FILES\\UTIL\\GONE.ZIP")}));
  ProcessResult result = rotate();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors, "zephalon-rotate: " + GetParam() +
                               ": 2 downloads matched no list entry and were not counted: GONE.ZIP and WOLF3D14.ZIP; "
                               "C:\\FILES\\UTIL\\FILES.BBS holds wolf3d14.zip in lower case, which is never counted: "
                               "write it as WOLF3D14.ZIP\n");
  EXPECT_EQ(archives().size(), 1u);

  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\GONE.ZIP")}));
  result = rotate();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output + result.errors, "");
}

// --dry-run shows the report a run would make, and what matched no entry,
// and changes nothing: no list, no backup, no journal, no renamed log, no
// report kept.
TEST_P(Rotation, ADryRunChangesNothing) {
  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP"),
                                        maxDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP"),
                                        maxDownloadLine("C:\\FILES\\UTIL\\GONE.ZIP")}));
  const auto before = stateOf(tree.root());
  const ProcessResult result = rotate({"--dry-run"});
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  std::string banner = bannerOf(GetParam());
  banner.erase(std::remove(banner.begin(), banner.end(), '\r'), banner.end());
  EXPECT_EQ(result.output, banner + "Analyzing BBS.LOG.... 1  2  3 downloads found. \nSorting.....done !\n"
                                    "C:\\FILES\\UTIL\\FOO.ZIP...................1\n"
                                    "C:\\FILES\\UTIL\\FOO.ZIP...................2\n\nFinished !\n"
                                    "zephalon-rotate: " + tree.path("LOGS/BBS.LOG") +
                                    ": a dry run over BBS.LOG: 3 downloads found, 2 would be counted in 1 area, 0 "
                                    "lists not found; nothing was changed\n");
  EXPECT_EQ(result.errors, "zephalon-rotate: " + GetParam() +
                               ": 1 download matched no list entry and was not counted: GONE.ZIP\n"
                               "zephalon-rotate: " + GetParam() +
                               ": ZEPHALON_DRY_RUN is set: no list was changed; the counts shown are the ones a run "
                               "would write\n");
  EXPECT_EQ(stateOf(tree.root()), before);
  EXPECT_NE(access(tree.journal().c_str(), F_OK), 0) << "a dry run keeps no journal";
}

TEST_P(Rotation, RefusesALogOutsideTheDrives) {
  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  const ProcessResult result =
      rotateWith({{"ZEPHALON", programPath(GetParam())}, {"ZEPHALON_DRIVES", "C=" + tree.path("FILES")}});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors, "zephalon-rotate: " + tree.path("LOGS") + " is on no drive of ZEPHALON_DRIVES (C=" +
                               tree.path("FILES") + "); nothing was renamed\n");
  EXPECT_TRUE(tree.exists("LOGS/BBS.LOG"));  // not even moved
  EXPECT_EQ(list(), untouchedList());
}

// A directory lock held for good (by anyone who may open the directory)
// is waited for only as long as --wait says; nothing is moved. A command
// line the rotation cannot read is a usage error.
TEST_P(Rotation, GivesUpOnALockedDirectoryAndABadCommandLine) {
  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  const int directory = open(tree.path("LOGS").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(directory, LOCK_EX), 0);
  ProcessResult result = rotate({"--wait", "1"});
  EXPECT_EQ(result.exitStatus, 75);
  EXPECT_EQ(result.errors, "zephalon-rotate: " + tree.path("LOGS") +
                               " stays locked by another process after 1s; nothing was done\n");
  EXPECT_TRUE(tree.exists("LOGS/BBS.LOG"));
  close(directory);
  const std::string log = tree.path("LOGS/BBS.LOG");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{log, "--wait"}, "--wait needs a number of seconds"},
      {{"--wait", "soon", log}, "--wait takes whole seconds, at most 86400, not 'soon'"},
      {{"--wait=-1", log}, "--wait takes whole seconds, at most 86400, not '-1'"},
      {{"--now", log}, "unknown option '--now'"},
      {{tree.path("LOGS/MAX.LOG"), log}, "more than one log file named"},
      {{"--retry"}, "no log file named"},
  };
  for (const auto& [arguments, problem] : cases) {
    result = runProcess(programPath("zephalon-rotate"), arguments, tree.root(), environment());
    EXPECT_EQ(result.exitStatus, 64) << arguments[0];
    EXPECT_EQ(result.errors, "zephalon-rotate: " + problem + "\n" + kUsage) << arguments[0];
  }
  EXPECT_TRUE(tree.exists("LOGS/BBS.LOG"));
}

// A drive map the rotation cannot read stops it before anything is
// renamed. A run that ends before it counts anything (here a journal
// directory zephalon cannot use) leaves the work log for the next run,
// which counts it.
TEST_P(Rotation, LeavesALogNothingWasCountedOfForTheNextRun) {
  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  std::map<std::string, std::string> badMap = environment();
  badMap["ZEPHALON_DRIVES"] += ";bad";
  ProcessResult result = rotateWith(badMap);
  EXPECT_EQ(result.exitStatus, 78);
  EXPECT_EQ(result.errors, "zephalon-rotate: ZEPHALON_DRIVES: \"bad\": not LETTER=/DIRECTORY\n"
                           "zephalon-rotate: nothing was renamed\n");
  EXPECT_TRUE(tree.exists("LOGS/BBS.LOG"));

  tree.write("journal-file", "not a directory");
  std::map<std::string, std::string> badJournal = environment();
  badJournal["ZEPHALON_JOURNAL"] = tree.path("journal-file");
  result = rotateWith(badJournal);
  EXPECT_EQ(result.exitStatus, 78);
  EXPECT_NE(result.errors.find("\nzephalon-rotate: nothing was counted; " + tree.path("LOGS/BBS.WRK") +
                               " stays and the next run counts it; report: "),
            std::string::npos)
      << result.errors;
  EXPECT_TRUE(tree.exists("LOGS/BBS.WRK"));
  result = rotate();
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   1] A fine archiver", "BAR.ZIP  Another one"));
}

// A zephalon that cannot be found or started is an error of its own (69),
// and the work log waits for the next run.
TEST_P(Rotation, AZephalonThatCannotBeStartedLeavesTheLogForTheNextRun) {
  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  std::map<std::string, std::string> missing = environment();
  missing["ZEPHALON"] = tree.path("bin/zephalon");
  ProcessResult result = rotateWith(missing);
  EXPECT_EQ(result.exitStatus, 69);
  EXPECT_EQ(result.errors, "zephalon-rotate: cannot start " + tree.path("bin/zephalon") +
                               ": No such file or directory; " + tree.path("LOGS/BBS.WRK") +
                               " stays and the next run counts it\n");
  missing["ZEPHALON"] = "zephalon-nowhere";
  result = rotateWith(missing);
  EXPECT_EQ(result.exitStatus, 69);
  const std::string built = canonicalHostPath(programPath("zephalon-rotate"));
  EXPECT_EQ(result.errors, "zephalon-rotate: cannot find zephalon-nowhere beside zephalon-rotate (" +
                               built.substr(0, built.rfind('/')) + ") nor on PATH (/usr/bin:/bin); " +
                               tree.path("LOGS/BBS.WRK") + " stays and the next run counts it\n");
  EXPECT_EQ(list(), untouchedList());
  EXPECT_TRUE(tree.exists("LOGS/BBS.WRK"));

  // A relative name is the rotation's working directory's, though
  // zephalon starts in the log's.
  tree.makeDirectory("bin");
  const std::string copy = "cp '" + programPath(GetParam()) + "' '" + tree.path("bin/zephalon") + "'";
  ASSERT_EQ(std::system(copy.c_str()), 0);
  missing["ZEPHALON"] = "bin/zephalon";
  result = rotateWith(missing);
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   1] A fine archiver", "BAR.ZIP  Another one"));
}

// A night of cron over a busy log: a finished run mails nothing however
// many downloads and sort dots its report holds (--verbose: one short
// line); a failed one mails the end of the report and the cause.
TEST_P(Rotation, MailsNothingForAFinishedNightAndTheCauseOfAFailedOne) {
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    lines.push_back(binkDownloadLine("C:\\FILES\\A" + std::to_string(i % 20) + "\\F" + std::to_string(i % 50) + ".ZIP"));
    lines.push_back(kNoise);
  }
  for (int area = 0; area < 20; ++area) {
    std::string list;
    for (int file = 0; file < 50; ++file) list += "F" + std::to_string(file) + ".ZIP  a file\r\n";
    tree.write("FILES/A" + std::to_string(area) + "/FILES.BBS", list);
  }
  tree.write("LOGS/BBS.LOG", crlfLines(lines));
  ProcessResult result = rotate({"--verbose"});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
  EXPECT_NE(result.output.find(": 3000 downloads found, 3000 counted in 20 areas, 0 lists not found; kept as "),
            std::string::npos)
      << result.output;
  EXPECT_LT(result.output.size(), 400u);
  EXPECT_GT(tree.read("LOGS/" + archives()[0] + ".report").size(), 100000u);

  tree.write("LOGS/BBS.LOG", crlfLines(lines));
  ShareHolder bbs(tree, "C:\\FILES\\A7\\FILES.BBS", OpenMode::ReadShared);
  ASSERT_EQ(bbs.answer(), "ready");
  result = rotate();
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.output, "");
  EXPECT_NE(result.errors.find("\nzephalon-rotate: " + GetParam() +
                               ": error 70 (permission denied) opening C:\\FILES\\A7\\FILES.BBS (" +
                               tree.path("FILES/A7/FILES.BBS") + "): held by another process\n"),
            std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find(": 17 lists this run rewrote are put back as they were before the run\n"),
            std::string::npos)
      << result.errors;
  EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 8) << result.errors;
}

// Two logs of one tree, rotated at the same time: each rotation holds only
// its own work log, so one that waits for the BBS does not hold up the
// other, and every download is counted once.
TEST_P(Rotation, RotatesTwoLogsOfOneTreeAtOnce) {
  tree.write("FILES/GAMES/FILES.BBS", crlf("DOOM.ZIP  A game\n"));
  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  tree.write("LOGS/MAX.LOG", crlfLines({maxDownloadLine("C:\\FILES\\GAMES\\DOOM.ZIP")}));
  const int bbs = open(tree.path("LOGS/BBS.LOG").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(bbs, 0);
  std::future<ProcessResult> waiting = std::async(std::launch::async, [this] { return rotate({"--wait", "20"}); });
  while (!tree.exists("LOGS/BBS.WRK")) usleep(10000);

  const ProcessResult other = rotate({"--wait", "0"}, "LOGS/MAX.LOG");
  EXPECT_EQ(other.exitStatus, 0) << other.errors;
  EXPECT_EQ(tree.read("FILES/GAMES/FILES.BBS"), crlf("DOOM.ZIP     [   1] A game\n"));
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // The same log meanwhile: the rotation that holds it is left alone.
  tree.write("LOGS/BBS.LOG", crlfLines({maxDownloadLine("C:\\FILES\\UTIL\\BAR.ZIP")}));
  const ProcessResult same = rotate({"--wait", "0"});
  EXPECT_EQ(same.exitStatus, 75);
  EXPECT_EQ(same.errors, "zephalon-rotate: another zephalon-rotate is counting " + tree.path("LOGS/BBS.WRK") + "\n");
  EXPECT_TRUE(tree.exists("LOGS/BBS.LOG"));

  close(bbs);
  const ProcessResult first = waiting.get();
  EXPECT_EQ(first.exitStatus, 0) << first.errors;
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   1] A fine archiver", "BAR.ZIP  Another one"));

  // Started together, over and over, the same log twice as well: each
  // download is counted once.
  for (int night = 0; night < 5; ++night) {
    tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
    tree.write("LOGS/MAX.LOG", crlfLines({maxDownloadLine("C:\\FILES\\GAMES\\DOOM.ZIP")}));
    std::future<ProcessResult> one = std::async(std::launch::async, [this] { return rotate(); });
    std::future<ProcessResult> again = std::async(std::launch::async, [this] { return rotate(); });
    const ProcessResult two = rotate({}, "LOGS/MAX.LOG");
    const int statuses[] = {one.get().exitStatus, again.get().exitStatus};
    EXPECT_EQ(std::count(std::begin(statuses), std::end(statuses), 0), 1) << night;
    EXPECT_EQ(two.exitStatus, 0) << two.errors;
  }
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   6] A fine archiver", "BAR.ZIP  Another one"));
  EXPECT_EQ(tree.read("FILES/GAMES/FILES.BBS"), crlf("DOOM.ZIP     [   6] A game\n"));
}

// Every name the rotation makes is made without following a link and
// without replacing an entry: links planted at those names (the lock file
// of earlier versions, the dated log and its report, the work log) lead
// nowhere, and a work log that is a link is not counted.
TEST_P(Rotation, CreatesNothingThroughALink) {
  TempTree elsewhere;
  const auto plant = [&](const std::string& name, const std::string& target) {
    ASSERT_EQ(symlink(elsewhere.path(target).c_str(), tree.path("LOGS/" + name).c_str()), 0) << name;
  };
  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  plant(".BBS.LOG.rotate-lock", "nologin");
  const time_t now = time(nullptr);
  for (time_t second = now; second < now + 4; ++second) {
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", localtime(&second));
    plant(std::string("BBS.LOG.") + stamp, std::string("archive-") + stamp);
    plant(std::string("BBS.LOG.") + stamp + ".report", std::string("report-") + stamp);
  }
  const ProcessResult result = rotate();
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(elsewhere.listing("").size(), 0u) << "nothing was made elsewhere";
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   1] A fine archiver", "BAR.ZIP  Another one"));
  std::size_t regular = 0;
  for (const std::string& name : tree.listing("LOGS")) {
    struct stat info;
    ASSERT_EQ(lstat(tree.path("LOGS/" + name).c_str(), &info), 0);
    if (S_ISREG(info.st_mode)) ++regular;
  }
  EXPECT_EQ(regular, 2u);  // the dated log and its report, under free names

  elsewhere.write("secret", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  plant("BBS.WRK", "secret");
  EXPECT_EQ(rotate().exitStatus, 1);
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   1] A fine archiver", "BAR.ZIP  Another one"));
  EXPECT_EQ(elsewhere.listing(""), std::vector<std::string>{"secret"});
}

// The account takes every name the dated log could get (this second's and
// the next few, with all their numbers): the counted log cannot be kept as
// dated, so it is kept as failed, which no run counts again by itself.
TEST_P(Rotation, ACountedLogWithoutAFreeNameIsNeverCountedAgain) {
  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  const time_t now = time(nullptr);
  for (time_t second = now; second < now + 4; ++second) {
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", localtime(&second));
    for (int number = 0; number <= 99; ++number) {
      const std::string name = std::string("LOGS/BBS.LOG.") + stamp + (number == 0 ? "" : "." + std::to_string(number));
      tree.write(name, "taken");
    }
  }
  ProcessResult result = rotate();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.errors.find(" was counted, but cannot be renamed to BBS.LOG."), std::string::npos) << result.errors;
  EXPECT_NE(result.errors.find("; it is kept as " + tree.path("LOGS/BBS.WRK.failed") +
                               ", which must not be retried: move it away by hand\n"),
            std::string::npos)
      << result.errors;
  EXPECT_EQ(rotate().exitStatus, 1);
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   1] A fine archiver", "BAR.ZIP  Another one"));
}

// No control byte of a name reaches the rotation's own output: the log's
// directory and a report line hold escape sequences, shown as \xNN, as is
// every byte from 0x80 up.
TEST_P(Rotation, ShowsControlBytesOfNamesAsText) {
  const std::string directory = "LOGS\x1b[2J\xE4";
  const std::string name = "\x1b]0;X\x07.ZIP";
  tree.write("FILES/UTIL/FILES.BBS", crlf(name + "  a file with a hostile name\n"));
  tree.write(directory + "/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\" + name)}));
  ProcessResult result = rotate({"--verbose"}, directory + "/BBS.LOG");
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_NE(result.output.find("/LOGS\\x1b[2J\\xe4/BBS.LOG: 1 download found"), std::string::npos) << result.output;

  // A read-only list in the last area makes the run fail after it has
  // counted the hostile name again.
  tree.write("ZZ/FILES.BBS", "X.ZIP  the last one\r\n");
  ASSERT_TRUE(tree.setDosAttributes("ZZ/FILES.BBS", 0x01));
  tree.write(directory + "/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\" + name),
                                                maxDownloadLine("C:\\ZZ\\X.ZIP")}));
  result = rotate({}, directory + "/BBS.LOG");
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_NE(result.errors.find("  C:\\FILES\\UTIL\\\\x1b]0;X\\x07.ZIP................2\n"), std::string::npos)
      << result.errors;
  for (const std::string& mail : {result.output, result.errors}) {
    EXPECT_TRUE(std::none_of(mail.begin(), mail.end(), [](char c) {
      const unsigned char byte = static_cast<unsigned char>(c);
      return (byte < 0x20 && c != '\n') || byte >= 0x7F;
    })) << mail;
  }
}

// What the rotation reads of zephalon's output, from the real programs:
// the counts of the report, the areas on an unmapped drive, and which of
// the lines on standard error a finished night passes on.
TEST_P(Rotation, ReadsWhatZephalonReports) {
  tree.write("FILES/GAMES/FILES.BBS", crlf("DOOM.ZIP  A game\nwolf3d.zip  in lower case\n"));
  tree.write("FILES/LF/FILES.BBS", "A.ZIP  a\nB.ZIP  b\n");
  tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP"),
                                   binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP"),
                                   binkDownloadLine("C:\\FILES\\GAMES\\DOOM.ZIP"),
                                   binkDownloadLine("C:\\FILES\\GAMES\\WOLF3D.ZIP"),
                                   binkDownloadLine("C:\\FILES\\LF\\A.ZIP"), binkDownloadLine("C:\\FILES\\GONE\\X.ZIP"),
                                   binkDownloadLine("Q:\\CD\\Y.ZIP"), binkDownloadLine("C:\\A;B\\NOISE.ZIP")}));
  ProcessResult run = runProcess(programPath(GetParam()), {"bbs.log"}, tree.root(), environment());
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  ZephalonReport report = readZephalonReport(run.output, run.errors);
  EXPECT_TRUE(report.finished);
  EXPECT_EQ(report.downloadsFound, 8);
  EXPECT_EQ(report.counted, 4);
  EXPECT_EQ(report.areas, 3);
  EXPECT_EQ(report.listsNotFound, 3);
  EXPECT_EQ(report.unmappedAreas, 1);
  EXPECT_EQ(report.unmappedDrives, "Q");
  EXPECT_FALSE(report.noListFound);
  EXPECT_EQ(report.diagnostics.size(), 4u) << run.errors;
  // The list with LF-only line ends, and the entry in lower case; not the
  // areas without a list.
  ASSERT_EQ(report.worthTelling.size(), 2u) << run.errors;
  EXPECT_NE(report.worthTelling[0].find("its lines end in LF alone"), std::string::npos);
  EXPECT_NE(report.worthTelling[1].find("holds wolf3d.zip in lower case"), std::string::npos);

  tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\NOWHERE\\X.ZIP")}));
  run = runProcess(programPath(GetParam()), {"bbs.log"}, tree.root(), environment());
  report = readZephalonReport(run.output, run.errors);
  EXPECT_TRUE(report.finished);
  EXPECT_TRUE(report.noListFound);
  EXPECT_TRUE(report.worthTelling.empty()) << run.errors;

  tree.write("BBS.LOG", "one line\n");  // refused: LF alone
  run = runProcess(programPath(GetParam()), {"bbs.log"}, tree.root(), environment());
  EXPECT_FALSE(readZephalonReport(run.output, run.errors).finished);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, Rotation, ::testing::Values("zephalon", "zephalon2"));

// --help: the usage, the options, a line for each variable it reads and
// each exit status, a crontab line with the program's full path (cron's
// PATH is short) and where the manual is, on one screen.
TEST(RotationHelp, TellsWhatACrontabNeeds) {
  const ProcessResult result = runProcess(programPath("zephalon-rotate"), {"--help"}, "/");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.output.rfind(kUsage, 0), 0u);
  for (const char* part : {"\nOptions:\n", "\n  --wait SECONDS ", "\n  --retry ", "\n  --missing-ok ",
                           "\n  -n, --dry-run ", "\n  -v, --verbose ", "\n  -h, --help ", "\nEnvironment:\n",
                           "\n  ZEPHALON_DRIVES ", "\n  ZEPHALON ", "\n  PATH ", "\n  ZEPHALON_DRY_RUN ",
                           "\nExit status:\n", "\n  0 ", "\n  1 ", "\n  64 ", "\n  66 ",
                           "\n  69   zephalon cannot be found or started", "\n  75 ", "\n  78 ", "\n  255 ", " 128+N",
                           "\nSee zephalon-rotate(1).\n"}) {
    EXPECT_NE(result.output.find(part), std::string::npos) << part;
  }
  EXPECT_LE(std::count(result.output.begin(), result.output.end(), '\n'), 34);
  EXPECT_NE(result.output.find("  0 3 * * *  ZEPHALON_DRIVES=C=/srv/bbs " + programPath("zephalon-rotate") +
                               " /srv/bbs/LOGS/BBS.LOG\n"),
            std::string::npos)
      << result.output;
}

}  // namespace
}  // namespace zephalon::testing
