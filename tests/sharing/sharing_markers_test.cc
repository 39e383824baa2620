// The byte markers: a DOS program under dosemu2 2.0pre9 (the stand-in,
// written apart from the program) and the program refuse each other's
// conflicting opens, our own channels and holds never refuse each other,
// and without OFD locks nothing can be shared.

#include "sharing/sharing_markers.h"

#include <gtest/gtest.h>

#include <string>

#include "base/run_error.h"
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
using testing::Dosemu2Schemes;
using testing::HostCall;
using testing::ServicesOnTree;
using testing::TempTree;

const Dosemu2Schemes kBytes{true, {}};

TEST(ByteMarkers, EveryPairOfModesMeetsADosProgramInBothDirections) {
  testing::checkEveryPairOfModes(testing::Scheme::ByteMarkers);
}

TEST(ByteMarkers, OurChannelsAndHoldsNeverRefuseEachOtherAndEachGivesBackOnlyItsOwn) {
  testing::checkOurOpensNeverRefuseEachOther(testing::Scheme::ByteMarkers);
}

TEST(ByteMarkers, ClosingAllChannelsOrAbandoningThemReleasesTheHoldsToo) {
  for (const bool abandon : {false, true}) {
    TempTree tree;
    tree.write("FILES.BBS", "LIST\r\n");
    ServicesOnTree on(tree);
    on.files.holdAgainstWriters("FILES.BBS");
    on.files.openFile("FILES.BBS", 1, OpenMode::ReadShared);
    if (abandon) {
      on.files.abandonAllChannels();
    } else {
      on.files.closeAllChannels();
    }
    EXPECT_EQ(testing::othersMay(kBytes, tree), "ReadShared ready; WriteShared ready; ") << abandon;
    EXPECT_EQ(on.host.openDescriptors(), 0u);
  }
}

TEST(ByteMarkers, AHoldIsRefusedWhileAnotherProcessWritesAndNeedsAnExistingRegularFile) {
  TempTree tree;
  tree.write("FILES.BBS", "LIST\r\n");
  tree.makeDirectory("DIR");
  ServicesOnTree on(tree);
  {
    Dosemu2Holder writer(kBytes, "WriteShared", tree.path("FILES.BBS"));
    EXPECT_EQ(codeOf([&] { on.files.holdAgainstWriters("FILES.BBS"); }), kPermissionDenied);
  }
  EXPECT_EQ(codeOf([&] { on.files.holdAgainstWriters("MISSING.BBS"); }), kFileNotFound);
  EXPECT_EQ(codeOf([&] { on.files.holdAgainstWriters("NODIR\\FILES.BBS"); }), kPathNotFound);
  EXPECT_EQ(codeOf([&] { on.files.holdAgainstWriters("DIR"); }), kPathFileAccessError);
  EXPECT_EQ(on.host.openDescriptors(), 0u);
}

TEST(ByteMarkers, AReaderSeesTheOldListUntilTheDosCutAndNeverAfterTheOs2Open) {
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

TEST(ByteMarkers, AFileSystemWithoutLocksGivesFeatureUnavailable) {
  for (const HostCall call : {HostCall::ProbeMarker, HostCall::ClaimMarker, HostCall::TryLockFile}) {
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
