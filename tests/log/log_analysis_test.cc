// The log analysis phase run in-process on a temp tree, with the console
// captured as redirected output.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "run/download_table.h"
#include "log/log_analysis.h"
#include "support/dos_lines.h"
#include "support/log_lines.h"
#include "support/run_error_code.h"
#include "support/temp_tree.h"

namespace zephalon {
namespace {

using testing::binkDownloadLine;
using testing::codeOf;
using testing::crlfLines;
using testing::maxDownloadLine;
using testing::ServicesOnTree;
using testing::TempTree;


struct Row {
  std::string fullPath;
  std::string areaDir;
  std::string fileName;
  bool operator==(const Row& other) const {
    return fullPath == other.fullPath && areaDir == other.areaDir && fileName == other.fileName;
  }
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "[" << row.fullPath << "|" << row.areaDir << "|" << row.fileName << "]";
}

std::vector<Row> rowsOf(const DownloadTable& table) {
  std::vector<Row> rows;
  for (int32_t k = 1; k <= table.size(); ++k) {
    rows.push_back({std::string(table.fullPath(k)), std::string(table.areaDir(k)),
                    std::string(table.fileName(k))});
  }
  return rows;
}

class LogAnalysis : public ::testing::Test {
 protected:
  DownloadTable build() { return buildDownloadTable(on.services, "BBS.LOG"); }
  TempTree tree;
  ServicesOnTree on{tree};
};

TEST_F(LogAnalysis, CountsAtOnePlaceThenFillsRowsInLogOrder) {
  tree.write("BBS.LOG", crlfLines({
                            "= 12 Mar 10:11:12 MAX  Begin, v3.01",
                            binkDownloadLine("C:\\FILES\\UTIL\\FOO.ZIP"),
                            "",
                            "+ 12 Mar 10:11:13 BINK Received-Z/32 C:\\IN\\X.PKT",
                            maxDownloadLine(" c:\\bbs\\files\\foo.zip  "),
                            "  12 Mar 10:11:14 MAX  DL-Z C:\\NOT\\THIS.ZIP",
                            binkDownloadLine("C:\\FILES\\GAMES\\BAR.ZIP"),
                        }));
  const DownloadTable table = build();
  EXPECT_EQ(on.captured.text(), "Analyzing BBS.LOG.... 1  2  3 downloads found. \r\nSorting...");
  EXPECT_EQ(rowsOf(table), (std::vector<Row>{
                               {"C:\\FILES\\UTIL\\FOO.ZIP", "C:\\FILES\\UTIL\\", "FOO.ZIP"},
                               {"C:\\BBS\\FILES\\FOO.ZIP", "C:\\BBS\\FILES\\", "FOO.ZIP"},
                               {"C:\\FILES\\GAMES\\BAR.ZIP", "C:\\FILES\\GAMES\\", "BAR.ZIP"},
                           }));
  EXPECT_EQ(on.host.openDescriptors(), 0u);
}

TEST_F(LogAnalysis, ShowsNoCounterWithoutDownloads) {
  for (const std::string& bytes : {std::string(""), crlfLines({"= 12 Mar 10:11:12 MAX  Begin", "", " "}),
                                   std::string("\x1A") + crlfLines({maxDownloadLine("C:\\F\\A.ZIP")})}) {
    TempTree tree;
    ServicesOnTree on(tree);
    tree.write("BBS.LOG", bytes);
    const DownloadTable table = buildDownloadTable(on.services, "BBS.LOG");
    EXPECT_EQ(on.captured.text(), "Analyzing BBS.LOG....downloads found. \r\nSorting...");
    EXPECT_EQ(table.size(), 0);
  }
}

TEST_F(LogAnalysis, NormalisesEachPathAndSplitsIt) {
  const struct {
    std::string line;
    Row row;
  } cases[] = {
      {maxDownloadLine(" c:\\bbs\\files\\foo.zip  "), {"C:\\BBS\\FILES\\FOO.ZIP", "C:\\BBS\\FILES\\", "FOO.ZIP"}},
      {binkDownloadLine("foo.zip"), {"FOO.ZIP", "", "FOO.ZIP"}},
      {binkDownloadLine("c:foo.zip"), {"C:FOO.ZIP", "", "C:FOO.ZIP"}},
      {binkDownloadLine("c:/files/foo.zip"), {"C:/FILES/FOO.ZIP", "", "C:/FILES/FOO.ZIP"}},
      {maxDownloadLine("c:\\files\\"), {"C:\\FILES\\", "C:\\FILES\\", ""}},
      {maxDownloadLine("c:\\files\\ foo.zip "), {"C:\\FILES\\ FOO.ZIP", "C:\\FILES\\ ", " FOO.ZIP"}},
      {maxDownloadLine("\tc:\\files\\\tfoo.zip\t"), {"\tC:\\FILES\\\tFOO.ZIP\t", "\tC:\\FILES\\", "\tFOO.ZIP\t"}},
      {maxDownloadLine(" \tc:\\f\\a.zip\t "), {"\tC:\\F\\A.ZIP\t", "\tC:\\F\\", "A.ZIP\t"}},
      {maxDownloadLine("c:\\f\xe9\\\xe0\xff.zip"), {"C:\\F\xe9\\\xe0\xff.ZIP", "C:\\F\xe9\\", "\xe0\xff.ZIP"}},
      {maxDownloadLine("     "), {"", "", ""}},
      // Download lines that end before their path column.
      {"= 12 Mar 10:11:12 MAX  DL-", {"", "", ""}},
      {"= 12 Mar 10:11:12 MAX  DL-Z ", {"", "", ""}},
      {"+ 12 Mar 10:11:12 BINK Sent-", {"", "", ""}},
      {"+ 12 Mar 10:11:12 BINK Sent-Z/32 ", {"", "", ""}},
      {"+ 12 Mar 10:11:12 BINK Sent-H C:\\F\\A.ZIP", {"F\\A.ZIP", "F\\", "A.ZIP"}},
  };
  std::vector<std::string> lines;
  std::vector<Row> expected;
  for (const auto& c : cases) {
    lines.push_back(c.line);
    expected.push_back(c.row);
  }
  tree.write("BBS.LOG", crlfLines(lines));
  EXPECT_EQ(rowsOf(build()), expected);
}

TEST_F(LogAnalysis, FillsAtMostTheCountedRows) {
  tree.write("BBS.LOG", crlfLines({maxDownloadLine("C:\\A\\ONE.ZIP"), "junk", binkDownloadLine("C:\\B\\TWO.ZIP"),
                               maxDownloadLine("C:\\C\\THREE.ZIP")}));
  const Row one{"C:\\A\\ONE.ZIP", "C:\\A\\", "ONE.ZIP"};
  const Row two{"C:\\B\\TWO.ZIP", "C:\\B\\", "TWO.ZIP"};
  const Row three{"C:\\C\\THREE.ZIP", "C:\\C\\", "THREE.ZIP"};
  const Row empty{"", "", ""};

  // The log shrank since it was counted: the rows it no longer reaches stay empty.
  DownloadTable larger(5);
  fillDownloadTable(on.services, "BBS.LOG", larger);
  EXPECT_EQ(rowsOf(larger), (std::vector<Row>{one, two, three, empty, empty}));

  // It grew: the lines past the last row are passed over.
  DownloadTable smaller(2);
  fillDownloadTable(on.services, "BBS.LOG", smaller);
  EXPECT_EQ(rowsOf(smaller), (std::vector<Row>{one, two}));

  DownloadTable none(0);
  fillDownloadTable(on.services, "BBS.LOG", none);
  EXPECT_EQ(none.size(), 0);

  EXPECT_EQ(on.captured.text(), "Sorting...Sorting...Sorting...");
  EXPECT_EQ(on.host.openDescriptors(), 0u);
}

std::string downloadLog(int downloads) {
  std::string bytes;
  for (int i = 0; i < downloads; ++i) bytes += maxDownloadLine("C:\\F\\" + std::to_string(i) + ".ZIP") + "\r\n";
  return bytes;
}

TEST_F(LogAnalysis, HoldsUpTo16373Rows) {
  tree.write("BBS.LOG", downloadLog(16373));
  const DownloadTable table = build();
  EXPECT_EQ(table.size(), 16373);
  EXPECT_EQ(table.fullPath(16373), "C:\\F\\16372.ZIP");
  const std::string text = on.captured.text();
  const std::string tail = " 16372  16373 downloads found. \r\nSorting...";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(LogAnalysis, RefusesMoreRowsAfterShowingTheWholeCount) {
  for (const auto& [downloads, code] : {std::pair{16374, kOutOfStringSpace}, std::pair{16382, kOutOfStringSpace}, std::pair{16383, kSubscriptOutOfRange}}) {
    TempTree tree;
    ServicesOnTree on(tree);
    tree.write("BBS.LOG", downloadLog(downloads));
    EXPECT_EQ(codeOf([&] { buildDownloadTable(on.services, "BBS.LOG"); }), code) << downloads;
    const std::string text = on.captured.text();
    const std::string last = " " + std::to_string(downloads) + " ";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last) << downloads;
    EXPECT_EQ(on.host.openDescriptors(), 0u);
  }
}

TEST_F(LogAnalysis, OpensTheLogBeforePrintingAnything) {
  EXPECT_EQ(codeOf([&] { build(); }), kFileNotFound);
  EXPECT_EQ(on.captured.text(), "");
}

}  // namespace
}  // namespace zephalon
