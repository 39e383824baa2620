// A run that ends early puts back every list it rewrote, with its very
// bytes, unless someone else changed the list since: then it stays, and
// the run says so. What cannot go back now (another process holds the
// list, the process dies) the next run puts back before it counts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/fingerprint.h"
#include "control/driver.h"
#include "dos/dos_file_system.h"
#include "rewrite/list_journal.h"
#include "files/text_files.h"
#include "support/captured_console.h"
#include "support/dos_lines.h"
#include "support/fake_host_file_system.h"
#include "support/log_lines.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

// The fault wrapper, with a hook on every open of a file, by its path.
class HookedFileSystem : public FaultInjectingFileSystem {
 public:
  using FaultInjectingFileSystem::FaultInjectingFileSystem;
  std::function<void(const std::string& path, HostOpenMode mode, int fd)> onOpen;
  std::function<void(int fd)> onWrite;
  bool sharingRefused = false;

  int open(const std::string& path, HostOpenMode mode) override {
    const int fd = FaultInjectingFileSystem::open(path, mode);
    if (onOpen) onOpen(path, mode, fd);
    return fd;
  }
  int openInDirectory(int directoryFd, const std::string& name, HostOpenMode mode) override {
    const int fd = FaultInjectingFileSystem::openInDirectory(directoryFd, name, mode);
    std::string directory;
    if (onOpen && locationOf(directoryFd, directory) == 0) onOpen(directory + "/" + name, mode, fd);
    return fd;
  }
  ssize_t write(int fd, const void* buffer, size_t size) override {
    const ssize_t n = FaultInjectingFileSystem::write(fd, buffer, size);
    if (onWrite) onWrite(fd);
    return n;
  }
  int probeMarker(int fd, off_t offset) override {
    return sharingRefused ? 1 : FaultInjectingFileSystem::probeMarker(fd, offset);
  }
  int freeSpaceOf(int fd, uint64_t& bytes) override {
    const int result = FaultInjectingFileSystem::freeSpaceOf(fd, bytes);
    if (freeSpace >= 0) bytes = static_cast<uint64_t>(freeSpace);
    return result;
  }
  long long freeSpace = -1;  // what freeSpaceOf tells, when 0 or more
};

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct Outcome {
  int status;
  std::string output;
  std::vector<std::string> diagnostics;
};

