#include "filelist/table_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/captured_console.h"
#include "support/tables.h"

namespace zephalon {
namespace {

std::vector<std::string> pathsOf(const DownloadTable& table) {
  std::vector<std::string> paths;
  for (int32_t k = 1; k <= table.size(); ++k) paths.emplace_back(table.fullPath(k));
  return paths;
}

struct Sorted {
  std::vector<std::string> paths;
  std::string console;
  long dots;
};

Sorted sorted(const std::vector<std::string>& paths) {
  testing::CapturedConsole captured;
  DownloadTable table = testing::tableOf(paths);
  sortDownloadTable(captured.console(), table);
  const std::string text = captured.text();
  return Sorted{pathsOf(table), text, static_cast<long>(std::count(text.begin(), text.end(), '.'))};
}

TEST(SortDownloadTable, PrintsOneDotPerComparisonThenDone) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<std::string> expected;
    long dots;
  };
  const Case cases[] = {
      {{}, {}, 0},
      {{"C:\\A.ZIP"}, {"C:\\A.ZIP"}, 0},
      {{"B", "A"}, {"A", "B"}, 1},
      {{"A", "B"}, {"A", "B"}, 1},
      {{"C", "B", "A"}, {"A", "B", "C"}, 3},
      {{"A", "B", "C"}, {"A", "B", "C"}, 2},
      {{"B", "A", "A", "C"}, {"A", "A", "B", "C"}, 5},
      {{"A", "B", "C", "D", "E"}, {"A", "B", "C", "D", "E"}, 7},
      {{"C:\\F\\A.ZIP1", "C:\\F\\A.ZIP"}, {"C:\\F\\A.ZIP", "C:\\F\\A.ZIP1"}, 1},
      {{"C:\\F\\C.ZIP", "C:\\F\\B\\X.ZIP", "C:\\F\\A.ZIP"},
       {"C:\\F\\A.ZIP", "C:\\F\\B\\X.ZIP", "C:\\F\\C.ZIP"}, 3},
      {{"\xE4.ZIP", "Z.ZIP", "\x80"}, {"Z.ZIP", "\x80", "\xE4.ZIP"}, 3},
      {{"A\\B", "AB", "A"}, {"A", "AB", "A\\B"}, 3},
  };
  for (const Case& c : cases) {
    const Sorted result = sorted(c.paths);
    EXPECT_EQ(result.paths, c.expected);
    EXPECT_EQ(result.dots, c.dots) << ::testing::PrintToString(c.paths);
    EXPECT_EQ(result.console, std::string(static_cast<std::size_t>(c.dots), '.') + "done !\r\n");
  }
}

TEST(SortDownloadTable, MovesWholeRows) {
  testing::CapturedConsole captured;
  DownloadTable table = testing::tableOf({"C:\\Z\\B.ZIP", "D:\\A.ZIP", "A.ZIP", "C:\\FILES\\"});
  sortDownloadTable(captured.console(), table);
  const std::vector<std::vector<std::string>> expected = {
      {"A.ZIP", "", "A.ZIP"}, {"C:\\FILES\\", "C:\\FILES\\", ""},
      {"C:\\Z\\B.ZIP", "C:\\Z\\", "B.ZIP"}, {"D:\\A.ZIP", "D:\\", "A.ZIP"}};
  for (int32_t k = 1; k <= 4; ++k) {
    EXPECT_EQ(table.fullPath(k), expected[k - 1][0]);
    EXPECT_EQ(table.areaDir(k), expected[k - 1][1]);
    EXPECT_EQ(table.fileName(k), expected[k - 1][2]);
  }
}

TEST(SortDownloadTable, SortsAndCountsLikeThePlainAlgorithm) {
  std::mt19937 random(6);
  // Few letters, so texts often share long beginnings or are each other's
  // beginnings; NUL bytes among them.
  const std::string alphabet("AB\\.\x80\0", 6);
  for (int round = 0; round < 600; ++round) {
    std::vector<std::string> paths(random() % 40);
    const std::string common = round % 2 == 0 ? "" : "C:\\FILES\\";
    // Some share a long stem past the common beginning, as a numbered
    // tree's paths do, and are ranked eight bytes at a time, many times.
    std::string stem;
    for (int c = 0; c < 30; ++c) stem += alphabet[random() % alphabet.size()];
    for (std::string& path : paths) {
      path = common;
      if (round % 3 == 0 && random() % 4 != 0) path += stem.substr(0, random() % 31);
      const std::size_t length = random() % 14;
      for (std::size_t c = 0; c < length; ++c) path += alphabet[random() % alphabet.size()];
    }
    std::vector<std::string> expected = paths;
    std::sort(expected.begin(), expected.end());  // std::string orders bytes as unsigned
    const Sorted result = sorted(paths);
    ASSERT_EQ(result.paths, expected);
    ASSERT_EQ(result.dots, testing::plainSortComparisons(paths));
  }
}

// At a size where the dots go out in many batches: the same bytes as a dot
// printed at each comparison, and the same order.
TEST(SortInBatches, PrintsTheSameDotsAndOrderAsOneDotPerComparison) {
  std::mt19937 random(11);
  for (const std::size_t n : {std::size_t{3000}, std::size_t{16373}}) {
    // Repeats, paths that begin alike for more than eight bytes, and paths
    // that are the beginnings of others.
    std::vector<std::string> paths(n);
    for (std::string& path : paths) {
      path = random() % 4 == 0 ? "C:\\FILES\\ARCHIVES\\" : "C:\\FILES\\";
      path += std::to_string(random() % 40) + "\\";
      if (random() % 3 != 0) path += std::string(1 + random() % 3, static_cast<char>('A' + random() % 3));
    }
    testing::CapturedConsole batched;
    testing::CapturedConsole single;
    testing::OneByOneConsole plain(single.console());
    DownloadTable table = testing::tableOf(paths);
    DownloadTable reference = testing::tableOf(paths);
    batched.console().printText("Sorting...");
    plain.printText("Sorting...");
    sortDownloadTable(batched.console(), table);
    sortDownloadTable(plain, reference);
    const std::string text = batched.text();
    ASSERT_EQ(text, single.text()) << n;
    EXPECT_EQ(std::count(text.begin(), text.end(), '.'), 3 + testing::plainSortComparisons(paths)) << n;
    std::vector<std::string> expected = paths;
    std::sort(expected.begin(), expected.end());
    for (int32_t k = 1; k <= table.size(); ++k) {
      ASSERT_EQ(table.fullPath(k), expected[static_cast<std::size_t>(k - 1)]) << k;
      ASSERT_EQ(std::string(table.areaDir(k)) + std::string(table.fileName(k)), table.fullPath(k)) << k;
    }
  }
}

}  // namespace
}  // namespace zephalon
