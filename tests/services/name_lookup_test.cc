// Which host entry a DOS name reaches when several spellings of it stand in
// one directory, and what a directory that cannot be listed still yields.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/dos_file_system.h"
#include "files/dos_names.h"
#include "support/fake_host_file_system.h"
#include "support/temp_tree.h"

namespace zephalon {
namespace {

class NameLookupTest : public ::testing::Test {
 protected:
  testing::TempTree tree;
  RealHostFileSystem host;
};

// Among spellings that differ only in case, the exact one wins; without it
// the smallest host name does, and a directory is looked for only among
// directories.
TEST_F(NameLookupTest, ChoosesAmongSpellingsOfOneName) {
  tree.write("a/files.bbs", "lower");
  tree.write("a/Files.Bbs", "mixed");
  tree.write("b/FILES.BBS", "exact");
  tree.write("b/files.bbs", "lower");
  tree.write("AREA", "a file, not the area");
  tree.write("area/FILES.BBS", "in the area");
  tree.write("Area", "another file");
  DosFileSystem dos(host, tree.drives(), tree.root());
  EXPECT_EQ(dos.locate("A\\FILES.BBS").hostPath, tree.path("a/Files.Bbs"));
  EXPECT_EQ(dos.locate("B\\FILES.BBS").hostPath, tree.path("b/FILES.BBS"));
  EXPECT_EQ(dos.locate("AREA\\FILES.BBS").hostPath, tree.path("area/FILES.BBS"));
  EXPECT_EQ(dos.locate("AREA").hostPath, tree.path("AREA"));
  EXPECT_EQ(dos.findFirstFile("AREA\\FILES.BBS"), "FILES.BBS");
}

// The search judges the entry that opening the name would take: a dangling
// link, a directory or a hidden file of the exact name hides the other
// spellings from the search as it does from the open.
TEST_F(NameLookupTest, TheSearchJudgesTheEntryTheOpenWouldTake) {
  tree.write("d/files.bbs", "real");
  ASSERT_EQ(symlink("nowhere", tree.path("d/FILES.BBS").c_str()), 0);
  tree.makeDirectory("e/BBS.LOG");
  tree.write("e/bbs.log", "x");
  tree.write("g/bbs.log", "x");
  tree.write("g/BBS.log", "x");
  DosFileSystem dos(host, tree.drives(), tree.root());
  EXPECT_EQ(dos.locate("D\\FILES.BBS").hostPath, tree.path("d/FILES.BBS"));
  EXPECT_EQ(dos.findFirstFile("D\\FILES.BBS"), "");
  EXPECT_EQ(dos.findFirstFile("D\\*.BBS"), "");
  EXPECT_EQ(dos.locate("E\\BBS.LOG").hostPath, tree.path("e/BBS.LOG"));
  EXPECT_EQ(dos.findFirstFile("E\\BBS.LOG"), "");
  EXPECT_EQ(dos.findFirstFile("G\\BBS.LOG"), "BBS.LOG");  // neither spelling exact: the smallest
  EXPECT_EQ(dos.locate("G\\BBS.LOG").hostPath, tree.path("g/BBS.log"));
  tree.write("f/HIDDEN.LOG", "x");
  tree.write("f/hidden.log", "x");
  if (!tree.setDosAttributes("f/HIDDEN.LOG", 0x02)) GTEST_SKIP() << "no user xattrs on /tmp";
  EXPECT_EQ(dos.findFirstFile("F\\HIDDEN.LOG"), "");
  EXPECT_EQ(dos.findFirstFile("F\\*.LOG"), "");
  tree.setDosAttributes("f/HIDDEN.LOG", 0x20);
  EXPECT_EQ(dos.findFirstFile("F\\HIDDEN.LOG"), "HIDDEN.LOG");
}

// Blanks that end the name part or the extension are DOS's padding: the
// search and the open agree on them.
TEST_F(NameLookupTest, TrailingBlanksOfEitherPartArePadding) {
  tree.write("bbslog", "x");
  tree.write("old .log", "x");
  DosFileSystem dos(host, tree.drives(), tree.root());
  EXPECT_EQ(dos.findFirstFile("BBSLOG "), "BBSLOG");
  EXPECT_EQ(dos.locate("BBSLOG ").hostPath, tree.path("bbslog"));
  EXPECT_EQ(dos.findFirstFile("OLD.LOG"), "OLD.LOG");
  EXPECT_EQ(dos.locate("OLD.LOG").hostPath, tree.path("old .log"));
  EXPECT_EQ(dos.findFirstFile("OLD.LOG  "), "OLD.LOG");
}

// A directory whose listing fails: the exact name is still reached, while
// another spelling, or a missing name, cannot be told from an existing one.
TEST_F(NameLookupTest, AFailingListingLeavesOnlyTheExactName) {
  tree.write("LISTS/FILES.BBS", "x");
  tree.write("LISTS/files.bak", "x");
  for (const char* name : {"C:\\LISTS\\FILES.BBS", "C:\\LISTS\\FILES.BAK", "C:\\LISTS\\NEW.TXT"}) {
    testing::FaultInjectingFileSystem faulty(host);
    faulty.failCall(testing::HostCall::ListDirectory, 1, EIO);
    DosFileSystem dos(faulty, tree.drives(), tree.root());
    const HostTarget target = dos.locate(name);
    if (std::string(name) == "C:\\LISTS\\FILES.BBS") {
      EXPECT_EQ(target.kind, HostTarget::Kind::Existing);
      EXPECT_EQ(target.hostError, 0);
    } else {
      EXPECT_EQ(target.hostError, EIO) << name;
    }
  }
}

}  // namespace
}  // namespace zephalon
