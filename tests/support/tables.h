#ifndef ZEPHALON_TESTS_SUPPORT_TABLES_H_
#define ZEPHALON_TESTS_SUPPORT_TABLES_H_

// Download tables built inline, the plain count of the sort's comparisons,
// and a console that prints reprints one by one.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "run/download_table.h"

namespace zephalon::testing {

/// A table whose row k holds paths[k-1] (an empty path leaves the row empty).
inline DownloadTable tableOf(const std::vector<std::string>& paths) {
  DownloadTable table(static_cast<int32_t>(paths.size()));
  for (std::size_t k = 0; k < paths.size(); ++k) {
    if (!paths[k].empty()) table.storeFullPath(static_cast<int32_t>(k + 1), paths[k]);
  }
  return table;
}

/// The comparisons the diminishing-gap insertion sort makes, counted on a
/// plain array.
inline long plainSortComparisons(std::vector<std::string> paths) {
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

/// Passes everything on but keeps Console's own reprintAt, the plain loop
/// of single prints that the batched forms must equal.
class OneByOneConsole : public Console {
 public:
  explicit OneByOneConsole(Console& inner) : inner_(inner) {}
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

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_TABLES_H_
