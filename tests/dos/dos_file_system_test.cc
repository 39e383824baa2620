// The DOS view of a host tree: which ordinary files a search finds, which
// host entry a DOS name reaches when several spellings of it stand in one
// directory, and what a directory that cannot be listed still yields.

#include "dos/dos_file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/run_error.h"
#include "dos/dos_names.h"
#include "files/text_files.h"
#include "support/fake_host_file_system.h"
#include "support/set_times_file_system.h"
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

// A lookup stats the whole path of exact-case directory names once, and
// takes the directories on its way from that; where the path leads to no
// directory, each directory is looked for in turn, as without that look.
TEST_F(NameLookupTest, ThePathOfExactNamesStandsForTheDirectoriesOnItsWay) {
  tree.write("UP/AREA/FILES.BBS", "exact");
  tree.write("X/AREA", "a file, not the area");
  tree.write("X/area/FILES.BBS", "lower");
  tree.write("FILE", "a file on the way");
  tree.write("file/SUB/FILES.BBS", "below it");
  tree.write("real/SUB/FILES.BBS", "through a link");
  ASSERT_EQ(symlink("real", tree.path("LINK").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", tree.path("DEAD").c_str()), 0);
  tree.write("dead/SUB/FILES.BBS", "beside a dangling link");
  struct Case {
    const char* name;
    const char* expected;  // the host path, or "" for a missing directory
  };
  const Case cases[] = {
      {"UP\\AREA\\FILES.BBS", "UP/AREA/FILES.BBS"},     {"X\\AREA\\FILES.BBS", "X/area/FILES.BBS"},
      {"FILE\\SUB\\FILES.BBS", "file/SUB/FILES.BBS"},   {"LINK\\SUB\\FILES.BBS", "LINK/SUB/FILES.BBS"},
      {"DEAD\\SUB\\FILES.BBS", "dead/SUB/FILES.BBS"},   {"UP\\NONE\\FILES.BBS", ""},
  };
  for (const Case& c : cases) {
    testing::FaultInjectingFileSystem counted(host);
    DosFileSystem dos(counted, tree.drives(), tree.root());
    const HostTarget target = dos.locate(c.name);
    if (*c.expected == '\0') {
      EXPECT_EQ(target.kind, HostTarget::Kind::MissingDirectory) << c.name;
      continue;
    }
    EXPECT_EQ(target.kind, HostTarget::Kind::Existing) << c.name;
    EXPECT_EQ(target.hostPath, tree.path(c.expected)) << c.name;
    EXPECT_EQ(dos.findFirstFile(c.name), "FILES.BBS") << c.name;
  }
  testing::FaultInjectingFileSystem counted(host);
  DosFileSystem dos(counted, tree.drives(), tree.root());
  EXPECT_EQ(dos.locate("UP\\AREA\\FILES.BBS").statusKnown, true);
  EXPECT_EQ(counted.calls(testing::HostCall::StampOf), 1);
  EXPECT_EQ(counted.calls(testing::HostCall::ListDirectory), 0);
}

// Listings are kept while a directory's stamp stays the same, and only
// when the stamp lies a whole grain of its file system's clock in the past.
class KeptListingTest : public NameLookupTest {
 protected:
  KeptListingTest() : times(host), counted(times), dos(counted, tree.drives(), tree.root()) {
    tree.write("area/files.bbs", "x");
    tree.write("area/files.bak", "x");
    tree.write("other/files.bbs", "x");
  }
  int listings() const { return counted.calls(testing::HostCall::ListDirectory); }
  testing::SetTimesFileSystem times;
  testing::FaultInjectingFileSystem counted;
  DosFileSystem dos;
};

TEST_F(KeptListingTest, AnUnchangedDirectoryIsListedOnceAndAChangedOneAgain) {
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(dos.locate("AREA\\FILES.BBS").hostPath, tree.path("area/files.bbs"));
    EXPECT_EQ(dos.locate("AREA\\FILES.BAK").kind, HostTarget::Kind::Existing);
    EXPECT_EQ(dos.findFirstFile("AREA\\*.BAK"), "FILES.BAK");
    EXPECT_EQ(dos.locate("OTHER\\FILES.BBS").hostPath, tree.path("other/files.bbs"));
    EXPECT_EQ(dos.locate("OTHER\\FILES.BAK").kind, HostTarget::Kind::Missing);
  }
  EXPECT_EQ(listings(), 3);  // the root, area and other
  const int64_t later = testing::SetTimesFileSystem::kHour / 2;
  tree.write("area/Files.bbs", "y");  // sorts before files.bbs
  ASSERT_EQ(unlink(tree.path("area/files.bak").c_str()), 0);
  times.changedAt(tree.path("area"), wallClockNanoseconds() - later);
  EXPECT_EQ(dos.locate("AREA\\FILES.BBS").hostPath, tree.path("area/Files.bbs"));
  EXPECT_EQ(dos.locate("AREA\\FILES.BAK").kind, HostTarget::Kind::Missing);
  EXPECT_EQ(dos.findFirstFile("AREA\\*.BAK"), "");
  EXPECT_EQ(listings(), 4);
}

// A directory that changed within the grain may change again without its
// stamp moving: each lookup lists it, until the grain has passed.
TEST_F(KeptListingTest, ADirectoryChangedWithinTheGrainIsListedAtEachLookup) {
  times.changedAt(tree.path("area"), wallClockNanoseconds());
  EXPECT_EQ(dos.locate("AREA\\FILES.BBS").hostPath, tree.path("area/files.bbs"));
  tree.write("area/Files.bbs", "y");
  ASSERT_EQ(unlink(tree.path("area/files.bak").c_str()), 0);
  EXPECT_EQ(dos.locate("AREA\\FILES.BBS").hostPath, tree.path("area/Files.bbs"));
  EXPECT_EQ(dos.locate("AREA\\FILES.BAK").kind, HostTarget::Kind::Missing);
  EXPECT_EQ(listings(), 4);
}

// Whole-second times (ext3, ext4 with small inodes) say nothing of a
// change later in the same second, whatever grain the file system's type has.
TEST_F(KeptListingTest, ADirectoryWithWholeSecondTimesIsTrustedOnlyOnceTheyAreOld) {
  const int64_t second = 1000 * 1000 * 1000;
  times.changedAt(tree.path("area"), (wallClockNanoseconds() - second / 2) / second * second);
  EXPECT_EQ(dos.locate("AREA\\FILES.BBS").hostPath, tree.path("area/files.bbs"));
  tree.write("area/Files.bbs", "y");
  EXPECT_EQ(dos.locate("AREA\\FILES.BBS").hostPath, tree.path("area/Files.bbs"));
  times.changedAt(tree.path("other"), (wallClockNanoseconds() - 3 * second) / second * second);
  EXPECT_EQ(dos.locate("OTHER\\FILES.BBS").hostPath, tree.path("other/files.bbs"));
  EXPECT_EQ(dos.locate("OTHER\\FILES.BAK").kind, HostTarget::Kind::Missing);
  EXPECT_EQ(listings(), 4);  // the root, area twice, other once
}

// What this process creates is found at once, even where the directory's
// stamp does not show it.
TEST_F(KeptListingTest, AFileThisRunMadeIsFound) {
  TextFiles files(dos, counted, kDosFileServices);
  EXPECT_EQ(dos.locate("OTHER\\FILES.BAK").kind, HostTarget::Kind::Missing);
  files.openFile("OTHER\\FILES.BAK", 1, OpenMode::WriteDenyWrite);
  files.closeChannel(1);
  EXPECT_EQ(dos.locate("OTHER\\FILES.BAK").hostPath, tree.path("other/files.bak"));
  EXPECT_EQ(dos.findFirstFile("OTHER\\FILES.BAK"), "FILES.BAK");
}

class FindFirstFileTest : public ::testing::Test {
 protected:
  testing::TempTree tree;
  RealHostFileSystem host;
  std::string find(std::string_view spec, const std::string& cwd = "") {
    DosFileSystem dos(host, tree.drives(), cwd.empty() ? tree.root() : tree.path(cwd));
    return dos.findFirstFile(spec);
  }
};

TEST_F(FindFirstFileTest, FindsOrdinaryFilesCaseInsensitively) {
  tree.write("logs/bbs.log", "x");
  tree.write("Files/Util/FILES.BBS", "x");
  tree.makeDirectory("dir.log");
  tree.makeDirectory("logs/empty");
  EXPECT_EQ(find("C:\\LOGS\\BBS.LOG"), "BBS.LOG");
  EXPECT_EQ(find("logs/Bbs.Log"), "BBS.LOG");
  EXPECT_EQ(find("BBS.LOG", "logs"), "BBS.LOG");
  EXPECT_EQ(find("\\FILES\\UTIL\\FILES.BBS"), "FILES.BBS");
  EXPECT_EQ(find("C:\\LOGS\\"), "BBS.LOG");  // searched as *.*
  EXPECT_EQ(find("C:\\LOGS\\*.L?G"), "BBS.LOG");
  EXPECT_EQ(find("C:\\LOGS\\EMPTY\\"), "");
  EXPECT_EQ(find("DIR.LOG"), "");  // a directory never matches
  EXPECT_EQ(find("C:\\NOWHERE\\BBS.LOG"), "");
  EXPECT_EQ(find("C:\\LOGS\\BBS.LOG\\X"), "");
  EXPECT_EQ(find("..\\BBS.LOG"), "");  // above the drive's root
  EXPECT_EQ(find("C:\\LOGS\\."), "");  // a directory, not its files
  EXPECT_EQ(find("LOGS\\EMPTY\\.."), "");
}

TEST_F(FindFirstFileTest, PassesOverHiddenAndSystemFiles) {
  tree.write("hidden.log", "x");
  tree.write("system.log", "x");
  tree.write("readonly.log", "x");
  if (!tree.setDosAttributes("hidden.log", 0x02)) GTEST_SKIP() << "no user xattrs on /tmp";
  tree.setDosAttributes("system.log", 0x04);
  tree.setDosAttributes("readonly.log", 0x21);
  EXPECT_EQ(find("HIDDEN.LOG"), "");
  EXPECT_EQ(find("SYSTEM.LOG"), "");
  EXPECT_EQ(find("READONLY.LOG"), "READONLY.LOG");
}

TEST_F(FindFirstFileTest, ReachesNoHostNameThatIsNotShort) {
  tree.write("longfilename.txt", "x");
  EXPECT_EQ(find("LONGFILE.TXT"), "");
  EXPECT_EQ(find("*.*"), "");
}

TEST_F(FindFirstFileTest, LocatesFilesToOpenAndToCreate) {
  tree.write("files/FILES.BBS", "x");
  tree.write("files/files.bbs", "y");
  DosFileSystem dos(host, tree.drives(), tree.root());
  HostTarget target = dos.locate("C:\\FILES\\files.bbs");
  EXPECT_EQ(target.kind, HostTarget::Kind::Existing);
  EXPECT_EQ(target.hostPath, tree.path("files/FILES.BBS"));  // the exact-case name wins
  EXPECT_EQ(target.dosFullPath, "C:\\FILES\\FILES.BBS");
  target = dos.locate("C:\\FILES\\FILES.BAK");
  EXPECT_EQ(target.kind, HostTarget::Kind::Missing);
  EXPECT_EQ(target.hostPath, tree.path("files/files.bak"));
  target = dos.locate("C:\\NODIR\\FILES.BAK");
  EXPECT_EQ(target.kind, HostTarget::Kind::MissingDirectory);
  EXPECT_THROW(dos.locate(""), RunError);
}

}  // namespace
}  // namespace zephalon
