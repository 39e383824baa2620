#ifndef ZEPHALON_FILELIST_FILE_NAME_INDEX_H_
#define ZEPHALON_FILELIST_FILE_NAME_INDEX_H_

// The table's rows by the present form of their file names, so that a
// FILES.BBS line meets only the rows whose name it begins with, however
// many rows the table holds.

#include <cstdint>
#include <string_view>
#include <unordered_map>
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
  static constexpr int32_t kNoNode = -1;

  // A trie over the names' bytes; a node that ends a name holds the rows of
  // that name, ascending.
  struct Node {
    std::vector<int32_t> rows;
  };
  int32_t childOf(int32_t node, unsigned char byte) const;
  int32_t nodeFor(std::string_view name);
  int32_t findNode(std::string_view name) const;

  std::vector<Node> nodes_;
  std::unordered_map<uint64_t, int32_t> children_;
  // Cheap first test of a line: the bytes that start some name.
  bool firstBytes_[256] = {};
};

}  // namespace zephalon

#endif  // ZEPHALON_FILELIST_FILE_NAME_INDEX_H_
