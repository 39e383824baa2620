// The indexed matching against the plain rule it stands for: every line is
// compared with every row, in table order, each row with the line as the
// rows before it rebuilt it.

#include "filelist/file_name_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "filelist/file_list_update.h"
#include "support/dos_lines.h"
#include "support/tables.h"
#include "support/temp_tree.h"

namespace zephalon {
namespace {

using testing::CapturedConsole;

// The plain rule, kept as the reference for the index.
std::string plainRewriteLine(Console& console, std::string_view line, DownloadTable& table) {
  std::string current(line);
  for (int32_t row = 1; row <= table.size(); ++row) {
    const std::string_view name = table.fileName(row);
    if (!name.empty() && startsWith(current, name)) current = rewriteEntry(console, current, table, row);
  }
  return current;
}

// Names that share their first bytes at many lengths, names around the
// 8-byte words a line is hashed in, and names long enough to be looked up
// one length at a time.
const std::vector<std::string> kNames = {
    "FOO", "FOO.ZIP", "FOO.ZIPX", "A", "AB", "A.B", " FOO", " ", "\tT", "FILENAME.EXT", "ABCDEFGHI.ZIP",
    "LONGFILENAME.ZIP", "FOO.ZIP  ", "\xE4\xE5.TXT", "", "F0000001.ZIP", "F0000002.ZIP", "F0000001", "F000", "F00",
    "ABCDEFGH", "ABCDEFGHIJKLMNOP", "A_LONG_NAME_FROM_THE_LOG_31.ZIP", "A_LONG_NAME_FROM_THE_LOG_31.ZIPX",
    "A_LONG_NAME_FROM_THE_LOG_31.ZIP    "};
const std::vector<std::string> kTails = {
    "", " desc", "desc", "   [  12] x", "[OS/2] y", "\tz", "      ", "[   3]", " [9999] top", "[", "]x",
    "        [   1] ", ".ZIP  more", "ZIP"};

std::string pick(std::mt19937& random, const std::vector<std::string>& from) {
  return from[random() % from.size()];
}

std::string padded(std::string name) {
  if (name.size() < 13) name.append(13 - name.size(), ' ');
  return name;
}

struct Generated {
  std::vector<std::string> paths;
  std::vector<std::vector<std::string>> lists;
};

Generated generate(std::mt19937& random) {
  Generated g;
  const std::size_t rows = random() % 25;
  for (std::size_t k = 0; k < rows; ++k) {
    switch (random() % 8) {
      case 0: g.paths.push_back(""); break;
      case 1: g.paths.push_back("C:\\D\\"); break;
      case 2: g.paths.push_back(pick(random, kNames)); break;
      default: g.paths.push_back("C:\\D" + std::to_string(random() % 3) + "\\" + pick(random, kNames));
    }
  }
  const std::size_t lists = 1 + random() % 3;
  for (std::size_t l = 0; l < lists; ++l) {
    std::vector<std::string> list(random() % 12);
    for (std::string& line : list) {
      switch (random() % 6) {
        case 0: line = pick(random, kTails); break;
        case 1: line = padded(pick(random, kNames)) + "[   " + std::to_string(random() % 10) + "] d"; break;
        case 2: line = "             continued"; break;
        default: line = pick(random, kNames) + pick(random, kTails);
      }
    }
    g.lists.push_back(list);
  }
  return g;
}

// Rewrites every list through the index and by the plain rule, each on a
// table of its own; the lines, the reports and the names must stay alike.
// Gives the number of report lines.
std::size_t expectLikeThePlainRule(const Generated& g, const std::string& label) {
  DownloadTable plainTable = testing::tableOf(g.paths);
  DownloadTable indexedTable = testing::tableOf(g.paths);
  FileNameIndex index(indexedTable);
  CapturedConsole plainConsole;
  CapturedConsole indexedConsole;
  for (const auto& list : g.lists) {
    for (const std::string& line : list) {
      const std::string plain = plainRewriteLine(plainConsole.console(), line, plainTable);
      const std::string indexed = rewriteLine(indexedConsole.console(), line, indexedTable, index);
      EXPECT_EQ(indexed, plain) << label << " line " << ::testing::PrintToString(line);
      if (indexed != plain) return 0;
    }
  }
  const std::string console = indexedConsole.text();
  EXPECT_EQ(console, plainConsole.text()) << label;
  for (int32_t k = 1; k <= plainTable.size(); ++k) EXPECT_EQ(indexedTable.fileName(k), plainTable.fileName(k)) << label;
  return static_cast<std::size_t>(std::count(console.begin(), console.end(), '\n'));
}

TEST(FileNameIndex, MatchesExactlyLikeThePlainRule) {
  std::mt19937 random(2024);
  std::size_t reports = 0;
  for (int round = 0; round < 5000 && !HasFailure(); ++round) {
    reports += expectLikeThePlainRule(generate(random), "round " + std::to_string(round));
  }
  EXPECT_GT(reports, 10000u);  // the generated cases really do count lines
}

// Thousands of names, half of them sharing their first bytes as numbered
// file names do, half with first bytes of their own: the index grows
// several times while it is built and while rows are padded, and a line
// must still meet exactly its own name's rows.
TEST(FileNameIndex, MatchesLikeThePlainRuleAmongThousandsOfNames) {
  auto nameOf = [](int number) {
    char name[16];
    std::snprintf(name, sizeof name, number % 2 ? "F%07d.ZIP" : "%04dX.ZIP", number);
    return std::string(name);
  };
  std::mt19937 random(19);
  Generated g;
  for (int k = 0; k < 3000; ++k) {
    g.paths.push_back("C:\\A" + std::to_string(k % 7) + "\\" + nameOf(static_cast<int>(random() % 2500)));
  }
  for (int l = 0; l < 2; ++l) {
    std::vector<std::string> list;
    for (int k = 0; k < 2500; k += 1 + static_cast<int>(random() % 3)) {
      const std::string name = nameOf(k);
      list.push_back(random() % 2 ? padded(name) + "[   1] d" : name + " A fine archiver");
      if (random() % 4 == 0) list.push_back(name.substr(0, name.size() - 4) + " no extension");
    }
    g.lists.push_back(list);
  }
  EXPECT_GT(expectLikeThePlainRule(g, "numbered names"), 2000u);
}

TEST(FileNameIndex, GivesTheSameListsAndReportsThroughTheFiles) {
  std::mt19937 random(77);
  for (int round = 0; round < 150; ++round) {
    const Generated g = generate(random);
    testing::TempTree tree;
    AreaList areas;
    for (std::size_t l = 0; l < g.lists.size(); ++l) {
      tree.write("D" + std::to_string(l) + "/FILES.BBS", testing::crlfLines(g.lists[l]));
      areas.push_back("C:\\D" + std::to_string(l) + "\\");
    }
    testing::ServicesOnTree on(tree);
    DownloadTable table = testing::tableOf(g.paths);
    updateFileLists(on.services, table, areas);

    DownloadTable plainTable = testing::tableOf(g.paths);
    CapturedConsole plainConsole;
    for (std::size_t l = 0; l < g.lists.size(); ++l) {
      std::string expected;
      for (const std::string& line : g.lists[l]) {
        expected += plainRewriteLine(plainConsole.console(), line, plainTable) + "\r\n";
      }
      ASSERT_EQ(tree.read("D" + std::to_string(l) + "/FILES.BBS"), expected) << "round " << round;
    }
    ASSERT_EQ(on.captured.text(), plainConsole.text()) << "round " << round;
  }
}

TEST(FileNameIndex, FollowsANameAsItIsPadded) {
  DownloadTable table = testing::tableOf({"C:\\FOO.ZIP", "C:\\FOO", "C:\\FOO.ZIP"});
  FileNameIndex index(table);
  EXPECT_EQ(index.nextMatch("FOO.ZIP x", 0), 1);
  EXPECT_EQ(index.nextMatch("FOO.ZIP x", 1), 2);
  EXPECT_EQ(index.nextMatch("FOO.ZIP x", 2), 3);
  EXPECT_EQ(index.nextMatch("FOO.ZIP x", 3), 0);
  EXPECT_EQ(index.nextMatch("FO", 0), 0);
  EXPECT_EQ(index.nextMatch("", 0), 0);
  table.padFileName(1);
  index.renamed(1, "FOO.ZIP", table.fileName(1));
  EXPECT_EQ(index.nextMatch("FOO.ZIP x", 0), 2);
  EXPECT_EQ(index.nextMatch("FOO.ZIP      [   1] x", 0), 1);
  EXPECT_EQ(index.nextMatch("FOO.ZIP      [   1] x", 1), 2);
}

}  // namespace
}  // namespace zephalon
