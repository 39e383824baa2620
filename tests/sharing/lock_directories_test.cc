// The lock directories: a DOS program under a current dosemu2 (the
// stand-in, written apart from the program) and the program refuse each
// other's conflicting opens through a lock root; a lock looks as dosemu2
// makes it; a killed holder blocks nobody; failures leave nothing behind.

#include "sharing/lock_directories.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/run_error.h"
#include "dos/diagnostics.h"
#include "files/text_files.h"
#include "support/fake_host_file_system.h"
#include "support/run_error_code.h"
#include "support/share_holder.h"
#include "support/sharing_cases.h"
#include "support/temp_tree.h"

namespace zephalon {
namespace {

using testing::codeOf;
using testing::Dosemu2Holder;
using testing::HostCall;
using testing::Scheme;
using testing::ServicesOnTree;
using testing::TempTree;

TEST(LockDirectories, EveryPairOfModesMeetsADosProgramInBothDirections) {
  testing::checkEveryPairOfModes(Scheme::LockDirectories);
}

TEST(LockDirectories, OurChannelsAndHoldsNeverRefuseEachOtherAndEachGivesBackOnlyItsOwn) {
  testing::checkOurOpensNeverRefuseEachOther(Scheme::LockDirectories);
}

// The lock name is the canonical host path: a drive root reached through a
// symbolic link still names the real directories.
TEST(LockDirectories, AnOpenHoldsOneDirectoryPerMarkerWithOurHolderFileInIt) {
  TempTree tree;
  tree.write("REAL/FILES.BBS", "LIST\r\n");
  ASSERT_EQ(symlink(tree.path("REAL").c_str(), tree.path("LINK").c_str()), 0);
  tree.makeDirectory("locks");
  RealHostFileSystem real;
  testing::FaultInjectingFileSystem host(real);
  DosFileSystem dos(host, parseDriveMap(("C=" + tree.path("LINK")).c_str()), tree.path("LINK"));
  TextFiles files(dos, host, kDosFileServices, testing::lockRootsNamed(tree.path("locks")));
  files.openFile("FILES.BBS", 1, OpenMode::ReadDenyAll);

  std::string name = tree.path("REAL/FILES.BBS");
  for (char& c : name) c = c == '/' ? '\\' : c;
  const std::vector<std::string> locks = tree.listing("locks");
  std::vector<std::string> directories;
  for (const std::string& entry : locks) {
    if (entry.back() == '/') {
      directories.push_back(entry);
      continue;
    }
    // One holder file in each: LCK..<pid>_ and six characters.
    const std::string holder = entry.substr(entry.rfind('/') + 1);
    EXPECT_EQ(holder.rfind("LCK.." + std::to_string(getpid()) + "_", 0), 0u) << entry;
    EXPECT_EQ(holder.size(), std::string("LCK.._").size() + std::to_string(getpid()).size() + 6) << entry;
  }
  EXPECT_EQ(directories, (std::vector<std::string>{"dosemu2_sh/", "dosemu2_sh/" + name + ".R/",
                                                   "dosemu2_sh/" + name + ".denyR/", "dosemu2_sh/" + name + ".denyW/",
                                                   "dosemu2_sh/" + name + ".noncompat/", "dosemu2_sh/" + name + "/"}));
  EXPECT_EQ(locks.size(), 2 * directories.size() - 1);
  struct stat info;
  ASSERT_EQ(stat(tree.path("locks/dosemu2_sh/" + name + ".R").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0770u);

  files.closeAllChannels();
  EXPECT_EQ(tree.listing("locks"), std::vector<std::string>());
  EXPECT_EQ(host.openDescriptors(), 0u);
}

// A run as root works in a BBS account's lock root as that account, so
// what it makes there is the account's: dosemu2 running as it can still
// add its holders beside ours, and clear what a killed run left.
TEST(LockDirectories, ARunAsRootGivesItsLocksToTheLockRootsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempTree tree;
  tree.write("FILES.BBS", "LIST\r\n");
  tree.makeDirectory("tmp/dosemu2_4242");
  ASSERT_EQ(chown(tree.path("tmp/dosemu2_4242").c_str(), 4242, 4343), 0);
  ServicesOnTree on(tree, kDosFileServices, "", testing::lockRootsFoundIn(tree.path("tmp")));
  on.files.openFile("FILES.BBS", 2, OpenMode::WriteDenyWrite);
  const std::vector<std::string> locks = tree.listing("tmp/dosemu2_4242");
  ASSERT_FALSE(locks.empty());
  for (const std::string& entry : locks) {
    struct stat info;
    ASSERT_EQ(lstat(tree.path("tmp/dosemu2_4242/" + entry).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4242u) << entry;
    EXPECT_EQ(info.st_gid, 4343u) << entry;
  }
  on.files.closeAllChannels();
  EXPECT_EQ(tree.listing("tmp/dosemu2_4242"), std::vector<std::string>());
}

// The account owning a lock root can swap a name in it for a link at any
// time: a run as root works there with that account's rights, and changes
// modes only through descriptors opened without following a link, so the
// link's target is not touched.
TEST(LockDirectories, ARunAsRootChangesNothingALinkSwappedIntoTheLockRootLeadsTo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempTree tree;
  tree.write("FILES.BBS", "LIST\r\n");
  tree.write("victim/secret", "secret");
  ASSERT_EQ(chmod(tree.path("victim").c_str(), 0700), 0);
  // The swap below runs within the call, with the account's rights.
  ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
  tree.makeDirectory("tmp/dosemu2_4242");
  ASSERT_EQ(chown(tree.path("tmp/dosemu2_4242").c_str(), 4242, 4343), 0);
  ServicesOnTree on(tree, kDosFileServices, "", testing::lockRootsFoundIn(tree.path("tmp")));
  on.host.after(HostCall::MakeTemporaryDirectory, 1, [&] {
    for (const std::string& entry : tree.listing("tmp/dosemu2_4242")) {
      if (entry.rfind("dosemu2_", 0) == 0) continue;
      const std::string made = tree.path("tmp/dosemu2_4242/" + entry.substr(0, entry.size() - 1));
      rmdir(made.c_str());
      symlink(tree.path("victim").c_str(), made.c_str());
    }
  });
  // The root is passed over, and the open goes on without it.
  EXPECT_EQ(codeOf([&] { on.files.openFile("FILES.BBS", 1, OpenMode::ReadShared); }), std::nullopt);
  struct stat info;
  ASSERT_EQ(stat(tree.path("victim").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(tree.read("victim/secret"), "secret");
  EXPECT_EQ(takeLinesToTell(), std::vector<std::string>{
                                   "warning: " + tree.path("tmp/dosemu2_4242") +
                                   " cannot be used as a dosemu2 lock root: a name in it that should be a "
                                   "directory is not (a symbolic link?); its locks are not honoured"});
  on.files.closeAllChannels();
  EXPECT_EQ(on.host.openDescriptors(), 0u);
}

// A run killed while it holds a list leaves holder files nobody keeps a
// flock on; the next taker, ours or dosemu2's, removes them.
TEST(LockDirectories, AKilledHolderBlocksNobodyAndItsHolderFilesAreClearedByTheNextTaker) {
  for (const bool ourNext : {false, true}) {
    TempTree tree;
    tree.write("FILES.BBS", "LIST\r\n");
    tree.makeDirectory("locks");
    {
      testing::ShareHolder killed(tree, "FILES.BBS", OpenMode::WriteDenyWrite, tree.path("locks"));
      ASSERT_EQ(killed.answer(), "ready");
      killed.kill();
    }
    ASSERT_FALSE(tree.listing("locks").empty());
    if (ourNext) {
      ServicesOnTree on(tree, kDosFileServices, "", testing::lockRootsNamed(tree.path("locks")));
      EXPECT_EQ(codeOf([&] { on.files.openFile("FILES.BBS", 2, OpenMode::WriteDenyWrite); }), std::nullopt);
      on.files.closeAllChannels();
    } else {
      Dosemu2Holder next(testing::schemesOf(Scheme::LockDirectories, tree), "WriteDenyWrite", tree.path("FILES.BBS"));
      EXPECT_EQ(next.answer(), "ready");
    }
    EXPECT_EQ(tree.listing("locks"), std::vector<std::string>()) << ourNext;
  }
}

struct LockFault {
  HostCall call;
  int error;
  std::optional<RunErrorCode> code;
};

// Each call of an open with a lock root failing in turn, while we already
// hold the file (so the faults meet every step of a lock that exists, of
// one that does not, and of the probe of one we hold: the listing of its
// holders): the open raises the code of the failure, or (a kind's
// directory gone between its making and the move into it) tries again,
// and it leaves nothing behind.
TEST(LockDirectories, AFailingCallOfAnOpenLeavesNothingBehind) {
  const LockFault faults[] = {
      {HostCall::MakeTemporaryDirectory, ENOSPC, kPermissionDenied},
      {HostCall::ChangeMode, EPERM, kPermissionDenied},
      {HostCall::MakeTemporaryFile, EMFILE, kTooManyFiles},
      {HostCall::MakeDirectory, EACCES, kPermissionDenied},
      {HostCall::RenameEntry, EIO, kPermissionDenied},
      {HostCall::RenameEntry, ENOENT, std::nullopt},
      {HostCall::OpenInDirectory, ENFILE, kTooManyFiles},
      {HostCall::TryLockFile, ENOLCK, kFeatureUnavailable},
      {HostCall::ListOpenDirectory, EIO, kPermissionDenied},
  };
  for (const LockFault& fault : faults) {
    int points = 0;
    for (int nth = 1; nth <= 1 || nth <= points; ++nth) {
      TempTree tree;
      tree.write("FILES.BBS", "LIST\r\n");
      ServicesOnTree on(tree, kDosFileServices, "", testing::lockRootsOf(Scheme::LockDirectories, tree));
      on.files.holdAgainstWriters("FILES.BBS");
      const int before = on.host.calls(fault.call);
      const std::vector<std::string> held = tree.listing("locks");
      on.host.failCall(fault.call, before + nth, fault.error);
      const std::optional<RunErrorCode> code =
          codeOf([&] { on.files.openFile("FILES.BBS", 1, OpenMode::WriteDenyWrite); });
      if (nth == 1) points = on.host.calls(fault.call) - before;
      const std::string where = std::string(testing::hostCallName(fault.call)) + " " + std::to_string(fault.error) +
                                ", call " + std::to_string(nth);
      EXPECT_EQ(code, fault.code) << where;
      on.files.closeChannel(1);
      EXPECT_EQ(tree.listing("locks"), held) << where;
      on.files.closeAllChannels();
      EXPECT_EQ(on.host.openDescriptors(), 0u) << where;
      EXPECT_EQ(tree.listing("locks"), std::vector<std::string>()) << where;
    }
    EXPECT_GT(points, 0) << testing::hostCallName(fault.call);
  }
}

}  // namespace
}  // namespace zephalon
