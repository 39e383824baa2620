// Host failures during opens, reads and writes, a full disk, interruptions
// and the putting back of a replaced file.

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "files/dos_file_system.h"
#include "files/text_files.h"
#include "host/interruption.h"
#include "support/fake_host_file_system.h"
#include "support/run_error_code.h"
#include "support/temp_tree.h"

namespace zephalon {
namespace {

using testing::codeOf;

using testing::FaultInjectingFileSystem;
using testing::HostCall;
using testing::TempTree;

// Text files on a temp tree, every host call passing the fault wrapper.
struct FaultyFiles {
  explicit FaultyFiles(const TempTree& tree, FileServiceFlavour flavour = kDosFileServices)
      : faulty(real), dos(faulty, tree.drives(), tree.root()), files(dos, faulty, flavour) {}
  RealHostFileSystem real;
  FaultInjectingFileSystem faulty;
  DosFileSystem dos;
  TextFiles files;
};


struct ErrnoCase {
  int error;
  RunErrorCode dosCode;
  RunErrorCode os2Code;
};

TEST(TextFilesFaults, OpenErrorsOfTheHostGiveTheirCodes) {
  const ErrnoCase readCases[] = {
      {ENOENT, kFileNotFound, kFileNotFound},
      {ENOTDIR, kPathNotFound, kPathNotFound},
      {ENAMETOOLONG, kBadFileName, kBadFileName},
      {EACCES, kPathFileAccessError, kPathFileAccessError},
      {EPERM, kPathFileAccessError, kPathFileAccessError},
      {EISDIR, kPathFileAccessError, kPathFileAccessError},
      {EROFS, kPermissionDenied, kPermissionDenied},
      {EMFILE, kTooManyFiles, kTooManyFiles},
      {ENFILE, kTooManyFiles, kTooManyFiles},
      {ENOMEM, kOutOfMemory, kOutOfMemory},
      {EIO, kDeviceIoError, kPathFileAccessError},
      {EXDEV, kPathFileAccessError, kPathFileAccessError},
  };
  const ErrnoCase writeCases[] = {
      {ENOSPC, kTooManyFiles, kTooManyFiles},
      {EDQUOT, kTooManyFiles, kTooManyFiles},
      {EMFILE, kTooManyFiles, kTooManyFiles},
      {ENFILE, kTooManyFiles, kTooManyFiles},
      {EROFS, kPermissionDenied, kPermissionDenied},
      {EACCES, kPathFileAccessError, kPathFileAccessError},
      {EPERM, kPathFileAccessError, kPathFileAccessError},
      {EISDIR, kPathFileAccessError, kPathFileAccessError},
      {ENAMETOOLONG, kBadFileName, kBadFileName},
      {ENOMEM, kOutOfMemory, kOutOfMemory},
      {EIO, kDeviceIoError, kPathFileAccessError},
      {EXDEV, kTooManyFiles, kTooManyFiles},
      {ENOTDIR, kPathNotFound, kPathNotFound},
  };
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    for (const ErrnoCase& c : readCases) {
      TempTree tree;
      tree.write("IN.TXT", "A\r\n");
      FaultyFiles on(tree, flavour);
      on.faulty.failCall(HostCall::Open, 1, c.error);
      EXPECT_EQ(codeOf([&] { on.files.openFile("IN.TXT", 1, OpenMode::ReadDenyRead); }),
                flavour.os2ErrorCodes ? c.os2Code : c.dosCode)
          << "read open, errno " << c.error;
      EXPECT_EQ(on.faulty.openDescriptors(), 0u);
    }
    for (const bool existing : {false, true}) {
      for (const ErrnoCase& c : writeCases) {
        TempTree tree;
        if (existing) tree.write("OUT.TXT", "OLD\r\n");
        FaultyFiles on(tree, flavour);
        on.faulty.failCall(HostCall::Open, 1, c.error);
        EXPECT_EQ(codeOf([&] { on.files.openFile("OUT.TXT", 2, OpenMode::WriteDenyWrite); }),
                  flavour.os2ErrorCodes ? c.os2Code : c.dosCode)
            << "write open, errno " << c.error << (existing ? ", existing" : ", missing");
        EXPECT_EQ(on.faulty.openDescriptors(), 0u);
        EXPECT_EQ(tree.read("OUT.TXT"), existing ? "OLD\r\n" : "<missing>");
      }
    }
  }
}

TEST(TextFilesFaults, AFileSystemWithoutLocksGivesFeatureUnavailable) {
  for (const HostCall call : {HostCall::ProbeMarker, HostCall::ClaimMarker, HostCall::LockGuard}) {
    TempTree tree;
    tree.write("IN.TXT", "A\r\n");
    FaultyFiles on(tree);
    on.faulty.failCall(call, 1, EINVAL);
    EXPECT_EQ(codeOf([&] { on.files.openFile("IN.TXT", 1, OpenMode::ReadShared); }), kFeatureUnavailable)
        << testing::hostCallName(call);
    EXPECT_EQ(on.faulty.openDescriptors(), 0u);
  }
}

TEST(TextFilesFaults, ADosFileCreatedButNotFoundAgainIsNotFoundAndStaysBehind) {
  TempTree tree;
  FaultyFiles on(tree);
  on.faulty.failCall(HostCall::Open, 2, ENOENT);
  EXPECT_EQ(codeOf([&] { on.files.openFile("NEW.TXT", 2, OpenMode::WriteDenyWrite); }), kFileNotFound);
  EXPECT_EQ(tree.read("new.txt"), "");
  EXPECT_EQ(on.faulty.openDescriptors(), 0u);
}

TEST(TextFilesFaults, ReadErrorsGiveTheirCodesAndLeaveTheChannelOpen) {
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    TempTree tree;
    tree.write("IN.TXT", "A\r\n");
    FaultyFiles on(tree, flavour);
    on.files.openFile("IN.TXT", 1, OpenMode::ReadShared);
    on.faulty.failCall(HostCall::Read, 1, EIO);
    EXPECT_EQ(codeOf([&] { on.files.atEndOfFile(1); }), flavour.os2ErrorCodes ? kPathFileAccessError : kDeviceIoError);
    EXPECT_EQ(on.files.readLine(1), "A");
    EXPECT_EQ(on.faulty.openDescriptors(), 1u);
  }
}

