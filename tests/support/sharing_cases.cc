#include "support/sharing_cases.h"

#include <gtest/gtest.h>

#include "support/temp_tree.h"

namespace zephalon::testing {

std::optional<RunErrorCode> openOurWay(TextFiles& files, const std::string& name, const OurMode& our,
                                       HoldId& hold) {
  try {
    if (our.hold) {
      hold = files.holdAgainstWriters(name);
    } else {
      files.openFile(name, 2, our.mode);
    }
  } catch (const RunError& error) {
    return error.code;
  }
  return std::nullopt;
}

void releaseOurWay(TextFiles& files, const OurMode& our, HoldId hold) {
  if (our.hold) {
    files.releaseHold(hold);
  } else {
    files.closeChannel(2);
  }
}

Dosemu2Schemes schemesOf(Scheme scheme, const TempTree& tree) {
  tree.makeDirectory("locks");
  Dosemu2Schemes schemes;
  if (scheme == Scheme::ByteMarkers) {
    schemes.bytes = true;
  } else {
    schemes.roots = {tree.path("locks")};
  }
  return schemes;
}

LockRootChoice lockRootsOf(Scheme scheme, const TempTree& tree) {
  tree.makeDirectory("locks");
  return scheme == Scheme::LockDirectories ? lockRootsNamed(tree.path("locks")) : LockRootChoice();
}

std::string othersMay(const Dosemu2Schemes& theirs, const TempTree& tree, const std::string& file) {
  std::string answers;
  for (const char* mode : {"ReadShared", "WriteShared"}) {
    Dosemu2Holder holder(theirs, mode, tree.path(file));
    answers += std::string(mode) + " " + holder.answer() + "; ";
  }
  return answers;
}

void checkEveryPairOfModes(Scheme scheme) {
  const std::string list = "LIST\r\n";
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    const char* program = flavour.cutAtOpen ? "zephalon2" : "zephalon";
    for (std::size_t held = 0; held < std::size(kHolderModes); ++held) {
      for (std::size_t asked = 0; asked < std::size(kOurModes); ++asked) {
        const OurMode& our = kOurModes[asked];
        const bool mayShare = kMayShare[held][asked];
        const std::string where = std::string(program) + ": " + kHolderModes[held] + " and " + our.name;
        TempTree tree;
        tree.write("FILES.BBS", list);
        const Dosemu2Schemes theirs = schemesOf(scheme, tree);

        {  // They hold it, we ask.
          Dosemu2Holder holder(theirs, kHolderModes[held], tree.path("FILES.BBS"));
          ASSERT_EQ(holder.answer(), "ready") << where;
          const std::vector<std::string> theirLocks = tree.listing("locks");
          ServicesOnTree on(tree, flavour, "", lockRootsOf(scheme, tree));
          HoldId hold;
          const std::optional<RunErrorCode> code = openOurWay(on.files, "files.bbs", our, hold);
          EXPECT_EQ(code, mayShare ? std::nullopt : std::optional(kPermissionDenied)) << where << ", they hold";
          if (!code) releaseOurWay(on.files, our, hold);
          EXPECT_EQ(tree.listing("locks"), theirLocks) << where << ": we left something behind";
          EXPECT_EQ(on.host.openDescriptors(), 0u) << where;
          // A refused open, and an allowed one closed without writing on
          // the DOS side, leave the list alone; an allowed write empties it.
          const bool replaced = mayShare && !our.hold && isWriteMode(our.mode);
          EXPECT_EQ(tree.read("FILES.BBS"), replaced ? "" : list) << where;
        }
        EXPECT_EQ(tree.listing("locks"), std::vector<std::string>()) << where << ": locks left after both closed";

        tree.write("FILES.BBS", list);
        {  // We hold it, they ask.
          ServicesOnTree on(tree, flavour, "", lockRootsOf(scheme, tree));
          HoldId hold;
          ASSERT_EQ(openOurWay(on.files, "files.bbs", our, hold), std::nullopt) << where;
          Dosemu2Holder holder(theirs, kHolderModes[held], tree.path("FILES.BBS"));
          EXPECT_EQ(holder.answer(), mayShare ? "ready" : "refused") << where << ", we hold";
          releaseOurWay(on.files, our, hold);
        }
        EXPECT_EQ(tree.listing("locks"), std::vector<std::string>()) << where << ": locks left after both closed";
      }
    }
  }
}

void checkOurOpensNeverRefuseEachOther(Scheme scheme) {
  TempTree tree;
  tree.write("FILES.BBS", "LIST\r\n");
  const Dosemu2Schemes theirs = schemesOf(scheme, tree);
  auto othersMay = [&] { return testing::othersMay(theirs, tree); };
  ServicesOnTree on(tree, kDosFileServices, "", lockRootsOf(scheme, tree));
  const HoldId hold = on.files.holdAgainstWriters("FILES.BBS");
  on.files.openFile("FILES.BBS", 1, OpenMode::ReadDenyAll);
  on.files.openFile("FILES.BBS", 3, OpenMode::ReadShared);
  EXPECT_EQ(othersMay(), "ReadShared refused; WriteShared refused; ");
  on.files.closeChannel(1);
  EXPECT_EQ(othersMay(), "ReadShared ready; WriteShared refused; ");
  on.files.closeChannel(3);
  // The write channel is ours too: the hold does not refuse it.
  on.files.openFile("FILES.BBS", 2, OpenMode::WriteDenyWrite);
  on.files.writeLine(2, "NEW");
  on.files.closeChannel(2);
  EXPECT_EQ(othersMay(), "ReadShared ready; WriteShared refused; ");
  on.files.releaseHold(hold);
  on.files.releaseHold(hold);  // a second release is passed over
  EXPECT_EQ(othersMay(), "ReadShared ready; WriteShared ready; ");
  EXPECT_EQ(tree.read("FILES.BBS"), "NEW\r\n");
  EXPECT_EQ(on.host.openDescriptors(), 0u);
  EXPECT_EQ(tree.listing("locks"), std::vector<std::string>());
}

}  // namespace zephalon::testing
