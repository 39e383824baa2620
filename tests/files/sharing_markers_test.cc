// The sharing markers: a real second process holding the file refuses the
// opens its mode forbids, and ours refuse its; without OFD locks nothing
// can be shared.

#include "files/sharing_markers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "base/run_error.h"
#include "files/text_files.h"
#include "support/fake_host_file_system.h"
#include "support/process.h"
#include "support/run_error_code.h"
#include "support/share_holder.h"
#include "support/temp_tree.h"

namespace zephalon {
namespace {

using testing::codeOf;
using testing::HostCall;
using testing::ServicesOnTree;
using testing::ShareHolder;
using testing::TempTree;


std::optional<RunErrorCode> openCode(TextFiles& files, const std::string& name, OpenMode mode) {
  try {
    files.openFile(name, 2, mode);
  } catch (const RunError& error) {
    return error.code;
  }
  files.closeChannel(2);
  return std::nullopt;
}

struct ShareCase {
  OpenMode held;
  OpenMode asked;
  bool allowed;
};

const ShareCase kShareCases[] = {
    {OpenMode::ReadShared, OpenMode::ReadShared, true},
    {OpenMode::ReadShared, OpenMode::ReadDenyRead, false},
    {OpenMode::ReadShared, OpenMode::WriteDenyWrite, true},
    {OpenMode::ReadDenyRead, OpenMode::ReadShared, false},
    {OpenMode::ReadDenyRead, OpenMode::ReadDenyRead, false},
    {OpenMode::ReadDenyRead, OpenMode::WriteDenyWrite, true},
    {OpenMode::WriteDenyWrite, OpenMode::ReadShared, true},
    {OpenMode::WriteDenyWrite, OpenMode::ReadDenyRead, true},
    {OpenMode::WriteDenyWrite, OpenMode::WriteDenyWrite, false},
};

TEST(TextFilesSharing, AnotherProcessHoldingTheFileRefusesConflictingOpens) {
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    for (const ShareCase& c : kShareCases) {
      TempTree tree;
      tree.write("FILES.BBS", "LIST\r\n");
      ShareHolder holder(tree, "FILES.BBS", c.held);
      ASSERT_EQ(holder.answer(), "ready");
      ServicesOnTree on(tree, flavour);
      EXPECT_EQ(openCode(on.files, "files.bbs", c.asked), c.allowed ? std::nullopt : std::optional(kPermissionDenied))
          << testing::openModeName(c.held) << " held, " << testing::openModeName(c.asked) << " asked";
      EXPECT_EQ(on.host.openDescriptors(), 0u);
      // A refused open, and an allowed one closed without writing on the
      // DOS side, leave the list alone; an allowed write replaces it.
      const bool replaced = c.allowed && c.asked == OpenMode::WriteDenyWrite;
      EXPECT_EQ(tree.read("FILES.BBS"), replaced ? "" : "LIST\r\n");
    }
  }
}

TEST(TextFilesSharing, OurOpenRefusesTheOtherProcess) {
  for (const ShareCase& c : kShareCases) {
    TempTree tree;
    tree.write("FILES.BBS", "LIST\r\n");
    ServicesOnTree on(tree);
    on.files.openFile("FILES.BBS", 1, c.held);
    ShareHolder holder(tree, "FILES.BBS", c.asked);
    EXPECT_EQ(holder.answer(), c.allowed ? "ready" : "error 70")
        << testing::openModeName(c.held) << " held, " << testing::openModeName(c.asked) << " asked";
    on.files.closeChannel(1);
  }
}

TEST(TextFilesSharing, TheMarkersGoWithTheChannel) {
  TempTree tree;
  tree.write("FILES.BBS", "LIST\r\n");
  ServicesOnTree on(tree);
  on.files.openFile("FILES.BBS", 2, OpenMode::WriteDenyWrite);
  on.files.closeChannel(2);
  ShareHolder holder(tree, "FILES.BBS", OpenMode::WriteDenyWrite);
  EXPECT_EQ(holder.answer(), "ready");
}

TEST(TextFilesSharing, AReaderSeesTheOldListUntilTheDosCutAndNeverAfterTheOs2Open) {
  for (const bool os2 : {false, true}) {
    TempTree tree;
    tree.write("FILES.BBS", "OLD\r\n");
    ServicesOnTree writer(tree, os2 ? kOs2FileServices : kDosFileServices);
    ServicesOnTree reader(tree);
    auto readerSees = [&] {
      reader.files.openFile("FILES.BBS", 1, OpenMode::ReadShared);
      std::string seen;
      while (!reader.files.atEndOfFile(1)) seen += std::string(reader.files.readLine(1)) + "|";
      reader.files.closeChannel(1);
      return seen;
    };
    writer.files.openFile("FILES.BBS", 2, OpenMode::WriteDenyWrite);
    EXPECT_EQ(readerSees(), os2 ? "" : "OLD|");
    writer.files.writeLine(2, std::string(509, 'n'));
    EXPECT_EQ(readerSees(), os2 ? "" : "OLD|");
    writer.files.writeLine(2, "X");  // the X fills the buffer, which goes out
    EXPECT_EQ(readerSees(), std::string(509, 'n') + "|X|");
    writer.files.writeLine(2, "Y");
    writer.files.closeChannel(2);
    EXPECT_EQ(readerSees(), std::string(509, 'n') + "|X|Y|");
  }
}

TEST(TextFilesSharing, AFileSystemWithoutLocksGivesFeatureUnavailable) {
  for (const HostCall call : {HostCall::ProbeMarker, HostCall::ClaimMarker, HostCall::LockGuard}) {
    TempTree tree;
    tree.write("IN.TXT", "A\r\n");
    ServicesOnTree on(tree);
    on.host.failCall(call, 1, EINVAL);
    EXPECT_EQ(codeOf([&] { on.files.openFile("IN.TXT", 1, OpenMode::ReadShared); }), kFeatureUnavailable)
        << testing::hostCallName(call);
    EXPECT_EQ(on.host.openDescriptors(), 0u);
  }
}

}  // namespace
}  // namespace zephalon
