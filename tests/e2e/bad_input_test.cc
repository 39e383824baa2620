// Hostile input at the edges, through the real program: each ends in its
// message or goes on, and no list is lost or damaged.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/dos_lines.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

struct Outcome {
  std::string output;
  int exitStatus = -1;
  bool hung = false;
  long maxResidentKilobytes = 0;
};

// Runs zephalon on `logName` in `directory`, drive C: being `driveRoot`;
// kills it when it has not ended after ten seconds.
Outcome runZephalon(const std::string& directory, const std::string& driveRoot, const std::string& logName) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
  fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  const std::string path = programPath("zephalon");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    if (chdir(directory.c_str()) != 0) _exit(126);
    std::string drives = "ZEPHALON_DRIVES=C=" + driveRoot;
    std::string journal = "ZEPHALON_JOURNAL=" + driveRoot + ".journal";
    char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), drives.data(), journal.data(),
                    const_cast<char*>("ZEPHALON_DOSEMU2_LOCKS="), nullptr};
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(logName.c_str()), nullptr};
    execve(path.c_str(), argv, envp);
    _exit(127);
  }
  close(pipeFds[1]);
  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  rusage usage{};
  char buffer[65536];
  for (;;) {
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
      outcome.output.append(buffer, static_cast<std::size_t>(n));
    }
    if (wait4(pid, &status, WNOHANG, &usage) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      outcome.hung = true;
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    outcome.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  outcome.maxResidentKilobytes = usage.ru_maxrss;
  return outcome;
}

