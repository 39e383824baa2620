#include "files/line_ends.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zephalon {
namespace {

LineEndCount countedInBlocks(const std::vector<std::string>& blocks) {
  LineEndCount count;
  for (const std::string& block : blocks) {
    count.count(reinterpret_cast<const unsigned char*>(block.data()), block.size());
  }
  return count;
}

TEST(LineEnds, CountsCarriageReturnsAndLoneLineFeeds) {
  struct Case {
    std::vector<std::string> blocks;
    std::uint64_t carriageReturns;
    std::uint64_t loneLineFeeds;
    bool lineFeedsOnly;
  };
  const Case cases[] = {
      {{}, 0, 0, false},
      {{"a\r\nb\r\n"}, 2, 0, false},
      {{"a\nb\nc"}, 0, 2, true},
      {{"a\rb\r"}, 2, 0, false},                   // lone CRs end DOS lines too
      {{"a\r\nnoise\nb\r\n"}, 2, 1, false},        // a stray LF in a DOS log
      {{"a\r", "\nb\r", "", "\n"}, 2, 0, false},   // CR LF across blocks
      {{"a\n", "\r\n"}, 1, 1, false},              // LF CR LF: one lone LF
      {{"\n\n", "\n"}, 0, 3, true},
      {{"a\n\r"}, 1, 1, false},                    // as many of each: DOS rules
  };
  for (const Case& c : cases) {
    const LineEndCount count = countedInBlocks(c.blocks);
    EXPECT_EQ(count.carriageReturns, c.carriageReturns) << ::testing::PrintToString(c.blocks);
    EXPECT_EQ(count.loneLineFeeds, c.loneLineFeeds) << ::testing::PrintToString(c.blocks);
    EXPECT_EQ(count.lineFeedsOnly(), c.lineFeedsOnly) << ::testing::PrintToString(c.blocks);
  }
}

}  // namespace
}  // namespace zephalon
