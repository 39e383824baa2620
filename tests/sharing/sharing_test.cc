// Both schemes on every open: a DOS program in either sees the program and
// is seen by it, a refusal by one leaves nothing in the other, and the two
// schemes do not see each other (which is why the program takes both).

#include "sharing/sharing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_error.h"
#include "files/text_files.h"
#include "support/run_error_code.h"
#include "support/share_holder.h"
#include "support/sharing_cases.h"
#include "support/temp_tree.h"

namespace zephalon {
namespace {

using testing::codeOf;
using testing::Dosemu2Holder;
using testing::Dosemu2Schemes;
using testing::ServicesOnTree;
using testing::TempTree;

struct MixedTree {
  MixedTree() {
    tree.write("FILES.BBS", "LIST\r\n");
    tree.makeDirectory("locks");
    bytes.bytes = true;
    directories.roots = {tree.path("locks")};
  }
  TempTree tree;
  Dosemu2Schemes bytes;
  Dosemu2Schemes directories;
};

TEST(Sharing, AByteMarkerHolderAndALockDirectoryHolderOnOneFileEachSeeTheProgram) {
  MixedTree mixed;
  const std::string list = mixed.tree.path("FILES.BBS");
  {
    // The two schemes do not see each other.
    Dosemu2Holder byteWriter(mixed.bytes, "WriteDenyWrite", list);
    Dosemu2Holder directoryWriter(mixed.directories, "WriteDenyWrite", list);
    EXPECT_EQ(byteWriter.answer(), "ready");
    EXPECT_EQ(directoryWriter.answer(), "ready");
  }
  for (const FileServiceFlavour flavour : {kDosFileServices, kOs2FileServices}) {
    ServicesOnTree on(mixed.tree, flavour, "", testing::lockRootsNamed(mixed.tree.path("locks")));
    {
      // They read it, each in its scheme: we may read too, but not deny it.
      Dosemu2Holder byteReader(mixed.bytes, "ReadShared", list);
      Dosemu2Holder directoryReader(mixed.directories, "ReadShared", list);
      ASSERT_EQ(byteReader.answer(), "ready");
      ASSERT_EQ(directoryReader.answer(), "ready");
      EXPECT_EQ(codeOf([&] { on.files.openFile("FILES.BBS", 1, OpenMode::ReadShared); }), std::nullopt);
      on.files.closeChannel(1);
      EXPECT_EQ(codeOf([&] { on.files.openFile("FILES.BBS", 1, OpenMode::ReadDenyAll); }), kPermissionDenied);
    }
    for (const Dosemu2Schemes* alone : {&mixed.bytes, &mixed.directories}) {
      Dosemu2Holder reader(*alone, "ReadShared", list);
      ASSERT_EQ(reader.answer(), "ready");
      EXPECT_EQ(codeOf([&] { on.files.openFile("FILES.BBS", 1, OpenMode::ReadDenyAll); }), kPermissionDenied)
          << (alone->bytes ? "bytes" : "directories");
    }
    // We deny all: each of them is refused in its own scheme.
    on.files.openFile("FILES.BBS", 1, OpenMode::ReadDenyAll);
    EXPECT_EQ(testing::othersMay(mixed.bytes, mixed.tree), "ReadShared refused; WriteShared refused; ");
    EXPECT_EQ(testing::othersMay(mixed.directories, mixed.tree), "ReadShared refused; WriteShared refused; ");
    on.files.closeChannel(1);
    EXPECT_EQ(testing::othersMay(mixed.bytes, mixed.tree), "ReadShared ready; WriteShared ready; ");
    EXPECT_EQ(testing::othersMay(mixed.directories, mixed.tree), "ReadShared ready; WriteShared ready; ");
  }
  EXPECT_EQ(mixed.tree.listing("locks"), std::vector<std::string>());
}

TEST(Sharing, ARefusalByOneSchemeLeavesNothingInTheOther) {
  for (const bool refusedByBytes : {true, false}) {
    MixedTree mixed;
    const std::string list = mixed.tree.path("FILES.BBS");
    ServicesOnTree on(mixed.tree, kDosFileServices, "", testing::lockRootsNamed(mixed.tree.path("locks")));
    const Dosemu2Schemes& refusing = refusedByBytes ? mixed.bytes : mixed.directories;
    const Dosemu2Schemes& other = refusedByBytes ? mixed.directories : mixed.bytes;
    {
      Dosemu2Holder writer(refusing, "WriteShared", list);
      ASSERT_EQ(writer.answer(), "ready");
      const std::vector<std::string> theirLocks = mixed.tree.listing("locks");
      EXPECT_EQ(codeOf([&] { on.files.holdAgainstWriters("FILES.BBS"); }), kPermissionDenied);
      EXPECT_EQ(mixed.tree.listing("locks"), theirLocks);
      // No deny-write of ours is left in the other scheme either.
      Dosemu2Holder otherWriter(other, "WriteShared", list);
      EXPECT_EQ(otherWriter.answer(), "ready") << refusedByBytes;
    }
    EXPECT_EQ(on.host.openDescriptors(), 0u);
  }
}

}  // namespace
}  // namespace zephalon
