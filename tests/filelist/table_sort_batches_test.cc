// The sort at a size where its dots go out in many batches: the same
// bytes as a dot printed at each comparison, and the same order.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "filelist/table_sort.h"
#include "support/tables.h"
#include "support/temp_tree.h"

namespace zephalon {
namespace {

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
