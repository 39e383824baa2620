#include "filelist/file_list_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/run_error.h"
#include "filelist/area_list.h"
#include "dos/diagnostics.h"
#include "support/dos_lines.h"
#include "support/tables.h"
#include "support/temp_tree.h"

namespace zephalon {
namespace {

using testing::CapturedConsole;
using testing::crlfLines;
using testing::ServicesOnTree;
using testing::TempTree;

std::string dots(std::size_t count) { return std::string(count, '.'); }

TEST(RewriteEntry, WritesTheCountedLayoutAndReportsTheDownload) {
  struct Case {
    std::string path;
    std::string line;
    std::string rebuilt;
  };
  const Case cases[] = {
      {"C:\\FILES\\UTIL\\FOO.ZIP", "FOO.ZIP    A fine archiver", "FOO.ZIP      [   1] A fine archiver"},
      {"C:\\FILES\\UTIL\\FOO.ZIP", "FOO.ZIP      [   1] A fine archiver", "FOO.ZIP      [   2] A fine archiver"},
      {"C:\\FILES\\UTIL\\FOO.ZIP", "FOO.ZIP", "FOO.ZIP      [   1] "},
      {"C:\\FILES\\UTIL\\FOO.ZIP", "FOO.ZIP      ", "FOO.ZIP      [   1] "},
      {"C:\\FILES\\UTIL\\FOO.ZIP", "FOO.ZIPdesc", "FOO.ZIP      [   1] desc"},
      {"C:\\FILES\\UTIL\\FOO.ZIP", "FOO.ZIP\tdesc  ", "FOO.ZIP      [   1] \tdesc"},
      {"C:\\FILES\\UTIL\\FOO.ZIP", "FOO.ZIP [OS/2] Utility", "FOO.ZIP      [   1] Utility"},
      {"C:\\FILES\\UTIL\\FOO.ZIP", "FOO.ZIP   [  41]   two  blanks  ", "FOO.ZIP      [  42] two  blanks"},
      {"C:\\FILES\\UTIL\\FOO", "FOO.ZIP  desc", "FOO          [   1] .ZIP  desc"},
      {"C:\\FILES\\FILENAME.EXT", "FILENAME.EXT desc", "FILENAME.EXT [   1] desc"},
      {"C:\\FILES\\ABCDEFGHI.ZIP", "ABCDEFGHI.ZIPdesc", "ABCDEFGHI.ZIP[   1] desc"},
      // A long name is written whole, directly followed by the field.
      {"C:\\FILES\\LONGFILENAME.ZIP", "LONGFILENAME.ZIP  desc", "LONGFILENAME.ZIP[   1] desc"},
      {"C:\\FILES\\LONGFILENAME.ZIP", "LONGFILENAME.ZIP[   1] desc", "LONGFILENAME.ZIP[   2] desc"},
      // A name that begins with a blank keeps every byte of the description.
      {"C:\\FILES\\ FOO.ZIP", " FOO.ZIPdesc", " FOO.ZIP     [   1] desc"},
      {"C:\\FILES\\ FOO.ZIP", " FOO.ZIP [   3] d", " FOO.ZIP     [   4] d"},
      {"C:\\FILES\\\xC4\xC5.ZIP", "\xC4\xC5.ZIP \xE0\xE1", "\xC4\xC5.ZIP       [   1] \xE0\xE1"},
  };
  for (const Case& c : cases) {
    CapturedConsole captured;
    DownloadTable table = testing::tableOf({"C:\\OTHER.ZIP", c.path});
    const std::string rebuilt = rewriteEntry(captured.console(), c.line, table, 2);
    EXPECT_EQ(rebuilt, c.rebuilt) << c.line;
    const std::string name(table.fileName(2));
    EXPECT_EQ(name.size(), std::max<std::size_t>(13, name.size())) << c.line;
    const std::string count = c.rebuilt.substr(c.rebuilt.find('[') + 1, 4);
    EXPECT_EQ(captured.text(), reportLine(c.path, count.substr(count.find_first_not_of(' '))) + "\r\n");
    EXPECT_EQ(table.fileName(1), "OTHER.ZIP");
  }
}

TEST(RewriteEntry, BlanksAWholeLineForAPaddedNameWithNothingAfterIt) {
  CapturedConsole captured;
  DownloadTable table = testing::tableOf({"C:\\FOO.ZIP"});
  table.padFileName(1);
  EXPECT_EQ(rewriteEntry(captured.console(), "FOO.ZIP      ", table, 1), "FOO.ZIP      [   1] ");
}

TEST(ReportLine, FillsWithDotsToColumnForty) {
  EXPECT_EQ(reportLine("C:\\FILES\\UTIL\\FOO.ZIP", "1"), "C:\\FILES\\UTIL\\FOO.ZIP" + dots(19) + "1");
  const std::string forty = "C:\\" + std::string(33, 'D') + "\\A.Z";
  ASSERT_EQ(forty.size(), 40u);
  EXPECT_EQ(reportLine(forty, "12"), forty + "12");
  EXPECT_EQ(reportLine(forty + "IP", "-4"), forty + "IP-4");
  EXPECT_EQ(reportLine("", "1"), dots(40) + "1");
}

class FileListUpdate : public ::testing::Test {
 protected:
  // Runs the whole update; returns the console text.
  std::string update(DownloadTable& table, const AreaList& areas) {
    ServicesOnTree on(tree);
    updateFileLists(on.services, table, areas);
    EXPECT_EQ(on.host.openDescriptors(), 0u);
    return on.captured.text();
  }
  TempTree tree;
};

TEST_F(FileListUpdate, CountsEachDownloadOfAName) {
  tree.write("FILES/UTIL/FILES.BBS", crlfLines({"FOO.ZIP    A fine archiver", "BAR.ZIP    other"}));
  DownloadTable table = testing::tableOf({"C:\\FILES\\UTIL\\FOO.ZIP", "C:\\FILES\\UTIL\\FOO.ZIP"});
  const std::string console = update(table, {"C:\\FILES\\UTIL\\"});
  EXPECT_EQ(console, "C:\\FILES\\UTIL\\FOO.ZIP" + dots(19) + "1\r\n" + "C:\\FILES\\UTIL\\FOO.ZIP" + dots(19) + "2\r\n");
  EXPECT_EQ(tree.read("FILES/UTIL/FILES.BBS"), crlfLines({"FOO.ZIP      [   2] A fine archiver", "BAR.ZIP    other"}));
  EXPECT_EQ(tree.read("FILES/UTIL/files.bak"), crlfLines({"FOO.ZIP    A fine archiver", "BAR.ZIP    other"}));
}

TEST_F(FileListUpdate, CountsOnlyTheFirstOfTwoLinesOfOneName) {
  tree.write("F/FILES.BBS", crlfLines({"FOO.ZIP  desc", "FOO.ZIP  again", "foo.zip  lower"}));
  DownloadTable table = testing::tableOf({"C:\\F\\FOO.ZIP"});
  update(table, {"C:\\F\\"});
  EXPECT_EQ(tree.read("F/FILES.BBS"), crlfLines({"FOO.ZIP      [   1] desc", "FOO.ZIP  again", "foo.zip  lower"}));

  // Once both lines are in the counted layout, both are counted.
  tree.write("F/FILES.BBS", crlfLines({"FOO.ZIP      [   1] desc", "FOO.ZIP      [   5] again"}));
  DownloadTable again = testing::tableOf({"C:\\F\\FOO.ZIP"});
  EXPECT_EQ(update(again, {"C:\\F\\"}), "C:\\F\\FOO.ZIP" + dots(28) + "2\r\n" + "C:\\F\\FOO.ZIP" + dots(28) + "6\r\n");
  EXPECT_EQ(tree.read("F/FILES.BBS"), crlfLines({"FOO.ZIP      [   2] desc", "FOO.ZIP      [   6] again"}));
}

TEST_F(FileListUpdate, AShorterNameTakesTheLineFromALongerOne) {
  tree.write("F/FILES.BBS", crlfLines({"FOO.ZIP  desc"}));
  DownloadTable table = testing::tableOf({"C:\\F\\FOO", "C:\\F\\FOO.ZIP"});
  EXPECT_EQ(update(table, {"C:\\F\\"}), "C:\\F\\FOO" + dots(32) + "1\r\n");
  EXPECT_EQ(tree.read("F/FILES.BBS"), crlfLines({"FOO          [   1] .ZIP  desc"}));
}

TEST_F(FileListUpdate, ANameInTwoAreas) {
  tree.write("A/FILES.BBS", crlfLines({"FOO.ZIP  in a"}));
  tree.write("B/FILES.BBS", crlfLines({"FOO.ZIP  in b"}));
  DownloadTable table = testing::tableOf({"C:\\A\\FOO.ZIP", "C:\\B\\FOO.ZIP"});
  // The first list counts both downloads; the second, not yet counted, none.
  EXPECT_EQ(update(table, {"C:\\A\\", "C:\\B\\"}),
            "C:\\A\\FOO.ZIP" + dots(28) + "1\r\n" + "C:\\B\\FOO.ZIP" + dots(28) + "2\r\n");
  EXPECT_EQ(tree.read("A/FILES.BBS"), crlfLines({"FOO.ZIP      [   2] in a"}));
  EXPECT_EQ(tree.read("B/FILES.BBS"), crlfLines({"FOO.ZIP  in b"}));

  tree.write("B/FILES.BBS", crlfLines({"FOO.ZIP      [   7] in b"}));
  DownloadTable next = testing::tableOf({"C:\\B\\FOO.ZIP"});
  update(next, {"C:\\A\\", "C:\\B\\"});
  EXPECT_EQ(tree.read("A/FILES.BBS"), crlfLines({"FOO.ZIP      [   3] in a"}));
  EXPECT_EQ(tree.read("B/FILES.BBS"), crlfLines({"FOO.ZIP      [   8] in b"}));
}

TEST_F(FileListUpdate, AListMetAgainIsRewrittenOnlyOnce) {
  // The subdirectory's rows sort between the directory's own, so the list
  // of C:\F\ stands twice in the area list; spelled without its drive, a
  // third time.
  tree.write("F/FILES.BBS", crlfLines({"A.ZIP a", "C.ZIP c"}));
  tree.write("F/B/FILES.BBS", crlfLines({"X.ZIP x"}));
  DownloadTable table = testing::tableOf({"C:\\F\\A.ZIP", "C:\\F\\B\\X.ZIP", "C:\\F\\C.ZIP"});
  const std::string console = update(table, {"C:\\F\\", "C:\\F\\B\\", "C:\\F\\", "\\F\\"});
  EXPECT_EQ(console, "C:\\F\\A.ZIP" + dots(30) + "1\r\n" + "C:\\F\\C.ZIP" + dots(30) + "1\r\n" +
                         "C:\\F\\B\\X.ZIP" + dots(28) + "1\r\n");
  EXPECT_EQ(tree.read("F/FILES.BBS"), crlfLines({"A.ZIP        [   1] a", "C.ZIP        [   1] c"}));
  EXPECT_EQ(tree.read("F/files.bak"), crlfLines({"A.ZIP a", "C.ZIP c"}));
  EXPECT_EQ(tree.read("F/B/FILES.BBS"), crlfLines({"X.ZIP        [   1] x"}));
}

TEST_F(FileListUpdate, CopiesTheListAsReadAndWritesCrLfLineEnds) {
  struct Case {
    std::string list;
    std::string bak;
    std::string bbs;
  };
  const Case cases[] = {
      {"", "", ""},
      {"A.ZIP x\r\n\x1A" "B.ZIP junk\r\n", "A.ZIP x\r\n", "A.ZIP        [   1] x\r\n"},
      {"\x1A" "A.ZIP x\r\n", "", ""},
      {"B.ZIP b\r\nA.ZIP x", "B.ZIP b\r\nA.ZIP x\r\n", "B.ZIP b\r\nA.ZIP        [   1] x\r\n"},
      {"B.ZIP b\rA.ZIP\r\n\r\n", "B.ZIP b\r\nA.ZIP\r\n\r\n", "B.ZIP b\r\nA.ZIP        [   1] \r\n\r\n"},
  };
  for (const Case& c : cases) {
    tree.write("F/FILES.BBS", c.list);
    DownloadTable table = testing::tableOf({"C:\\F\\A.ZIP"});
    update(table, {"C:\\F\\"});
    EXPECT_EQ(tree.read("F/files.bak"), c.bak) << ::testing::PrintToString(c.list);
    EXPECT_EQ(tree.read("F/FILES.BBS"), c.bbs) << ::testing::PrintToString(c.list);
  }
}

TEST_F(FileListUpdate, ReportsAMissingListAndGoesOn) {
  tree.write("B/FILES.BBS", crlfLines({"B.ZIP b"}));
  tree.makeDirectory("A");
  tree.write("H/FILES.BBS", crlfLines({"H.ZIP h"}));
  const bool hidden = tree.setDosAttributes("H/FILES.BBS", 0x02);
  DownloadTable table = testing::tableOf({"C:\\A\\A.ZIP", "C:\\B\\B.ZIP", "C:\\H\\H.ZIP", "C:\\NONE\\N.ZIP"});
  const std::string console = update(table, {"C:\\A\\", "C:\\B\\", "C:\\H\\", "C:\\NONE\\"});
  std::string expected = "File C:\\A\\FILES.BBS not found !\r\nC:\\B\\B.ZIP" + dots(30) + "1\r\n";
  if (hidden) expected += "File C:\\H\\FILES.BBS not found !\r\n";
  else expected += "C:\\H\\H.ZIP" + dots(30) + "1\r\n";
  expected += "File C:\\NONE\\FILES.BBS not found !\r\n";
  EXPECT_EQ(console, expected);
  EXPECT_FALSE(tree.exists("A/files.bak"));
  EXPECT_FALSE(tree.exists("A/FILES.BBS"));
  if (hidden) {
    EXPECT_FALSE(tree.exists("H/files.bak"));
    EXPECT_EQ(tree.read("H/FILES.BBS"), crlfLines({"H.ZIP h"}));
  }
}

TEST_F(FileListUpdate, RowsWithoutANameMatchNothing) {
  const std::string list = crlfLines({"", "             continued", " indented", "A.ZIP x", "             "});
  tree.write("F/FILES.BBS", list);
  // An empty row, a path ending in a backslash, and a real download.
  DownloadTable table(3);
  table.storeFullPath(2, "C:\\F\\");
  table.storeFullPath(3, "C:\\F\\A.ZIP");
  EXPECT_EQ(update(table, {"", "C:\\F\\"}), "File FILES.BBS not found !\r\nC:\\F\\A.ZIP" + dots(30) + "1\r\n");
  EXPECT_EQ(tree.read("F/FILES.BBS"),
            crlfLines({"", "             continued", " indented", "A.ZIP        [   1] x", "             "}));
  EXPECT_EQ(table.fileName(1), "");
  EXPECT_EQ(table.fileName(2), "");
}

TEST_F(FileListUpdate, AnEmptyDirectoryNamesTheCurrentOne) {
  tree.write("WORK/FILES.BBS", crlfLines({"FOO.ZIP x"}));
  ServicesOnTree on(tree, {}, tree.path("WORK"));
  DownloadTable table = testing::tableOf({"FOO.ZIP"});
  updateFileLists(on.services, table, {""});
  EXPECT_EQ(on.captured.text(), "FOO.ZIP" + dots(33) + "1\r\n");
  EXPECT_EQ(tree.read("WORK/FILES.BBS"), crlfLines({"FOO.ZIP      [   1] x"}));
  EXPECT_EQ(tree.read("WORK/files.bak"), crlfLines({"FOO.ZIP x"}));
}

// Run as root from cron, the backup must stay the BBS account's, or that
// account's own runs could not replace it later; and its owner may always
// write it, or a read-only list, once made writable, would leave a backup
// that stops every later run.
TEST_F(FileListUpdate, TheBackupTakesTheListsOwnerAndModeWithOwnerWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  for (const auto& [list, backup] : {std::pair<mode_t, mode_t>{0640, 0640}, {0444, 0644}, {0400, 0600}}) {
    tree.write("F/FILES.BBS", crlfLines({"A.ZIP a"}));
    ASSERT_EQ(chown(tree.path("F/FILES.BBS").c_str(), 4321, 8765), 0);
    ASSERT_EQ(chmod(tree.path("F/FILES.BBS").c_str(), list), 0);
    DownloadTable table = testing::tableOf({"C:\\F\\A.ZIP"});
    ServicesOnTree on(tree);
    updateFileLists(on.services, table, {"C:\\F\\"});
    struct stat made {};
    ASSERT_EQ(stat(tree.path("F/files.bak").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, 4321u);
    EXPECT_EQ(made.st_gid, 8765u);
    EXPECT_EQ(made.st_mode & 07777, backup) << std::oct << list;
  }
}

// Downloads that no entry of an existing list matched are told once the
// lists are done, with the first names and a list that holds one in lower
// case; those whose list is missing are not among them. A run whose lists
// are all missing says that instead, with where it looked.
TEST_F(FileListUpdate, TellsTheDownloadsNoEntryMatched) {
  tree.write("A/FILES.BBS", crlfLines({"FOO.ZIP  a", "wolf3d14.zip  in lower case", "x1.zip"}));
  tree.write("B/FILES.BBS", crlfLines({"BAR.ZIP  b", "A2.ZIP  counted here for area A"}));
  struct Case {
    std::vector<std::string> downloads;
    std::vector<std::string> told;
  };
  const Case cases[] = {
      {{"C:\\A\\FOO.ZIP", "C:\\B\\BAR.ZIP"}, {}},
      {{"C:\\A\\FOO.ZIP", "C:\\A\\GONE.ZIP", "C:\\A\\GONE.ZIP", "C:\\C\\NOLIST.ZIP"},
       {"2 downloads matched no list entry and were not counted: GONE.ZIP"}},
      // Matched by name in the list of another area: counted there.
      {{"C:\\A\\A2.ZIP", "C:\\B\\BAR.ZIP"}, {}},
      {{"C:\\A\\GONE.ZIP", "C:\\A\\WOLF3D14.ZIP"},
       {"2 downloads matched no list entry and were not counted: GONE.ZIP and WOLF3D14.ZIP; C:\\A\\FILES.BBS holds "
        "wolf3d14.zip in lower case, which is never counted: write it as WOLF3D14.ZIP"}},
      {{"C:\\A\\N1", "C:\\A\\N2", "C:\\A\\N3", "C:\\A\\N4", "C:\\A\\N5", "C:\\A\\N6", "C:\\A\\WOLF3D14.ZIP",
        "C:\\A\\X1.ZIP"},
       {"8 downloads matched no list entry and were not counted: N1, N2, N3, N4, N5 and 3 more names; "
        "C:\\A\\FILES.BBS holds wolf3d14.zip in lower case, which is never counted: write it as WOLF3D14.ZIP "
        "(1 more name is in lower case in their lists)"}},
      {{"C:\\C\\ONE.ZIP", "C:\\D\\TWO.ZIP"},
       {"no list of the downloads' 2 areas was found (the first looked for: C:\\C\\FILES.BBS at " + tree.path("C") +
        "/FILES.BBS), so nothing was counted: check that ZEPHALON_DRIVES maps the drives the log names (it is " +
        tree.driveMapText() + ")"}},
  };
  for (const Case& c : cases) {
    DownloadTable table = testing::tableOf(c.downloads);
    ServicesOnTree on(tree);
    EXPECT_EQ(updateFileLists(on.services, table, buildAreaList(table)), c.told) << c.downloads[1];
  }
}

// A dry run reads each list and prints its report lines as a rewrite
// would, and writes nothing: no backup, every list as it was.
TEST_F(FileListUpdate, ADryRunPrintsTheReportAndWritesNothing) {
  tree.write("A/FILES.BBS", crlfLines({"FOO.ZIP      [   4] a", "foo.zip"}));
  tree.makeDirectory("B");
  const std::string before = tree.read("A/FILES.BBS");
  DownloadTable table = testing::tableOf({"C:\\A\\FOO.ZIP", "C:\\A\\FOO.ZIP", "C:\\A\\X.ZIP", "C:\\B\\Y.ZIP"});
  ServicesOnTree on(tree);
  EXPECT_EQ(updateFileLists(on.services, table, buildAreaList(table), ListWriting::Nowhere),
            std::vector<std::string>{"1 download matched no list entry and was not counted: X.ZIP"});
  EXPECT_EQ(on.captured.text(), crlfLines({"C:\\A\\FOO.ZIP" + dots(28) + "5", "C:\\A\\FOO.ZIP" + dots(28) + "6",
                                           "File C:\\B\\FILES.BBS not found !"}));
  EXPECT_EQ(tree.listing(""), (std::vector<std::string>{"A/", "A/FILES.BBS", "B/"}));
  EXPECT_EQ(tree.read("A/FILES.BBS"), before);
  EXPECT_EQ(on.host.openDescriptors(), 0u);
}

// A directory text that DOS cannot hold, or on a drive that is not
// mapped, comes from one bad log line: the area is reported like one
// without a list, with the reason on stderr, and the others are counted.
TEST_F(FileListUpdate, AnAreaDosCannotNameIsReportedAndPassedOver) {
  tree.write("F/FILES.BBS", crlfLines({"A.ZIP a", "C.ZIP c"}));
  DownloadTable table = testing::tableOf({"C:\\F\\A.ZIP", "Q:\\B.ZIP", "C:\\F\\C.ZIP", "C:\\A;B\\D.ZIP"});
  ServicesOnTree on(tree);
  takeLinesToTell();
  updateFileLists(on.services, table, {"C:\\F\\", "Q:\\", "C:\\A;B\\", "C:\\F\\"});
  const std::vector<std::string> diagnostics = takeLinesToTell();
  const std::string dots(30, '.');
  EXPECT_EQ(on.captured.text(), crlfLines({"C:\\F\\A.ZIP" + dots + "1", "C:\\F\\C.ZIP" + dots + "1",
                                           "File Q:\\FILES.BBS not found !", "File C:\\A;B\\FILES.BBS not found !"}));
  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_NE(diagnostics[0].find("Q:\\"), std::string::npos);
  EXPECT_NE(diagnostics[0].find("not mapped"), std::string::npos) << diagnostics[0];
  EXPECT_NE(diagnostics[1].find("C:\\A;B\\"), std::string::npos);
  EXPECT_EQ(on.host.openDescriptors(), 0u);
  EXPECT_EQ(tree.read("F/FILES.BBS"), crlfLines({"A.ZIP        [   1] a", "C.ZIP        [   1] c"}));
}

}  // namespace
}  // namespace zephalon