// Lines of 100 bytes with their ends, and a long one that goes out directly.
std::vector<std::string> linesToWrite() {
  std::vector<std::string> lines;
  for (int i = 0; i < 4; ++i) lines.push_back(std::string(98, static_cast<char>('a' + i)));
  lines.push_back(std::string(700, 'L'));
  for (int i = 0; i < 3; ++i) lines.push_back(std::string(98, static_cast<char>('p' + i)));
  return lines;
}

std::string contentOf(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\r\n";
  return all;
}

// Writes the lines to C:\OUT.TXT with writes failing once `budget` bytes
// are stored; returns the code raised, if any.
std::optional<RunErrorCode> writeWithBudget(FaultyFiles& on, std::size_t budget, int error, bool keepPrevious) {
  on.files.openFile("OUT.TXT", 2, OpenMode::WriteDenyWrite, keepPrevious ? Replacement::Restorable : Replacement::Plain);
  on.faulty.limitWrites(budget, error);
  return codeOf([&] {
    for (const std::string& line : linesToWrite()) on.files.writeLine(2, line);
    on.files.closeChannel(2);
  });
}

// The budgets run over every byte position of the written content, on
// one tree per flavour (a tree per case would cost more than the cases).
TEST(TextFilesFaults, AFullDiskClosesTheChannelAndKeepsWhatWasWritten) {
  const std::string all = contentOf(linesToWrite());
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    TempTree tree;
    for (std::size_t budget = 0; budget <= all.size(); ++budget) {
      tree.write("OUT.TXT", "OLD\r\n");
      FaultyFiles on(tree, flavour);
      const std::optional<RunErrorCode> code = writeWithBudget(on, budget, ENOSPC, false);
      EXPECT_EQ(code, budget == all.size() ? std::nullopt : std::optional(kDiskFull)) << "budget " << budget;
      EXPECT_EQ(on.faulty.openDescriptors(), 0u);
      EXPECT_EQ(tree.read("OUT.TXT"), all.substr(0, budget)) << "budget " << budget;
    }
  }
}

