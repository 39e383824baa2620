#include "rewrite/list_rewrites.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "support/dos_lines.h"
#include "support/fake_host_file_system.h"
#include "support/forwarding_host_file_system.h"
#include "support/run_error_code.h"
#include "support/temp_tree.h"

namespace zephalon {
namespace {

using testing::codeOf;
using testing::ServicesOnTree;
using testing::TempTree;
using testing::WriteSizes;

constexpr FileServiceFlavour kFlavours[] = {kDosFileServices, kOs2FileServices};
constexpr int kWrite = ListRewrites::kWriteChannel;

// Short lines, runs of them, and lines long enough to go out in a write of
// their own, kept and changed; `backup` gets what files.bak holds for them.
void makeMixedList(NewList& list, bool direct, TextFiles* files, std::string& backup) {
  auto lines = [&](const std::string& text) {
    backup += text;
    direct ? files->writeLines(kWrite, text) : list.keepLines(text);
  };
  auto line = [&](const std::string& text) {
    backup += text + "\r\n";
    direct ? files->writeLine(kWrite, text) : list.keepLine(text);
  };
  auto changed = [&](const std::string& text) {
    backup += "A.Z\r\n";
    direct ? files->writeLine(kWrite, text) : list.changeLine(3, text);
  };
  for (int k = 0; k < 30; ++k) {
    lines(std::string(static_cast<std::size_t>(40 + 17 * k), 'a' + k % 26) + "\r\n" + "B.ZIP  b\r\n");
    changed("A.ZIP        [   " + std::to_string(k) + "] a");
    line(std::string(static_cast<std::size_t>(k % 3 == 0 ? 700 : 300), 'L'));
  }
}

// What a rewrite writes is what writing its lines one by one writes, in the
// same writes: the BBS sees the list grow the same way. The rewrite reads
// what it keeps from files.bak again as it writes it.
TEST(NewList, IsWrittenInTheWritesOfItsLinesWrittenOneByOne) {
  std::vector<std::vector<std::size_t>> sizes;
  std::vector<std::string> bytes;
  for (const bool direct : {true, false}) {
    TempTree tree;
    std::string backup;
    NewList list;
    makeMixedList(list, false, nullptr, backup);  // only to know files.bak
    tree.write("FILES.BAK", backup);
    backup.clear();
    RealHostFileSystem real;
    WriteSizes host(real);
    DosFileSystem dos(host, tree.drives(), tree.root());
    TextFiles files(dos, host, kDosFileServices);
    files.openFile("FILES.BAK", ListRewrites::kReadChannel, OpenMode::ReadDenyAll);
    files.openFile("OUT.TXT", kWrite, OpenMode::WriteDenyWrite);
    NewList made;
    makeMixedList(made, direct, &files, backup);
    if (!direct) made.writeTo(files, kWrite, ListRewrites::kReadChannel);
    files.closeChannel(kWrite);
    files.closeChannel(ListRewrites::kReadChannel);
    sizes.push_back(host.sizes);
    bytes.push_back(tree.read("out.txt"));
  }
  EXPECT_EQ(bytes[0], bytes[1]);
  EXPECT_EQ(sizes[0], sizes[1]);
  EXPECT_GT(sizes[0].size(), 20u);
}

// A plan records each changed line where it lies in files.bak, and where
// the first line of a block or more begins.
TEST(NewList, PlansWhatItWritesFromItsBackup) {
  const std::string backup = "A.ZIP a\r\nB.ZIP b\r\n" + std::string(600, 'L') + "\r\nC.ZIP c\r\n";
  NewList list;
  list.changeLine(7, "A.ZIP [1] a");
  list.keepLines("B.ZIP b\r\n");
  list.keepLine(std::string(600, 'L'));
  list.changeLine(7, "C.ZIP [1] c");
  const RewritePlan plan = list.plan("/x/files.bak", fingerprintOf(backup));
  EXPECT_EQ(planned(plan, backup), "A.ZIP [1] a\r\nB.ZIP b\r\n" + std::string(600, 'L') + "\r\nC.ZIP [1] c\r\n");
  EXPECT_EQ(plan.alignedUpTo, 22u);
  ASSERT_EQ(plan.changes.size(), 2u);
  EXPECT_EQ(plan.changes[1].offset, backup.size() - 9);
}

const std::string kOld = std::string("OLD\0\x1A\r", 6) + std::string(1000, 'o') + "\r\nA.ZIP  a\r\n";

// Rewrites C:\FILES.BBS, every line that begins with "A.ZIP" changed and
// made longer.
bool rewriteTheList(ListRewrites& rewrites, TextFiles& files) {
  return rewrites.rewrite("C:\\", "C:\\FILES.BBS", [&](NewList& list) {
    while (!files.atEndOfFile(ListRewrites::kReadChannel)) {
      const std::string line(files.readLine(ListRewrites::kReadChannel));
      if (line.rfind("A.ZIP", 0) == 0) {
        list.changeLine(line.size(), line + std::string(1200, '+'));
      } else {
        list.keepLine(line);
      }
    }
  });
}

// The disk fills at every byte of the rewrite: the list goes back with
// its very bytes, in the room the cut gave back.
TEST(ListRewrites, AFullDiskPutsBackTheVeryBytesOfTheList) {
  for (const FileServiceFlavour flavour : kFlavours) {
    for (std::size_t budget = kOld.size(); budget < 2 * kOld.size() + 1300; budget += 97) {
      TempTree tree;
      tree.write("FILES.BBS", kOld);
      ServicesOnTree on(tree, flavour);
      // files.bak first: the budget counts from after it.
      on.host.limitWrites(budget, ENOSPC);
      ListRewrites rewrites(on.files, nullptr);
      const std::optional<RunErrorCode> code = codeOf([&] {
        rewriteTheList(rewrites, on.files);
        rewrites.finishLast();
      });
      if (code) {
        EXPECT_EQ(code, kDiskFull) << budget;
        EXPECT_TRUE(rewrites.putBackAll()) << budget;
        EXPECT_EQ(tree.read("FILES.BBS"), kOld) << "budget " << budget;
      }
      EXPECT_EQ(on.host.openDescriptors(), 0u) << budget;
    }
  }
}

// Every host call of a backup and rewrite fails in turn: the list holds
// its old bytes or its new ones, never a mix, once everything is ended.
TEST(ListRewrites, EveryFailingHostCallLeavesTheOldOrTheNewList) {
  for (const FileServiceFlavour flavour : kFlavours) {
    TempTree tree;
    std::string fresh;
    std::vector<testing::HostCall> kinds;
    for (int nth = 0; nth <= static_cast<int>(kinds.size()); ++nth) {
      // A lock that cannot be given back is waited for, up to its bound, by
      // the next open of its file: that costs time, not a line.
      if (nth > 0 && kinds[static_cast<std::size_t>(nth - 1)] == testing::HostCall::UnlockFile) continue;
      tree.write("FILES.BBS", kOld);
      std::remove(tree.path("files.bak").c_str());
      ServicesOnTree on(tree, flavour);
      if (nth > 0) on.host.failAnyCall(nth, EIO);
      ListRewrites rewrites(on.files, nullptr);
      const std::optional<RunErrorCode> code = codeOf([&] {
        rewriteTheList(rewrites, on.files);
        rewrites.finishLast();
      });
      if (code) {
        EXPECT_TRUE(rewrites.putBackAll()) << "call " << nth;
      } else {
        on.files.closeAllChannels();
      }
      if (nth == 0) {
        ASSERT_EQ(code, std::nullopt);
        fresh = tree.read("FILES.BBS");
        for (int k = 1; k <= on.host.totalCalls(); ++k) kinds.push_back(on.host.callKind(k));
        continue;
      }
      const std::string now = tree.read("FILES.BBS");
      EXPECT_TRUE(now == kOld || now == fresh) << "call " << nth << " code " << code.value_or(RunErrorCode{});
      EXPECT_EQ(on.host.openDescriptors(), 0u) << "call " << nth;
    }
    EXPECT_NE(fresh, kOld);
    EXPECT_GT(kinds.size(), 50u);
  }
}

// A list whose flush fails when it is done goes back too: it was never on
// the disk as written.
TEST(ListRewrites, AListWhoseFlushFailsGoesBack) {
  for (const FileServiceFlavour flavour : kFlavours) {
    TempTree tree;
    int syncs = 0;
    for (const bool failing : {false, true}) {
      tree.write("FILES.BBS", kOld);
      std::remove(tree.path("files.bak").c_str());
      ServicesOnTree on(tree, flavour);
      // The list's own flush is the last.
      if (failing) on.host.failCall(testing::HostCall::Sync, syncs, EIO);
      ListRewrites rewrites(on.files, nullptr);
      ASSERT_TRUE(rewriteTheList(rewrites, on.files));
      if (!failing) {
        rewrites.finishLast();
        syncs = on.host.calls(testing::HostCall::Sync);
        continue;
      }
      EXPECT_NE(codeOf([&] { rewrites.finishLast(); }), std::nullopt);
      EXPECT_TRUE(rewrites.putBackAll());
      EXPECT_EQ(tree.read("FILES.BBS"), kOld);
      EXPECT_EQ(on.host.openDescriptors(), 0u);
    }
  }
}

}  // namespace
}  // namespace zephalon
