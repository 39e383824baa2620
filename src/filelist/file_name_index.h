#ifndef ZEPHALON_FILELIST_FILE_NAME_INDEX_H_
#define ZEPHALON_FILELIST_FILE_NAME_INDEX_H_

// The table's rows by the present form of their file names, so that a
// FILES.BBS line meets only the rows whose name it begins with, however
// many rows the table holds.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log/download_table.h"

namespace zephalon {

class FileNameIndex {
 public:
  /// Indexes every row whose file name is not empty; rows with an empty
  /// name match no line.
  explicit FileNameIndex(const DownloadTable& table);

  /// The first row after `after` whose present name `line` begins with, or
  /// 0 when there is none.
  int32_t nextMatch(std::string_view line, int32_t after) const;

  /// Row `row` had the name `previous` and now has `present`.
  void renamed(int32_t row, std::string_view previous, std::string_view present);

 private:
  static constexpr int32_t kNone = -1;
  // Names are filed under their first bytes, at most this many: a line
  // then costs one lookup per short key length present, and a few byte
  // compares with the names that share its first bytes.
  static constexpr std::size_t kKeyLength = 4;

  // One distinct name with its rows, ascending; names of one key are chained.
  struct Name {
    std::string text;
    std::vector<int32_t> rows;
    int32_t next;
  };
  // An open-addressing slot; key 0 is a free slot (a key holds its length).
  struct Slot {
    uint64_t key;
    int32_t first;
  };

  static uint64_t keyOf(std::string_view text, std::size_t length);
  std::size_t slotFor(uint64_t key) const;
  int32_t findName(std::string_view text) const;
  int32_t addName(std::string_view text);
  void grow();

  std::vector<Name> names_;
  std::vector<Slot> slots_;
  std::size_t usedSlots_ = 0;
  int shift_ = 0;
  // Key lengths below kKeyLength that some name has (names that short are
  // their own key); bit k for length k.
  unsigned shortKeyLengths_ = 0;
  bool longKeys_ = false;
  // Cheap first test of a line: the bytes that start some name.
  bool firstBytes_[256] = {};
};

}  // namespace zephalon

#endif  // ZEPHALON_FILELIST_FILE_NAME_INDEX_H_