TEST(TextFilesFaults, AFullDiskPutsBackTheExactPreviousContent) {
  const std::string old = std::string("OLD\0\x1A\r", 6) + std::string(1000, 'o');
  const std::string all = contentOf(linesToWrite());
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    TempTree tree;
    for (std::size_t budget = 0; budget < all.size(); ++budget) {
      tree.write("OUT.TXT", old);
      FaultyFiles on(tree, flavour);
      EXPECT_EQ(writeWithBudget(on, budget, EDQUOT, true), kDiskFull) << "budget " << budget;
      EXPECT_EQ(on.faulty.openDescriptors(), 0u);
      EXPECT_EQ(tree.read("OUT.TXT"), old) << "budget " << budget;
    }
  }
}

TEST(TextFilesFaults, AnIoErrorLeavesTheChannelToTheErrorHandler) {
  const std::string all = contentOf(linesToWrite());
  const std::string old = "OLD\r\n";
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    TempTree tree;
    for (const bool keepPrevious : {false, true}) {
      for (std::size_t budget = 0; budget < all.size(); ++budget) {
        tree.write("OUT.TXT", old);
        FaultyFiles on(tree, flavour);
        EXPECT_EQ(writeWithBudget(on, budget, EIO, keepPrevious),
                  flavour.os2ErrorCodes ? kPathFileAccessError : kDeviceIoError);
        EXPECT_EQ(on.faulty.openDescriptors(), 1u);
        on.files.abandonAllChannels();
        EXPECT_EQ(on.faulty.openDescriptors(), 0u);
        EXPECT_EQ(tree.read("OUT.TXT"), keepPrevious ? old : all.substr(0, budget)) << "budget " << budget;
      }
    }
  }
}

TEST(TextFilesFaults, ClosingANormalChannelDropsTheCopyAndDurableChannelsAreSynced) {
  TempTree tree;
  tree.write("OUT.TXT", "OLD\r\n");
  FaultyFiles on(tree);
  on.files.openFile("OUT.TXT", 2, OpenMode::WriteDenyWrite, Replacement::Restorable);
  on.files.keepDurable(2);
  on.files.writeLine(2, "NEW");
  on.files.closeChannel(2);
  EXPECT_EQ(on.faulty.calls(HostCall::Sync), 1);
  on.files.abandonAllChannels();
  EXPECT_EQ(tree.read("OUT.TXT"), "NEW\r\n");
}

TEST(TextFilesFaults, AbandoningWritesOutOrdinaryChannelsAndRestoresMarkedOnes) {
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    TempTree tree;
    tree.write("FILES.BBS", "LIST\r\n");
    tree.write("FILES.BAK", "BAK\r\n");
    FaultyFiles on(tree, flavour);
    on.files.openFile("FILES.BAK", 1, OpenMode::WriteDenyWrite);
    on.files.openFile("FILES.BBS", 2, OpenMode::WriteDenyWrite, Replacement::Restorable);
    on.files.writeLine(1, "COPY");
    on.files.writeLine(2, std::string(600, 'x'));  // written out in part
    on.files.abandonAllChannels();
    EXPECT_EQ(tree.read("FILES.BAK"), "COPY\r\n");
    EXPECT_EQ(tree.read("FILES.BBS"), "LIST\r\n");
    EXPECT_EQ(on.faulty.openDescriptors(), 0u);
  }
}

