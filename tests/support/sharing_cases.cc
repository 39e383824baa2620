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

void checkEveryPairOfModes(const Dosemu2Schemes& schemes, const std::string& lockRoots) {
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
        tree.makeDirectory("locks");
        const std::string roots = lockRoots.empty() ? "" : tree.path("locks");
        Dosemu2Schemes theirs = schemes;
        if (!lockRoots.empty()) theirs.roots = {tree.path("locks")};

        {  // They hold it, we ask.
          Dosemu2Holder holder(theirs, kHolderModes[held], tree.path("FILES.BBS"));
          ASSERT_EQ(holder.answer(), "ready") << where;
          const std::vector<std::string> theirLocks = tree.listing("locks");
          ServicesOnTree on(tree, flavour, "", lockRootsNamed(roots));
          HoldId hold;
          const std::optional<RunErrorCode> code = openOurWay(on.files, "files.bbs", our, hold);
          EXPECT_EQ(code, mayShare ? std::nullopt : std::optional(kPermissionDenied)) << where << ", they hold";
          if (!code) {
            releaseOurWay(on.files, our, hold);
          } else {
            EXPECT_EQ(tree.listing("locks"), theirLocks) << where << ": a refusal left something behind";
          }
          EXPECT_EQ(on.host.openDescriptors(), 0u) << where;
          // A refused open, and an allowed one closed without writing on
          // the DOS side, leave the list alone; an allowed write empties it.
          const bool replaced = mayShare && !our.hold && isWriteMode(our.mode);
          EXPECT_EQ(tree.read("FILES.BBS"), replaced ? "" : list) << where;
        }
        EXPECT_EQ(tree.listing("locks"), std::vector<std::string>()) << where << ": locks left after both closed";

        tree.write("FILES.BBS", list);
        {  // We hold it, they ask.
          ServicesOnTree on(tree, flavour, "", lockRootsNamed(roots));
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

}  // namespace zephalon::testing
