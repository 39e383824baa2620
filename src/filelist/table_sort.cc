#include "filelist/table_sort.h"

#include <string_view>
#include <vector>

#include "services/console.h"
#include "services/text.h"

namespace zephalon {

namespace {

// Applies the order found to the table: position k of the table gets the
// row that stood at `origin[k]`, by exchanges of whole rows.
void reorderRows(DownloadTable& table, const std::vector<int32_t>& origin) {
  const int32_t n = table.size();
  std::vector<int32_t> positionOf(static_cast<std::size_t>(n) + 1);
  std::vector<int32_t> originAt(static_cast<std::size_t>(n) + 1);
  for (int32_t k = 1; k <= n; ++k) positionOf[k] = originAt[k] = k;
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t wanted = origin[k];
    const int32_t from = positionOf[wanted];
    if (from == k) continue;
    table.exchangeRows(k, from);
    const int32_t displaced = originAt[k];
    originAt[from] = displaced;
    positionOf[displaced] = from;
    originAt[k] = wanted;
    positionOf[wanted] = k;
  }
}

}  // namespace

void sortDownloadTable(Console& console, DownloadTable& table) {
  static_assert(kMaxDownloadRows <= 32767, "the sort counts rows in 16 bits");
  const int16_t n = static_cast<int16_t>(table.size());
  const int progressRow = console.cursorRow();
  const int progressColumn = console.cursorColumn();

  // The sort itself runs on a copy of the paths and row numbers, so a
  // comparison touches only contiguous memory; the table's rows move once
  // at the end. Paths do not move while rows are exchanged.
  std::vector<std::string_view> path(static_cast<std::size_t>(n) + 1);
  std::vector<int32_t> origin(static_cast<std::size_t>(n) + 1);
  for (int16_t k = 1; k <= n; ++k) {
    path[k] = table.fullPath(k);
    origin[k] = k;
  }

  constexpr std::string_view kDot = ".";
  for (int16_t gap = static_cast<int16_t>(n / 2); gap > 0; gap = static_cast<int16_t>(gap / 2)) {
    const int16_t last = static_cast<int16_t>(n - 1);
    for (int16_t i = gap; i <= last; ++i) {
      int16_t j = static_cast<int16_t>(i - gap + 1);
      for (;;) {
        console.moveCursor(progressRow, progressColumn);
        console.printText(kDot);
        const int16_t partner = static_cast<int16_t>(j + gap);
        if (compareTexts(path[j], path[partner]) <= 0) break;
        std::swap(path[j], path[partner]);
        std::swap(origin[j], origin[partner]);
        j = static_cast<int16_t>(j - gap);
        if (j < 1) break;
      }
    }
  }
  reorderRows(table, origin);
  console.printLine("done !");
}

}  // namespace zephalon
