#ifndef ZEPHALON_DOS_LINE_ENDS_H_
#define ZEPHALON_DOS_LINE_ENDS_H_

// The line ends a file holds, counted a block at a time as it is read.
// The DOS line rules read a file whose lines end in LF alone, as Linux
// programs write them, as one single line; the counts tell such a file
// from a DOS one with a stray line feed (modem noise) in it.

#include <cstddef>
#include <cstdint>

namespace zephalon {

struct LineEndCount {
  std::uint64_t carriageReturns = 0;
  /// Line feeds that do not directly follow a carriage return.
  std::uint64_t loneLineFeeds = 0;
  /// The last byte counted was a carriage return: a line feed that starts
  /// the next block follows it.
  bool afterCarriageReturn = false;

  /// Adds the bytes of the next block.
  void count(const unsigned char* bytes, std::size_t size);
  /// More lone line feeds than carriage returns: the lines end in LF alone.
  bool lineFeedsOnly() const { return loneLineFeeds > carriageReturns; }
};

}  // namespace zephalon

#endif  // ZEPHALON_DOS_LINE_ENDS_H_
