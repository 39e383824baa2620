// The nightly recipe: zephalon-rotate counts a log, then moves it aside, so
// that a download is counted once over any number of rotations, including a
// BBS that holds the old log open and a run that fails. Cron mails what it
// prints: one line for a finished run, the cause of a failed one.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <future>
#include <string>
#include <vector>

#include "support/dos_lines.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/share_holder.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

const std::string kRotate = std::string(ZEPHALON_SOURCE_DIR) + "/scripts/zephalon-rotate";

const std::string kNoise = "# 14 Mar 22:05:02 MAX  Downloaded 2,348,134 bytes in 21:43";
const std::string kUpload = "= 14 Mar 22:09:40 MAX  UL-Z C:\\FILES\\UTIL\\BAR.ZIP";

// The names in a host directory, sorted.
std::vector<std::string> entriesOf(const std::string& path) {
  std::vector<std::string> names;
  DIR* directory = opendir(path.c_str());
  while (dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

class Rotation : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    tree.write("FILES/UTIL/FILES.BBS", crlf(" Utilities\n"
                                            "FOO.ZIP  A fine archiver\n"
                                            "BAR.ZIP  Another one\n"
                                            "             continued here\n"));
    tree.makeDirectory("LOGS");
  }

  ProcessResult rotate(const std::vector<std::string>& options = {}, const std::string& log = "LOGS/BBS.LOG") {
    std::vector<std::string> arguments = {kRotate};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(tree.path(log));
    return runProcess("/bin/bash", arguments, tree.root(),
                      {{"ZEPHALON", programPath(GetParam())}, {"ZEPHALON_DRIVES", tree.driveMapText()}});
  }
  // The summary line of a finished rotation of LOGS/BBS.LOG.
  std::string summary(const std::string& counts, const std::string& archive) const {
    return "zephalon-rotate: " + tree.path("LOGS/BBS.LOG") + ": " + counts + "; kept as " + tree.path("LOGS/" + archive) +
           ", the report as " + tree.path("LOGS/" + archive + ".report") + "\n";
  }

  std::string list() const { return tree.read("FILES/UTIL/FILES.BBS"); }
  static std::string listWith(const std::string& foo, const std::string& bar) {
    return crlf(" Utilities\n" + foo + "\n" + bar + "\n             continued here\n");
  }

  // Dated logs kept by earlier rotations, oldest first (their reports
  // left out).
  std::vector<std::string> archives() const {
    std::vector<std::string> names;
    for (const std::string& name : entries("LOGS")) {
      if (name.rfind("BBS.LOG.", 0) == 0 && name.find(".report") == std::string::npos) names.push_back(name);
    }
    return names;
  }
  std::vector<std::string> entries(const std::string& directory) const { return entriesOf(tree.path(directory)); }

  TempTree tree;
};

TEST_P(Rotation, CountsEveryDownloadOnceOverTwoRotations) {
  const std::string firstLog = crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP"), kNoise, kUpload,
                                      maxDownloadLine("c:\\files\\util\\foo.zip")});
  tree.write("LOGS/BBS.LOG", firstLog);

  ProcessResult result = rotate();
  ASSERT_EQ(result.exitStatus, 0) << result.output << result.errors;
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   2] A fine archiver", "BAR.ZIP  Another one"));
  EXPECT_FALSE(tree.exists("LOGS/BBS.LOG"));
  EXPECT_FALSE(tree.exists("LOGS/BBS.WRK"));
  ASSERT_EQ(archives().size(), 1u);
  const std::string archive = archives()[0];
  EXPECT_EQ(tree.read("LOGS/" + archive), firstLog);  // kept byte for byte
  // Cron mails one line; zephalon's whole report is kept beside the log.
  EXPECT_EQ(result.output, summary("2 downloads found, 2 counted in 1 areas, 0 lists not found", archive));
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(tree.read("LOGS/" + archive + ".report"),
            bannerOf(GetParam()) + crlf("Analyzing BBS.WRK.... 1  2 downloads found. \nSorting....done !\n"
                                        "C:\\FILES\\UTIL\\FOO.ZIP...................1\n"
                                        "C:\\FILES\\UTIL\\FOO.ZIP...................2\n\nFinished !\n"));

  // The BBS starts a new log; the next night counts only that one.
  tree.write("LOGS/BBS.LOG", crlfLines({maxDownloadLine("C:\\FILES\\UTIL\\BAR.ZIP"), kNoise,
                                    binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  result = rotate();
  ASSERT_EQ(result.exitStatus, 0) << result.output << result.errors;
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   3] A fine archiver", "BAR.ZIP      [   1] Another one"));
  EXPECT_EQ(archives().size(), 2u);
  EXPECT_EQ(entries("LOGS").size(), 4u);  // two logs, two reports, no lock file

  // A night without a log counts nothing and says nothing.
  result = rotate();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output + result.errors, "");
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   3] A fine archiver", "BAR.ZIP      [   1] Another one"));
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
  std::vector<std::string> kept;
  for (const std::string& name : entries("LOGS")) {
    if (name.find(".failed.report") != std::string::npos) kept.push_back(name);
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors,
            "zephalon-rotate: zephalon ended with status 255 on " + tree.path("LOGS/BBS.WRK") +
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
                tree.path("LOGS/" + kept[0]) +
                ". zephalon put every list back as it was; once the cause is mended, 'zephalon-rotate --retry' "
                "counts it.\n");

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
  ASSERT_EQ(result.exitStatus, 0) << result.output << result.errors;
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
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--wait"}, std::vector<std::string>{"--wait", "soon"},
        std::vector<std::string>{"--now"}}) {
    result = rotate(options);
    EXPECT_EQ(result.exitStatus, 64) << options[0];
    EXPECT_EQ(result.errors, "Usage: zephalon-rotate [--wait SECONDS] [--retry] LOGFILE\n") << options[0];
  }
  EXPECT_TRUE(tree.exists("LOGS/BBS.LOG"));
}

