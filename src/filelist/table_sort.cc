#include "filelist/table_sort.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "services/console.h"
#include "services/text.h"

namespace zephalon {

namespace {

// What the sort moves: the row's path, its first distinguishing bytes as a
// number, and where the row came from.
struct SortItem {
  uint64_t key;
  std::string_view path;
  int32_t origin;
};

// The bytes every path begins with: they never decide a comparison.
std::size_t commonPrefixLength(const DownloadTable& table) {
  if (table.size() == 0) return 0;
  const std::string_view first = table.fullPath(1);
  std::size_t length = first.size();
  for (int32_t k = 2; k <= table.size() && length > 0; ++k) {
    const std::string_view path = table.fullPath(k);
    std::size_t same = 0;
    const std::size_t limit = std::min(length, path.size());
    while (same < limit && path[same] == first[same]) ++same;
    length = same;
  }
  return length;
}

// The eight bytes after the common prefix, big-endian, zero-filled past the
// end: comparing two keys orders those bytes as the texts would be ordered,
// and only equal keys need the texts themselves.
uint64_t keyOf(std::string_view path, std::size_t skip) {
  uint64_t key = 0;
  for (std::size_t k = 0; k < 8; ++k) {
    const std::size_t at = skip + k;
    key = (key << 8) | (at < path.size() ? static_cast<unsigned char>(path[at]) : 0u);
  }
  return key;
}

inline bool isGreater(const SortItem& a, const SortItem& b) {
  if (a.key != b.key) return a.key > b.key;
  return compareTexts(a.path, b.path) > 0;
}

// Applies the order found to the table: position k of the table gets the
// row that stood at items[k].origin, by exchanges of whole rows.
void reorderRows(DownloadTable& table, const std::vector<SortItem>& items) {
  const int32_t n = table.size();
  std::vector<int32_t> positionOf(static_cast<std::size_t>(n) + 1);
  std::vector<int32_t> originAt(static_cast<std::size_t>(n) + 1);
  for (int32_t k = 1; k <= n; ++k) positionOf[k] = originAt[k] = k;
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t wanted = items[k].origin;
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

  // The sort itself runs on a compact copy of the rows, so a comparison
  // touches only contiguous memory; the table's rows move once at the end.
  // Paths do not move while rows are exchanged.
  const std::size_t skip = commonPrefixLength(table);
  std::vector<SortItem> items(static_cast<std::size_t>(n) + 1);
  for (int16_t k = 1; k <= n; ++k) {
    const std::string_view path = table.fullPath(k);
    items[k] = SortItem{keyOf(path, skip), path, k};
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
        if (!isGreater(items[j], items[partner])) break;
        std::swap(items[j], items[partner]);
        j = static_cast<int16_t>(j - gap);
        if (j < 1) break;
      }
    }
  }
  reorderRows(table, items);
  console.printLine("done !");
}

}  // namespace zephalon
