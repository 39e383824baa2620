#include "dos/line_ends.h"

#include <algorithm>

namespace zephalon {
namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;

}  // namespace

void LineEndCount::count(const unsigned char* bytes, std::size_t size) {
  if (size == 0) return;
  std::uint64_t carriageReturnsHere = bytes[0] == kCarriageReturn;
  std::uint64_t lineFeedsHere = bytes[0] == kLineFeed;
  std::uint64_t pairsHere = afterCarriageReturn && bytes[0] == kLineFeed;
  // Every further byte is looked at with the one before it. Byte-wide
  // counters in 32 lanes, emptied before they can wrap, let the compiler
  // keep the loop in vector registers: the reading path pays a few percent.
  constexpr std::size_t kLanes = 32;
  constexpr std::size_t kRounds = 255;
  std::size_t i = 1;
  while (i + kLanes <= size) {
    unsigned char carriageReturns[kLanes] = {};
    unsigned char lineFeeds[kLanes] = {};
    unsigned char pairs[kLanes] = {};
    const std::size_t rounds = std::min(kRounds, (size - i) / kLanes);
    for (std::size_t round = 0; round < rounds; ++round, i += kLanes) {
      for (std::size_t k = 0; k < kLanes; ++k) {
        const unsigned char byte = bytes[i + k];
        const unsigned char before = bytes[i + k - 1];
        carriageReturns[k] += byte == kCarriageReturn;
        lineFeeds[k] += byte == kLineFeed;
        pairs[k] += (byte == kLineFeed) & (before == kCarriageReturn);
      }
    }
    for (std::size_t k = 0; k < kLanes; ++k) {
      carriageReturnsHere += carriageReturns[k];
      lineFeedsHere += lineFeeds[k];
      pairsHere += pairs[k];
    }
  }
  for (; i < size; ++i) {
    carriageReturnsHere += bytes[i] == kCarriageReturn;
    lineFeedsHere += bytes[i] == kLineFeed;
    pairsHere += (bytes[i] == kLineFeed) & (bytes[i - 1] == kCarriageReturn);
  }
  carriageReturns += carriageReturnsHere;
  loneLineFeeds += lineFeedsHere - pairsHere;
  afterCarriageReturn = bytes[size - 1] == kCarriageReturn;
}

}  // namespace zephalon