TEST(TextFilesFaults, OnlyWritingChannelsAreRestorableOrDurable) {
  TempTree tree;
  FaultyFiles on(tree);
  tree.write("IN.TXT", "");
  EXPECT_EQ(codeOf([&] { on.files.openFile("IN.TXT", 1, OpenMode::ReadShared, Replacement::Restorable); }),
            kBadFileMode);
  EXPECT_EQ(on.faulty.openDescriptors(), 0u);
  on.files.openFile("IN.TXT", 1, OpenMode::ReadShared);
  EXPECT_EQ(codeOf([&] { on.files.keepDurable(1); }), kBadFileMode);
  EXPECT_EQ(codeOf([&] { on.files.keepDurable(3); }), kBadFileNameOrNumber);
}

// zephalon2 empties a replaced file at the open; its old bytes are read
// only when they are to be kept, so an unreadable old file does not stop
// a plain replacement.
TEST(TextFilesFaults, APlainReplacementNeverReadsTheOldFile) {
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    TempTree tree;
    tree.write("FILES.BAK", "OLD BACKUP\r\n");
    FaultyFiles on(tree, flavour);
    on.faulty.failCall(HostCall::ReadAt, 1, EIO);
    on.files.openFile("FILES.BAK", 2, OpenMode::WriteDenyWrite);
    on.files.writeLine(2, "NEW");
    on.files.closeChannel(2);
    EXPECT_EQ(tree.read("FILES.BAK"), "NEW\r\n");
  }
}

// A write-out that failed leaves the buffer full; the next line still
// goes through it without running past its end.
TEST(TextFilesFaults, AFailedWriteOutLeavesTheBufferUsable) {
  TempTree tree;
  FaultyFiles on(tree);
  on.files.openFile("OUT.TXT", 2, OpenMode::WriteDenyWrite);
  on.faulty.failCall(HostCall::Write, 1, EIO);
  EXPECT_EQ(codeOf([&] { on.files.writeLine(2, std::string(510, 'a')); }), kDeviceIoError);
  on.files.writeLine(2, "");
  on.files.closeChannel(2);
  EXPECT_EQ(tree.read("out.txt"), std::string(510, 'a') + "\r\n\r\n");
}

// An error the disk reports only when a restorable list is synced before
// its close still finds the old bytes to put back.
TEST(TextFilesFaults, ARestorableListIsSyncedBeforeItIsGivenUp) {
  TempTree tree;
  tree.write("FILES.BBS", "LIST\r\n");
  FaultyFiles on(tree);
  on.files.openFile("FILES.BBS", 2, OpenMode::WriteDenyWrite, Replacement::Restorable);
  on.files.writeLine(2, "NEW LIST");
  on.faulty.failCall(HostCall::Sync, 1, EIO);
  EXPECT_EQ(codeOf([&] { on.files.closeChannel(2); }), kDeviceIoError);
  on.files.abandonAllChannels();
  EXPECT_EQ(tree.read("FILES.BBS"), "LIST\r\n");
  EXPECT_EQ(on.faulty.openDescriptors(), 0u);
}

TEST(TextFilesFaults, AnInterruptionStopsBeforeABlockReadOrWriteOut) {
  TempTree tree;
  tree.write("IN.TXT", std::string(600, 'i') + "\r\n");
  tree.write("FILES.BBS", "LIST\r\n");
  FaultyFiles on(tree);
  on.files.openFile("IN.TXT", 1, OpenMode::ReadDenyRead);
  on.files.openFile("FILES.BBS", 2, OpenMode::WriteDenyWrite, Replacement::Restorable);
  on.files.writeLine(2, std::string(600, 'x'));
  installInterruptionHandlers();
  ::raise(SIGTERM);
  EXPECT_THROW(on.files.readLine(1), Interrupted);
  EXPECT_THROW(on.files.writeLine(2, std::string(600, 'y')), Interrupted);
  on.files.abandonAllChannels();
  takeInterruption();
  EXPECT_EQ(tree.read("FILES.BBS"), "LIST\r\n");
  EXPECT_EQ(on.faulty.openDescriptors(), 0u);
}