Outcome runOn(const TempTree& tree, HostFileSystem& host, const ProgramFlavour& flavour = kZephalonFlavour) {
  CapturedConsole captured;
  int diagnostics[2];
  if (pipe2(diagnostics, O_CLOEXEC | O_NONBLOCK) != 0) ADD_FAILURE() << "pipe";
  RunEnvironment environment{host, captured.console(), tree.drives(), tree.root(), diagnostics[1]};
  environment.journal.directory = tree.journal();
  Outcome run;
  run.status = runProgram(flavour, "bbs.log", environment);
  run.output = captured.text();
  close(diagnostics[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(diagnostics[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(diagnostics[0]);
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    run.diagnostics.push_back(text.substr(start, end - start));
  }
  return run;
}

bool said(const Outcome& run, const std::string& words) {
  for (const std::string& line : run.diagnostics) {
    if (line.find(words) != std::string::npos) return true;
  }
  return false;
}

const std::string kListA = "A.ZIP  first\r\n";
const std::string kListB = "B.ZIP  second\r\n";

void writeTree(const TempTree& tree) {
  tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\A\\A.ZIP"), binkDownloadLine("C:\\B\\B.ZIP")}));
  tree.write("A/FILES.BBS", kListA);
  tree.write("B/FILES.BBS", kListB);
}

// Once the run is done with A's list, the BBS adds an upload to it, or
// edits a line of it; then B's list cannot be rewritten. An upload goes
// back with the list; an edit keeps the run's counts where they are.
TEST(AllOrNothing, AListTheBbsChangedSinceTheRunWroteItKeepsTheChange) {
  const std::string upload = "NEW.ZIP  uploaded meanwhile\r\n";
  const std::string counted = "A.ZIP        [   1] first\r\n";
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> change;
    std::string after;
    std::string told;
  };
  const Case cases[] = {
      {"an upload", [&](const std::string& list) { return list + upload; }, kListA + upload,
       "1 list this run rewrote is put back"},
      {"an edit", [&](const std::string& list) { return "X" + list; }, "X" + counted,
       "is left as it is: it changed"},
  };
  for (const Case& c : cases) {
    TempTree tree;
    writeTree(tree);
    ASSERT_TRUE(tree.setDosAttributes("B/FILES.BBS", 0x01));
    RealHostFileSystem real;
    HookedFileSystem host(real);
    bool changed = false;
    host.onOpen = [&](const std::string& path, HostOpenMode, int) {
      if (path == tree.path("B/files.bak") && !changed) {
        changed = true;
        tree.write("A/FILES.BBS", c.change(tree.read("A/FILES.BBS")));
      }
    };
    const Outcome run = runOn(tree, host);
    EXPECT_EQ(run.status, kExitAfterError) << c.what;
    EXPECT_EQ(tree.read("A/FILES.BBS"), c.after) << c.what;
    EXPECT_EQ(tree.read("B/FILES.BBS"), kListB) << c.what;
    EXPECT_TRUE(said(run, c.told)) << c.what;
  }
}

// When the run fails, another process holds A's list: it cannot go back
// now, stays in the journal, and the next run puts it back first.
TEST(AllOrNothing, AListHeldWhenItShouldGoBackGoesBackInTheNextRun) {
  TempTree tree;
  writeTree(tree);
  RealHostFileSystem real;
  HookedFileSystem host(real);
  // From B's rewrite on, when A's is complete: A's own channel, while it
  // lasts, would still let it go back.
  host.onOpen = [&](const std::string& path, HostOpenMode mode, int) {
    if (path == tree.path("B/files.bak") && mode == HostOpenMode::Read) host.sharingRefused = true;
  };
  const Outcome failed = runOn(tree, host);
  EXPECT_EQ(failed.status, kExitAfterError);
  EXPECT_TRUE(endsWith(failed.output, "writing to the log or accessing the FILES.BBS's.\r\n"));
  EXPECT_EQ(tree.read("A/FILES.BBS"), "A.ZIP        [   1] first\r\n");
  EXPECT_TRUE(said(failed, "could not be put back: another process holds it"));

  const Outcome next = runOn(tree, real);
  EXPECT_EQ(next.status, kExitOrderly);
  EXPECT_TRUE(said(next, "is put back as it was before the run"));
  EXPECT_EQ(tree.read("A/FILES.BBS"), "A.ZIP        [   1] first\r\n");
  EXPECT_EQ(tree.read("B/FILES.BBS"), "B.ZIP        [   1] second\r\n");
  std::vector<std::string> left;
  real.listDirectory(tree.journal(), left);
  EXPECT_TRUE(left.empty());
}

// Another run that looks for ended runs' journals just as this one makes
// its own (made, not locked yet) must not take it for one a killed run
// left and remove it: this run's lists would then have no way back. A new
// journal whose maker is gone is litter, and goes.
TEST(AllOrNothing, AJournalBeingMadeIsNotTakenForOneAKilledRunLeft) {
  TempTree tree;
  writeTree(tree);
  RealHostFileSystem real;
  ASSERT_EQ(mkdir(tree.journal().c_str(), 0700), 0);
  const std::string litter = tree.journal() + "/new-999999999-1.journal";
  const int made = ::open(litter.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(made, 0);
  ::close(made);
  HookedFileSystem host(real);
  bool looked = false;
  bool journalSeen = false;
  host.onOpen = [&](const std::string& path, HostOpenMode mode, int) {
    if (!looked && mode == HostOpenMode::CreatePrivate && path.find(".journal") != std::string::npos) {
      looked = true;
      DosFileSystem dos(real, tree.drives(), tree.root());
      TextFiles files(dos, real, kDosFileServices);
      JournalSettings settings;
      settings.directory = tree.journal();
      ListJournal(real, files, kDosFileServices, settings, tree.drives()).recoverEndedRuns();
    }
    if (path == tree.path("B/files.bak")) {
      std::vector<std::string> names;
      real.listDirectory(tree.journal(), names);
      for (const std::string& name : names) journalSeen = journalSeen || name.rfind("run-", 0) == 0;
    }
  };
  const Outcome run = runOn(tree, host);
  EXPECT_EQ(run.status, kExitOrderly);
  EXPECT_TRUE(looked);
  EXPECT_TRUE(journalSeen);
  EXPECT_EQ(tree.read("B/FILES.BBS"), "B.ZIP        [   1] second\r\n");
  std::vector<std::string> left;
  real.listDirectory(tree.journal(), left);
  EXPECT_TRUE(left.empty());
}

// A list whose bytes the lines do not give back needs an exact copy in the
// journal, which root could make in the blocks the disk keeps for root
// alone: where the room left for everyone else does not hold it with a
// margin, the run stops as on a full disk before the list is cut.
TEST(AllOrNothing, AnExactCopyTheJournalsDiskHasNoRoomForEndsTheRunBeforeTheCut) {
  for (const ProgramFlavour* flavour : {&kZephalonFlavour, &kZephalon2Flavour}) {
    TempTree tree;
    writeTree(tree);
    tree.write("B/FILES.BBS", "B.ZIP  second");
    RealHostFileSystem real;
    HookedFileSystem host(real);
    host.freeSpace = 1000;
    const Outcome run = runOn(tree, host, *flavour);
    EXPECT_EQ(run.status, kExitAfterError);
    EXPECT_TRUE(endsWith(run.output, "Disk full error ! Better buy a new hard disk !\r\n")) << run.output;
    EXPECT_TRUE(said(run, "the journal's file system has 1000 bytes free, and an exact copy of " +
                              tree.path("B/FILES.BBS") + " needs"))
        << (run.diagnostics.empty() ? "" : run.diagnostics[0]);
    EXPECT_EQ(tree.read("A/FILES.BBS"), kListA);
    EXPECT_EQ(tree.read("B/FILES.BBS"), "B.ZIP  second");
  }
}

// A run removes its journal before it lets its lock go. One that finishes
// after this run found its journal held, between this run's open of it and
// its lock, leaves this run an entry that no name leads to: its lists keep
// what it wrote.
TEST(AllOrNothing, AJournalItsRunRemovedIsNeverPutBack) {
  TempTree tree;
  const std::string counted = "A.ZIP        [   1] first\r\n";
  tree.write("A/FILES.BBS", counted);
  tree.write("A/files.bak", kListA);
  tree.write("B/FILES.BBS", kListB);
  tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\B\\B.ZIP")}));
  FingerprintBuilder backup;
  backup.add(kListA);
  FingerprintBuilder written;
  written.add(counted);
  JournalEntry entry;
  entry.number = 1;
  entry.listPath = tree.path("A/FILES.BBS");
  entry.dosName = "C:\\A\\FILES.BBS";
  entry.sourcePath = tree.path("A/files.bak");
  entry.source = backup.result();
  const std::string journal = tree.journal() + "/run-1-other.journal";
  RealHostFileSystem real;
  const int made = mkdir(tree.journal().c_str(), 0700);
  ASSERT_TRUE(made == 0 || errno == EEXIST) << made;
  int other = open(journal.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(real.tryLockFile(other, WholeFileLock::Exclusive), 0);
  const std::string records = journalHeader(1) + beginRecord(entry) + doneRecord(1, written.result());
  ASSERT_EQ(write(other, records.data(), records.size()), static_cast<ssize_t>(records.size()));

  HookedFileSystem host(real);
  int opens = 0;
  host.onOpen = [&](const std::string& path, HostOpenMode, int) {
    // The second open is the one just before this run's first list.
    if (path != journal || ++opens != 2) return;
    unlink(journal.c_str());
    close(other);
    other = -1;
  };
  const Outcome run = runOn(tree, host);
  EXPECT_EQ(run.status, kExitOrderly);
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(tree.read("A/FILES.BBS"), counted);
  EXPECT_EQ(tree.read("B/FILES.BBS"), "B.ZIP        [   1] second\r\n");
  EXPECT_FALSE(said(run, "put back")) << run.diagnostics.size();
  if (other >= 0) close(other);
}

// Bytes the lines do not give back (a NUL, a lone CR, no last line end,
// a Ctrl-Z and what follows it) come back exactly, after an error in the
// process and after the process died in the middle of the rewrite.
TEST(AllOrNothing, AListGoesBackWithItsVeryBytes) {
  const std::string odd = std::string("A.ZIP  first\r\nZ.ZIP\0 odd\rlast line", 34) + "\x1a after the end";
  for (const bool dies : {false, true}) {
    for (const ProgramFlavour* flavour : {&kZephalonFlavour, &kZephalon2Flavour}) {
      TempTree tree;
      writeTree(tree);
      tree.write("A/FILES.BBS", odd);
      ASSERT_TRUE(tree.setDosAttributes("B/FILES.BBS", 0x01));
      if (dies) {
        ASSERT_TRUE(tree.setDosAttributes("B/FILES.BBS", 0x00));
        const pid_t child = fork();
        if (child == 0) {
          RealHostFileSystem real;
          HookedFileSystem host(real);
          // The run keeps the list to itself with one descriptor, then
          // rewrites it with another.
          int writers = 0;
          int listFd = -1;
          host.onOpen = [&](const std::string& path, HostOpenMode mode, int fd) {
            if (path == tree.path("A/FILES.BBS") && opensForWriting(mode) && ++writers == 2) listFd = fd;
          };
          host.onWrite = [&](int fd) {
            if (fd == listFd) _exit(9);  // killed right after the first block of the rewrite
          };
          runOn(tree, host, *flavour);
          _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
        ASSERT_NE(tree.read("A/FILES.BBS"), odd);
        RealHostFileSystem real;
        const Outcome next = runOn(tree, real, *flavour);
        EXPECT_EQ(next.status, kExitOrderly);
        EXPECT_TRUE(said(next, "put back as it was before the run"));
        // Counted once: the odd bytes are read by the DOS line rules.
        EXPECT_EQ(tree.read("A/FILES.BBS"),
                  std::string("A.ZIP        [   1] first\r\nZ.ZIP odd\r\nlast line\r\n"));
        continue;
      }
      RealHostFileSystem real;
      const Outcome run = runOn(tree, real, *flavour);
      EXPECT_EQ(run.status, kExitAfterError);
      EXPECT_EQ(tree.read("A/FILES.BBS"), odd);
    }
  }
}

}  // namespace
}  // namespace zephalon::testing
