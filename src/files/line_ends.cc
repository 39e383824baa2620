#include "files/line_ends.h"

namespace zephalon {
namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;

}  // namespace

void LineEndCount::count(const unsigned char* bytes, std::size_t size) {
  if (size == 0) return;
  // Plain counting loops the compiler turns into vector code: the reading
  // path pays a fraction of what splitting the lines costs.
  std::uint64_t carriageReturnsHere = 0;
  std::uint64_t lineFeedsHere = 0;
  std::uint64_t pairsHere = 0;
  for (std::size_t i = 0; i < size; ++i) {
    carriageReturnsHere += bytes[i] == kCarriageReturn;
    lineFeedsHere += bytes[i] == kLineFeed;
  }
  for (std::size_t i = 1; i < size; ++i) {
    pairsHere += static_cast<std::uint64_t>((bytes[i - 1] == kCarriageReturn) & (bytes[i] == kLineFeed));
  }
  if (afterCarriageReturn && bytes[0] == kLineFeed) ++pairsHere;
  carriageReturns += carriageReturnsHere;
  loneLineFeeds += lineFeedsHere - pairsHere;
  afterCarriageReturn = bytes[size - 1] == kCarriageReturn;
}

}  // namespace zephalon