// A run that ends before it counts anything (here a drive map zephalon
// cannot read) leaves the work log for the next run, which counts it.
TEST_P(Rotation, LeavesALogNothingWasCountedOfForTheNextRun) {
  tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  ProcessResult result =
      runProcess("/bin/bash", {kRotate, tree.path("LOGS/BBS.LOG")}, tree.root(),
                 {{"ZEPHALON", programPath(GetParam())}, {"ZEPHALON_DRIVES", tree.driveMapText() + ";bad"}});
  EXPECT_EQ(result.exitStatus, 78);
  EXPECT_NE(result.errors.find("\nzephalon-rotate: " + GetParam() +
                               ": ZEPHALON_DRIVES: \"bad\": not LETTER=/DIRECTORY\nzephalon-rotate: nothing was "
                               "counted; " + tree.path("LOGS/BBS.WRK") + " stays and the next run counts it;"),
            std::string::npos)
      << result.errors;
  EXPECT_TRUE(tree.exists("LOGS/BBS.WRK"));
  result = rotate();
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   1] A fine archiver", "BAR.ZIP  Another one"));
}

// A night of cron over a busy log: a finished run mails one short line,
// however many downloads and sort dots its report holds; a failed one
// mails the end of the report and the cause, not the report.
TEST_P(Rotation, MailsOneLineForAFinishedNightAndTheCauseOfAFailedOne) {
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
  ProcessResult result = rotate();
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

  // Started together, over and over.
  for (int night = 0; night < 5; ++night) {
    tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
    tree.write("LOGS/MAX.LOG", crlfLines({maxDownloadLine("C:\\FILES\\GAMES\\DOOM.ZIP")}));
    std::future<ProcessResult> one = std::async(std::launch::async, [this] { return rotate(); });
    const ProcessResult two = rotate({}, "LOGS/MAX.LOG");
    EXPECT_EQ(one.get().exitStatus, 0);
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
  EXPECT_EQ(entriesOf(elsewhere.root()).size(), 0u) << "nothing was made elsewhere";
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   1] A fine archiver", "BAR.ZIP  Another one"));
  std::size_t regular = 0;
  for (const std::string& name : entries("LOGS")) {
    struct stat info;
    ASSERT_EQ(lstat(tree.path("LOGS/" + name).c_str(), &info), 0);
    if (S_ISREG(info.st_mode)) ++regular;
  }
  EXPECT_EQ(regular, 2u);  // the dated log and its report, under free names

  elsewhere.write("secret", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP")}));
  plant("BBS.WRK", "secret");
  EXPECT_EQ(rotate().exitStatus, 1);
  EXPECT_EQ(list(), listWith("FOO.ZIP      [   1] A fine archiver", "BAR.ZIP  Another one"));
  EXPECT_EQ(entriesOf(elsewhere.root()), std::vector<std::string>{"secret"});
}

// No control byte of a name reaches the rotation's own output: the log's
// directory and a report line hold escape sequences, shown as \xNN.
TEST_P(Rotation, ShowsControlBytesOfNamesAsText) {
  const std::string directory = "LOGS\x1b[2J";
  const std::string name = "\x1b]0;X\x07.ZIP";
  tree.write("FILES/UTIL/FILES.BBS", crlf(name + "  a file with a hostile name\n"));
  tree.write(directory + "/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\UTIL\\" + name)}));
  ProcessResult result = rotate({}, directory + "/BBS.LOG");
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_NE(result.output.find("/LOGS\\x1b[2J/BBS.LOG: 1 downloads found"), std::string::npos) << result.output;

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
      return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F;
    })) << mail;
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, Rotation, ::testing::Values("zephalon", "zephalon2"));

}  // namespace
}  // namespace zephalon::testing
