#ifndef ZEPHALON_FILELIST_FILE_NAME_INDEX_H_
#define ZEPHALON_FILELIST_FILE_NAME_INDEX_H_

// The table's rows by the present form of their file names, so that a
// FILES.BBS line meets only the rows whose name it begins with, however
// many rows the table holds and however many names share their first bytes.
// Of the names of one length, a line can begin with one only: the line's
// own first bytes of that length. So a line costs one hash lookup per
// distinct name length at most: only the lengths of the names that begin
// with the line's first four bytes are looked up, and most lines begin no
// name at all.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/download_table.h"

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

  /// What nextMatch has looked at so far: its first-byte entries, slots of
  /// first bytes and of names, and filter bits, one each. Its work, for
  /// benchmarks.
  uint64_t probes() const { return probes_; }

 private:
  static constexpr int32_t kNone = -1;

  // One distinct name with its rows, ascending. The hash is that of the
  // whole name, the same as a line's prefix of that length hashes to.
  struct Name {
    std::string text;
    uint64_t hash;
    std::vector<int32_t> rows;
  };
  // Open addressing on the names' hashes. A slot keeps bits of its name's
  // hash, so that a prefix that is no name rarely reads the names.
  struct Slot {
    uint32_t tag;
    int32_t name;  // kNone: a free slot
  };

  // The names of four bytes and more by their first four: the lengths they
  // have, bit k for length k below 31, bit 31 for the longer ones.
  struct Start {
    uint32_t bytes;
    uint32_t lengths;  // 0: a free slot
  };

  std::size_t startFor(uint32_t bytes, uint64_t& probes) const;
  // The lengths of the names a non-empty line may begin with.
  uint32_t lengthsOf(std::string_view line, uint64_t& probes) const;
  void addStart(uint32_t bytes, uint32_t lengths);
  // The bit of filter_ that a name's hash sets.
  uint64_t filterBit(uint64_t hash) const;
  std::size_t slotFor(std::string_view text, uint64_t hash, uint64_t& probes) const;
  // The name `text`, of the hash `hash`, or kNone.
  int32_t nameOf(std::string_view text, uint64_t hash, uint64_t& probes) const;
  int32_t findName(std::string_view text) const;
  int32_t addName(std::string_view text);
  void resize(int slotBits);
  void place(int32_t name);

  std::vector<Name> names_;
  std::vector<Slot> slots_;
  int shift_ = 0;
  // A bit for each quarter of a slot's hashes, set when a name has them:
  // small enough to stay in the cache, it turns most prefixes away before
  // their slot is read.
  std::vector<uint64_t> filter_;
  std::vector<Start> starts_;
  std::size_t usedStarts_ = 0;
  int startShift_ = 0;
  // By first byte, the lengths below four of the names that begin with it.
  uint8_t shortLengths_[256] = {};
  // The lengths from 31 up that some name has, ascending.
  std::vector<std::size_t> longLengths_;
  mutable uint64_t probes_ = 0;
};

}  // namespace zephalon

#endif  // ZEPHALON_FILELIST_FILE_NAME_INDEX_H_