// Every host call of a backup-and-rewrite fails in turn: the run ends with
// a RunError or completes, nothing stays open after the handler's abandon,
// and the list holds either its old or its new content, never a mix.
TEST(TextFilesFaults, EveryFailingHostCallLeavesTheOldOrTheNewList) {
  const std::string old = contentOf(linesToWrite());
  std::string fresh;
  for (int i = 0; i < 8; ++i) fresh += "NEW " + std::to_string(i) + std::string(200, '.') + "\r\n";
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    for (int nth = 1;; ++nth) {
      TempTree tree;
      tree.write("FILES.BBS", old);
      FaultyFiles on(tree, flavour);
      on.faulty.failAnyCall(nth, EIO);
      const std::optional<RunErrorCode> code = codeOf([&] {
        on.files.openFile("FILES.BBS", 2, OpenMode::WriteDenyWrite, Replacement::Restorable);
        for (int i = 0; i < 8; ++i) on.files.writeLine(2, "NEW " + std::to_string(i) + std::string(200, '.'));
        on.files.closeChannel(2);
      });
      on.files.abandonAllChannels();
      EXPECT_EQ(on.faulty.openDescriptors(), 0u) << "call " << nth;
      const std::string now = tree.read("FILES.BBS");
      EXPECT_TRUE(now == old || now == fresh) << "call " << nth << " code " << code.value_or(RunErrorCode{});
      if (on.faulty.totalCalls() < nth) break;
      std::vector<std::string> names;
      on.real.listDirectory(tree.root(), names);
      EXPECT_EQ(names, std::vector<std::string>{"FILES.BBS"})
          << "call " << nth << ": " << testing::hostCallName(on.faulty.callKind(nth)) << " failed";
    }
  }
}

// A real small file system, where mounting is allowed.
class SmallDisk {
 public:
  explicit SmallDisk(const TempTree& tree) : path_(tree.path("SMALL")) {
    tree.makeDirectory("SMALL");
    if (geteuid() != 0) {
      why_ = "not root";
    } else if (mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=16k") != 0) {
      why_ = std::string("mount -t tmpfs failed: ") + strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

TEST(TextFilesFaults, ARealFullDiskGivesDiskFull) {
  for (const bool keepPrevious : {false, true}) {
    TempTree tree;
    SmallDisk disk(tree);
    if (!disk.mounted()) GTEST_SKIP() << "no small tmpfs to fill (" << disk.why() << ")";
    const std::string old = std::string(3000, 'o') + "\r\n";
    tree.write("SMALL/FILES.BBS", old);
    RealHostFileSystem real;
    FaultInjectingFileSystem host(real);
    DosFileSystem dos(host, tree.drives(), tree.root());
    TextFiles files(dos, host, kDosFileServices);
    files.openFile("C:\\SMALL\\FILES.BBS", 2, OpenMode::WriteDenyWrite, keepPrevious ? Replacement::Restorable : Replacement::Plain);
    std::string written;
    const std::optional<RunErrorCode> code = codeOf([&] {
      for (int i = 0; i < 1000; ++i) {
        const std::string line = std::to_string(i) + std::string(90, '.');
        files.writeLine(2, line);
        written += line + "\r\n";
      }
      files.closeChannel(2);
    });
    EXPECT_EQ(code, kDiskFull);
    EXPECT_EQ(host.openDescriptors(), 0u);
    const std::string now = tree.read("SMALL/FILES.BBS");
    if (keepPrevious) {
      EXPECT_EQ(now, old);
    } else {
      EXPECT_GT(now.size(), 0u);
      EXPECT_EQ(now, written.substr(0, now.size()));
    }
  }
}

}  // namespace
}  // namespace zephalon
