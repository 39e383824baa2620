#include "dos/line_ends.h"

#include <gtest/gtest.h>

#include <random>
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

// Long blocks go through the lanes: random CRs, LFs and other bytes, whole
// and split at random places, against a count byte by byte.
TEST(LineEnds, LongBlocksCountAsByteByByte) {
  std::mt19937 random(13);
  for (int trial = 0; trial < 20; ++trial) {
    std::string bytes(1 + random() % 70000, 'a');
    for (char& byte : bytes) byte = "\r\na\x1a"[random() % 4];
    std::uint64_t carriageReturns = 0;
    std::uint64_t loneLineFeeds = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      carriageReturns += bytes[i] == '\r';
      loneLineFeeds += bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r');
    }
    std::vector<std::string> blocks;
    for (std::size_t start = 0; start < bytes.size();) {
      const std::size_t size = std::min<std::size_t>(bytes.size() - start, 1 + random() % 9000);
      blocks.push_back(bytes.substr(start, size));
      start += size;
    }
    for (const LineEndCount& count : {countedInBlocks({bytes}), countedInBlocks(blocks)}) {
      EXPECT_EQ(count.carriageReturns, carriageReturns) << trial;
      EXPECT_EQ(count.loneLineFeeds, loneLineFeeds) << trial;
    }
  }
}

}  // namespace
}  // namespace zephalon
