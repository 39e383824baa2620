#ifndef ZEPHALON_RUN_DOWNLOAD_TABLE_H_
#define ZEPHALON_RUN_DOWNLOAD_TABLE_H_

// The download table: one row per download line of the log, with the
// downloaded file's full path and its split into area directory and file
// name. Rows are small handles into one arena, so the sort exchanges rows
// without copying bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zephalon {

/// Width of the file name column of a counted FILES.BBS entry.
constexpr std::size_t kPaddedNameLength = 13;

/// Rows up to this many fit in the table.
constexpr int32_t kMaxDownloadRows = 16373;
/// Row counts past the table's room but up to this one run out of string
/// space; larger ones are out of the table's index range.
constexpr int32_t kStringSpaceRows = 16382;

class DownloadTable {
 public:
  DownloadTable() = default;
  /// A table of `rows` rows whose cells are all the empty text. Raises
  /// kOutOfStringSpace for 16374-16382 rows or when memory runs out, and
  /// kSubscriptOutOfRange for more rows (or fewer than none).
  explicit DownloadTable(int32_t rows);

  /// downloadCount: the number of rows.
  int32_t size() const { return static_cast<int32_t>(rows_.size()); }

  // Cells of 1-based rows; rows outside 1..size() raise
  // kSubscriptOutOfRange. A view stays valid until the next storeFullPath:
  // padding and exchanging rows never move bytes.
  std::string_view fullPath(int32_t row) const;
  std::string_view areaDir(int32_t row) const;
  /// The file name in its present form: as split, or padded to 13 once a
  /// FILES.BBS line has matched it.
  std::string_view fileName(int32_t row) const;

  /// Stores the normalised path of row k and splits it (splitDownloadPath).
  void storeFullPath(int32_t row, std::string_view fullPath);
  /// Exchanges two whole rows; constant time, no allocation.
  void exchangeRows(int32_t a, int32_t b);
  /// Extends the file name of a row with blanks to 13 characters: a
  /// FILES.BBS line has matched it.
  void padFileName(int32_t row);
  /// True once padFileName has been called for the row: its download is
  /// counted in some list.
  bool matched(int32_t row) const { return rowAt(row).matched; }

 private:
  // areaDir is a prefix of fullPath and fileName its suffix, so a row only
  // records where they end. Every path in the arena is followed by 13
  // blanks: padding a name then only lengthens its view, which never moves
  // bytes, allocates or invalidates another row's view.
  struct Row {
    uint32_t offset = 0;  // the empty row points at the arena's leading blanks
    uint16_t pathLength = 0;
    uint16_t areaLength = 0;
    uint16_t nameStart = 0;
    uint16_t nameLength = 0;
    bool matched = false;
  };
  const Row& rowAt(int32_t row) const;
  Row& rowAt(int32_t row);

  std::vector<Row> rows_;
  std::string arena_;
};

/// The split of a full path into area directory and file name, as offsets:
/// fileName starts at `nameStart`, areaDir is the first `areaLength` bytes.
struct PathSplit {
  std::size_t nameStart;
  std::size_t areaLength;
};
PathSplit splitDownloadPath(std::string_view fullPath);

}  // namespace zephalon

#endif  // ZEPHALON_RUN_DOWNLOAD_TABLE_H_
