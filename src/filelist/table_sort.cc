#include "filelist/table_sort.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "console/console.h"

namespace zephalon {

namespace {

// Comparisons whose dots go out together; often enough that the screen
// still shows the sort at work.
constexpr std::int64_t kDotBatch = 4096;

// What the sort moves: the rank of the row's path among all paths (equal
// paths, equal ranks) above the row it came from.
using SortItem = uint64_t;

inline uint32_t rankOf(SortItem item) { return static_cast<uint32_t>(item >> 32); }
inline int32_t originOf(SortItem item) { return static_cast<int32_t>(item & 0xFFFFFFFFu); }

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

struct Keyed {
  uint64_t key;
  int32_t row;
};

// The path of the row an item stands for, of the paths by row.
std::string_view pathOf(const std::vector<std::string_view>& paths, const Keyed& item) {
  return paths[static_cast<std::size_t>(item.row)];
}

// Orders by key, least significant byte first, passing over the bytes that
// all keys share.
void radixSortByKey(std::vector<Keyed>& items) {
  std::vector<Keyed> spare(items.size());
  for (int shift = 0; shift < 64; shift += 8) {
    std::size_t counts[256] = {};
    for (const Keyed& item : items) ++counts[(item.key >> shift) & 0xFF];
    if (items.empty() || counts[(items.front().key >> shift) & 0xFF] == items.size()) continue;
    std::size_t start = 0;
    for (std::size_t& count : counts) {
      const std::size_t here = count;
      count = start;
      start += here;
    }
    for (const Keyed& item : items) spare[counts[(item.key >> shift) & 0xFF]++] = item;
    items.swap(spare);
  }
}

// Orders each run of equal keys in order[first, end), whose keys are the
// eight bytes of each path at `offset`, by the bytes that follow.
void orderTies(const std::vector<std::string_view>& paths, std::vector<Keyed>& order, std::size_t first,
               std::size_t end, std::size_t offset);

// Orders order[first, end), paths that agree on their bytes before `offset`.
void orderRun(const std::vector<std::string_view>& paths, std::vector<Keyed>& order, std::size_t first,
              std::size_t end, std::size_t offset) {
  // Mostly the same path downloaded again.
  const std::string_view firstPath = pathOf(paths, order[first]);
  bool allSame = true;
  bool anyLeft = false;
  for (std::size_t k = first; k < end; ++k) {
    const std::string_view path = pathOf(paths, order[k]);
    allSame = allSame && path == firstPath;
    anyLeft = anyLeft || path.size() > offset;
  }
  if (allSame) return;
  const auto begin = order.begin();
  if (!anyLeft) {
    // Every byte agrees, zero-filled past the ends: paths that differ only
    // in NULs at their ends.
    std::sort(begin + static_cast<long>(first), begin + static_cast<long>(end), [&paths](const Keyed& a, const Keyed& b) {
      return compareTexts(pathOf(paths, a), pathOf(paths, b)) < 0;
    });
    return;
  }
  for (std::size_t k = first; k < end; ++k) order[k].key = keyOf(pathOf(paths, order[k]), offset);
  std::sort(begin + static_cast<long>(first), begin + static_cast<long>(end),
            [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  orderTies(paths, order, first, end, offset);
}

void orderTies(const std::vector<std::string_view>& paths, std::vector<Keyed>& order, std::size_t first,
               std::size_t end, std::size_t offset) {
  while (first < end) {
    std::size_t last = first + 1;
    while (last < end && order[last].key == order[first].key) ++last;
    if (last - first > 1) orderRun(paths, order, first, last, offset + 8);
    first = last;
  }
}

// Rows 1..n with the rank of each path in unsigned byte order, equal paths
// sharing a rank, so that the sort compares numbers with the same outcome
// as the texts.
std::vector<SortItem> rankedRows(const DownloadTable& table) {
  const int32_t n = table.size();
  std::vector<std::string_view> paths(static_cast<std::size_t>(n) + 1);
  for (int32_t k = 1; k <= n; ++k) paths[static_cast<std::size_t>(k)] = table.fullPath(k);
  const std::size_t skip = commonPrefixLength(table);
  std::vector<Keyed> order(static_cast<std::size_t>(n));
  for (int32_t k = 1; k <= n; ++k) {
    order[static_cast<std::size_t>(k - 1)] = Keyed{keyOf(paths[static_cast<std::size_t>(k)], skip), k};
  }
  radixSortByKey(order);
  // Paths of one key are ordered by their next eight bytes, and so on: a
  // numbered tree's paths share their first bytes far past the common
  // prefix.
  orderTies(paths, order, 0, order.size(), skip);
  std::vector<SortItem> items(static_cast<std::size_t>(n) + 1);
  uint32_t rank = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k > 0 && pathOf(paths, order[k - 1]) != pathOf(paths, order[k])) ++rank;
    items[static_cast<std::size_t>(order[k].row)] = (static_cast<uint64_t>(rank) << 32) | static_cast<uint32_t>(order[k].row);
  }
  return items;
}

// Applies the order found to the table: position k of the table gets the
// row that stood at the origin of items[k], by exchanges of whole rows.
void reorderRows(DownloadTable& table, const std::vector<SortItem>& items) {
  const int32_t n = table.size();
  std::vector<int32_t> positionOf(static_cast<std::size_t>(n) + 1);
  std::vector<int32_t> originAt(static_cast<std::size_t>(n) + 1);
  for (int32_t k = 1; k <= n; ++k) positionOf[k] = originAt[k] = k;
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t wanted = originOf(items[k]);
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

  // The sort runs on numbers that stand for the rows; the table's rows move
  // once at the end. Each step places row i + 1 among the rows gap apart
  // before it: the rows it passes move up by one gap, as the exchanges
  // would leave them.
  std::vector<SortItem> items = rankedRows(table);
  SortItem* const at = items.data();
  constexpr std::string_view kDot = ".";
  std::int64_t dots = 0;
  for (int16_t gap = static_cast<int16_t>(n / 2); gap > 0; gap = static_cast<int16_t>(gap / 2)) {
    const int16_t last = static_cast<int16_t>(n - 1);
    for (int16_t i = gap; i <= last; ++i) {
      int j = i - gap + 1;
      const SortItem placed = at[j + gap];
      const uint32_t placedRank = rankOf(placed);
      for (;;) {
        ++dots;
        if (rankOf(at[j]) <= placedRank) break;
        at[j + gap] = at[j];
        j -= gap;
        if (j < 1) break;
      }
      at[j + gap] = placed;
      if (dots >= kDotBatch) {
        console.reprintAt(progressRow, progressColumn, kDot, dots);
        dots = 0;
      }
    }
  }
  console.reprintAt(progressRow, progressColumn, kDot, dots);
  reorderRows(table, items);
  console.printLine("done !");
}

}  // namespace zephalon