Outcome runZephalon(const TempTree& tree, const std::string& logName = "BBS.LOG") {
  return runZephalon(tree.root(), tree.root(), logName);
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

const std::string kUtilList = "FOO.ZIP  A fine archiver\r\n";
const std::string kUtilCounted = "FOO.ZIP      [   1] A fine archiver\r\n";

// One line of 100 MB is longer than any line can be: the run ends with the
// internal error before any list is opened, without holding the line.
TEST(BadInput, ALogOfOneHugeLineEndsWithTheLineLimit) {
  TempTree tree;
  {
    const int fd = open(tree.path("BBS.LOG").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    close(fd);
  }
  tree.write("FILES/UTIL/FILES.BBS", kUtilList);
  const Outcome outcome = runZephalon(tree);
  EXPECT_EQ(outcome.exitStatus, 255);
  EXPECT_TRUE(endsWith(outcome.output, "An internal error has occurred ! Should not happen.\r\nAlert programmer !\r\n"))
      << outcome.output.substr(outcome.output.size() > 300 ? outcome.output.size() - 300 : 0);
  EXPECT_LT(outcome.maxResidentKilobytes, 64 * 1024) << "the line was held in memory";
  EXPECT_EQ(tree.read("FILES/UTIL/FILES.BBS"), kUtilList);
}

// Random bytes around the download lines: every byte value, lone carriage
// returns and line feeds, Ctrl-Z only at the very end.
TEST(BadInput, ALogOfBinaryGarbageCountsOnlyItsDownloadLines) {
  std::mt19937 random(5);
  std::string log;
  for (int i = 0; i < 200; ++i) {
    std::string garbage(random() % 300, '\0');
    for (char& byte : garbage) {
      byte = static_cast<char>(random() % 256);
      if (byte == 0x1A || byte == '\r') byte = 'g';
    }
    log += garbage + "\r\n";
    if (i % 50 == 0) log += binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP") + "\r\n";
  }
  TempTree tree;
  tree.write("BBS.LOG", log + "\x1A");
  tree.write("FILES/UTIL/FILES.BBS", kUtilList);
  const Outcome outcome = runZephalon(tree);
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.output;
  EXPECT_TRUE(endsWith(outcome.output, "C:\\FILES\\UTIL\\FOO.ZIP...................4\r\n\r\nFinished !\r\n"))
      << outcome.output;
  EXPECT_EQ(tree.read("FILES/UTIL/FILES.BBS"), "FOO.ZIP      [   4] A fine archiver\r\n");
}

// NUL bytes are never part of a line: a list padded with them (a crash of
// the editor that wrote it) keeps every entry, and one of NULs alone reads
// as one empty line.
TEST(BadInput, NulFilledListsKeepEveryEntry) {
  TempTree tree;
  tree.write("BBS.LOG", binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP") + "\r\n" +
                            binkDownloadLine("C:\\FILES\\NULS\\X.ZIP") + "\r\n");
  const std::string nuls(70000, '\0');
  tree.write("FILES/UTIL/FILES.BBS", kUtilList + nuls + "BAR.ZIP  kept\r\n" + nuls);
  tree.write("FILES/NULS/FILES.BBS", nuls);
  const Outcome outcome = runZephalon(tree);
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.output;
  EXPECT_EQ(tree.read("FILES/UTIL/FILES.BBS"), kUtilCounted + "BAR.ZIP  kept\r\n\r\n");
  EXPECT_EQ(tree.read("FILES/UTIL/files.bak"), kUtilList + "BAR.ZIP  kept\r\n\r\n");
  EXPECT_EQ(tree.read("FILES/NULS/FILES.BBS"), "\r\n");
}

// Entries that are not ordinary files are missing lists: reported, passed
// over, and left as they are; a FIFO is never opened, so nothing waits
// for a writer.
TEST(BadInput, AListThatIsADirectoryAFifoOrADanglingLinkIsNotFound) {
  TempTree tree;
  tree.write("BBS.LOG", binkDownloadLine("C:\\FILES\\DIR\\A.ZIP") + "\r\n" +
                            binkDownloadLine("C:\\FILES\\FIFO\\B.ZIP") + "\r\n" +
                            binkDownloadLine("C:\\FILES\\LINK\\C.ZIP") + "\r\n" +
                            binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP") + "\r\n");
  tree.makeDirectory("FILES/DIR/FILES.BBS");
  tree.makeDirectory("FILES/FIFO");
  ASSERT_EQ(mkfifo(tree.path("FILES/FIFO/FILES.BBS").c_str(), 0644), 0);
  tree.makeDirectory("FILES/LINK");
  ASSERT_EQ(symlink("NOWHERE.BBS", tree.path("FILES/LINK/FILES.BBS").c_str()), 0);
  tree.write("FILES/UTIL/FILES.BBS", kUtilList);
  const Outcome outcome = runZephalon(tree);
  ASSERT_FALSE(outcome.hung);
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_TRUE(endsWith(outcome.output, crlf("File C:\\FILES\\DIR\\FILES.BBS not found !\n"
                                            "File C:\\FILES\\FIFO\\FILES.BBS not found !\n"
                                            "File C:\\FILES\\LINK\\FILES.BBS not found !\n"
                                            "C:\\FILES\\UTIL\\FOO.ZIP...................1\n\nFinished !\n")))
      << outcome.output;
  EXPECT_EQ(tree.read("FILES/UTIL/FILES.BBS"), kUtilCounted);
  for (const char* area : {"FILES/DIR", "FILES/FIFO", "FILES/LINK"}) {
    EXPECT_FALSE(tree.exists(std::string(area) + "/files.bak")) << area;
  }
  struct stat info;
  EXPECT_TRUE(lstat(tree.path("FILES/LINK/FILES.BBS").c_str(), &info) == 0 && S_ISLNK(info.st_mode));
  EXPECT_FALSE(tree.exists("FILES/LINK/NOWHERE.BBS"));
}

// A read-only list is backed up, then cannot be rewritten: the run ends
// there with the list as it was and the areas after it untouched.
TEST(BadInput, AReadOnlyListEndsTheRunUntouched) {
  TempTree tree;
  tree.write("BBS.LOG", binkDownloadLine("C:\\FILES\\A\\FOO.ZIP") + "\r\n" +
                            binkDownloadLine("C:\\FILES\\B\\FOO.ZIP") + "\r\n");
  tree.write("FILES/A/FILES.BBS", kUtilList);
  tree.write("FILES/B/FILES.BBS", kUtilList);
  const bool byAttribute = tree.setDosAttributes("FILES/A/FILES.BBS", 0x01);
  if (!byAttribute) {
    if (geteuid() == 0) GTEST_SKIP() << "no user xattrs, and permissions do not stop root";
    chmod(tree.path("FILES/A/FILES.BBS").c_str(), 0444);
  }
  const Outcome outcome = runZephalon(tree);
  EXPECT_EQ(outcome.exitStatus, 255);
  EXPECT_TRUE(endsWith(outcome.output, "Unidentified error. I don't know what happened, but\r\n"
                                       "I don't think we're in Kansas anymore, Toto...\r\n"))
      << outcome.output;
  EXPECT_EQ(tree.read("FILES/A/FILES.BBS"), kUtilList);
  EXPECT_EQ(tree.read("FILES/A/files.bak"), kUtilList);
  EXPECT_EQ(tree.read("FILES/B/FILES.BBS"), kUtilList);
  EXPECT_FALSE(tree.exists("FILES/B/files.bak"));
}

// A directory where nothing can be created: a read-only bind mount of it
// (as root, where permissions stop nothing), else a directory without
// write permission.
class ReadOnlyDirectory {
 public:
  explicit ReadOnlyDirectory(const std::string& path) : path_(path) {
    if (geteuid() != 0) {
      made_ = chmod(path.c_str(), 0555) == 0;
      expectedMessage_ = "Unidentified error.";
      if (!made_) why_ = strerror(errno);
      return;
    }
    if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      why_ = std::string("bind mount: ") + strerror(errno);
      return;
    }
    mounted_ = true;
    if (mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      why_ = std::string("read-only remount: ") + strerror(errno);
      return;
    }
    made_ = true;
    expectedMessage_ = "Sorry pal, I can't lock a file !";
  }
  ~ReadOnlyDirectory() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    chmod(path_.c_str(), 0755);
  }
  bool made() const { return made_; }
  const std::string& why() const { return why_; }
  const std::string& expectedMessage() const { return expectedMessage_; }

 private:
  std::string path_;
  bool mounted_ = false;
  bool made_ = false;
  std::string why_;
  std::string expectedMessage_;
};

TEST(BadInput, ADirectoryWhereTheBackupCannotBeCreatedEndsTheRunUntouched) {
  TempTree tree;
  tree.write("BBS.LOG", binkDownloadLine("C:\\FILES\\A\\FOO.ZIP") + "\r\n" +
                            binkDownloadLine("C:\\FILES\\B\\FOO.ZIP") + "\r\n");
  tree.write("FILES/A/FILES.BBS", kUtilList);
  tree.write("FILES/B/FILES.BBS", kUtilList);
  ReadOnlyDirectory readOnly(tree.path("FILES/A"));
  if (!readOnly.made()) GTEST_SKIP() << "no read-only directory here: " << readOnly.why();
  const Outcome outcome = runZephalon(tree);
  EXPECT_EQ(outcome.exitStatus, 255);
  EXPECT_NE(outcome.output.find(readOnly.expectedMessage()), std::string::npos) << outcome.output;
  EXPECT_EQ(tree.read("FILES/A/FILES.BBS"), kUtilList);
  EXPECT_FALSE(tree.exists("FILES/A/files.bak"));
  EXPECT_EQ(tree.read("FILES/B/FILES.BBS"), kUtilList);
}

// The usual state of a write-protected area: its files.bak is there from
// an earlier run. Replacing it meets the write-protected disk.
TEST(BadInput, AWriteProtectedAreaWithAnOldBackupEndsTheRunUntouched) {
  TempTree tree;
  tree.write("BBS.LOG", binkDownloadLine("C:\\FILES\\A\\FOO.ZIP") + "\r\n");
  tree.write("FILES/A/FILES.BBS", kUtilList);
  tree.write("FILES/A/files.bak", "OLD BACKUP\r\n");
  ReadOnlyDirectory readOnly(tree.path("FILES/A"));
  if (!readOnly.made()) GTEST_SKIP() << "no read-only directory here: " << readOnly.why();
  const Outcome outcome = runZephalon(tree);
  EXPECT_EQ(outcome.exitStatus, 255);
  EXPECT_NE(outcome.output.find(readOnly.expectedMessage()), std::string::npos) << outcome.output;
  EXPECT_EQ(tree.read("FILES/A/FILES.BBS"), kUtilList);
  EXPECT_EQ(tree.read("FILES/A/files.bak"), "OLD BACKUP\r\n");
}

// ".." never leads out of a drive: the list beside the drive's root is
// out of reach, whether the log names it or the log name does.
TEST(BadInput, PathsWithDotDotStayInsideTheDrive) {
  TempTree tree;
  tree.write("OUTSIDE/FILES.BBS", kUtilList);
  tree.write("OUTSIDE.LOG", binkDownloadLine("C:\\FOO.ZIP") + "\r\n");
  tree.write("DRIVE/BBS.LOG", binkDownloadLine("C:\\..\\FOO.ZIP") + "\r\n" +
                                  binkDownloadLine("C:\\FILES\\..\\..\\..\\OUTSIDE\\FOO.ZIP") + "\r\n" +
                                  maxDownloadLine("..\\..\\OUTSIDE\\FOO.ZIP") + "\r\n");
  tree.write("DRIVE/FILES/FILES.BBS", kUtilList);
  const std::string drive = tree.path("DRIVE");
  const Outcome outcome = runZephalon(drive + "/FILES", drive, "..\\BBS.LOG");
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.output;
  EXPECT_TRUE(endsWith(outcome.output, crlf("File ..\\..\\OUTSIDE\\FILES.BBS not found !\n"
                                            "File C:\\..\\FILES.BBS not found !\n"
                                            "File C:\\FILES\\..\\..\\..\\OUTSIDE\\FILES.BBS not found !\n"
                                            "\nFinished !\n")))
      << outcome.output;
  EXPECT_EQ(tree.read("OUTSIDE/FILES.BBS"), kUtilList);
  EXPECT_FALSE(tree.exists("OUTSIDE/files.bak"));
  EXPECT_FALSE(tree.exists("files.bak"));

  const Outcome outside = runZephalon(drive, drive, "..\\OUTSIDE.LOG");
  EXPECT_EQ(outside.exitStatus, 66);
  EXPECT_TRUE(endsWith(outside.output, "..\\OUTSIDE.LOG not found !\r\n")) << outside.output;
}

// A list the BBS's account made sparse and huge takes no room on its disk:
// read, and copied into the journal, it would cost its size. It is passed
// over before anything is made from it, with the reason on standard error,
// and the other areas are counted. A file size limit stands in for the
// journal's disk: any copy of the list would run into it.
TEST(BadInput, ASparseListPastTheBoundIsPassedOverAndTheOtherAreasAreCounted) {
  for (const std::string program : {"zephalon", "zephalon2"}) {
    TempTree tree;
    tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\A\\BAR.ZIP"),
                                     binkDownloadLine("C:\\FILES\\B\\FOO.ZIP")}));
    tree.write("FILES/A/FILES.BBS", "BAR.ZIP  Another one");  // no line end: an exact copy would be due
    ASSERT_EQ(truncate(tree.path("FILES/A/FILES.BBS").c_str(), 3LL << 30), 0);
    tree.write("FILES/B/FILES.BBS", kUtilList);
    ProcessOptions limited;
    limited.fileSizeLimit = 1 << 20;
    const ProcessResult result = runProcess(programPath(program), {"bbs.log"}, tree.root(),
                                            {{"ZEPHALON_DRIVES", tree.driveMapText()}}, limited);
    EXPECT_EQ(result.exitStatus, 0) << program << result.errors;
    EXPECT_EQ(result.output, bannerOf(program) + crlf("Analyzing BBS.LOG.... 1  2 downloads found. \n"
                                                      "Sorting....done !\n"
                                                      "C:\\FILES\\B\\FOO.ZIP......................1\n"
                                                      "\nFinished !\n"));
    EXPECT_EQ(result.errors, program + ": C:\\FILES\\A\\FILES.BBS (" + tree.path("FILES/A/FILES.BBS") +
                                 ") is passed over, and its downloads are not counted: it holds 3221225472 bytes, "
                                 "more than the 16777216 that ZEPHALON_MAX_LIST_SIZE allows\n" +
                                 program + ": 1 download matched no list entry and was not counted: BAR.ZIP\n");
    EXPECT_FALSE(tree.exists("FILES/A/files.bak"));
    EXPECT_EQ(tree.read("FILES/B/FILES.BBS"), kUtilCounted);
  }
}

// A list as large as the bound allows is rewritten within the memory the
// bound was chosen for.
TEST(BadInput, AListJustUnderTheBoundIsRewrittenWithinItsMemory) {
  TempTree tree;
  std::string list = "FOO.ZIP  A fine archiver\r\n";
  const std::string filler = "             a long description of an archive that goes on and on\r\n";
  while (list.size() + filler.size() < (16u << 20) - 4096) list += filler;
  tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\FOO.ZIP")}));
  tree.write("FILES/FILES.BBS", list);
  const Outcome outcome = runZephalon(tree);
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.output;
  EXPECT_EQ(tree.read("FILES/FILES.BBS").substr(0, kUtilCounted.size()), kUtilCounted);
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's own memory hides the run's";
#endif
  EXPECT_LT(outcome.maxResidentKilobytes, 64 * 1024);
}

}  // namespace
}  // namespace zephalon::testing
