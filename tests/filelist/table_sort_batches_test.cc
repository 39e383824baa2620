// The sort at a size where its dots go out in many batches: the same
// bytes as a dot printed at each comparison, and the same order.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "filelist/table_sort.h"
#include "services/console.h"
#include "support/temp_tree.h"

namespace zephalon {
namespace {

// Passes everything on but keeps Console's own reprintAt, the plain loop.
class OneByOne : public Console {
 public:
  explicit OneByOne(Console& inner) : inner_(inner) {}
  void setTextColor(int foreground) override { inner_.setTextColor(foreground); }
  void printText(std::string_view text) override { inner_.printText(text); }
  void printLine(std::string_view text) override { inner_.printLine(text); }
  int cursorRow() const override { return inner_.cursorRow(); }
  int cursorColumn() const override { return inner_.cursorColumn(); }
  void moveCursor(int row, int column) override { inner_.moveCursor(row, column); }
  void finish() override { inner_.finish(); }

 private:
  Console& inner_;
};

DownloadTable tableOf(const std::vector<std::string>& paths) {
  DownloadTable table(static_cast<int32_t>(paths.size()));
  for (std::size_t k = 0; k < paths.size(); ++k) table.storeFullPath(static_cast<int32_t>(k + 1), paths[k]);
  return table;
}

long comparisonsOf(std::vector<std::string> paths) {
  const int n = static_cast<int>(paths.size());
  long comparisons = 0;
  for (int gap = n / 2; gap > 0; gap /= 2) {
    for (int i = gap; i <= n - 1; ++i) {
      for (int j = i - gap + 1; j >= 1; j -= gap) {
        ++comparisons;
        if (paths[j - 1] <= paths[j + gap - 1]) break;
        std::swap(paths[j - 1], paths[j + gap - 1]);
      }
    }
  }
  return comparisons;
}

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
    OneByOne plain(single.console());
    DownloadTable table = tableOf(paths);
    DownloadTable reference = tableOf(paths);
    batched.console().printText("Sorting...");
    plain.printText("Sorting...");
    sortDownloadTable(batched.console(), table);
    sortDownloadTable(plain, reference);
    const std::string text = batched.text();
    ASSERT_EQ(text, single.text()) << n;
    EXPECT_EQ(std::count(text.begin(), text.end(), '.'), 3 + comparisonsOf(paths)) << n;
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
