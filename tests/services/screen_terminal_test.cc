// The terminal's answer to the cursor query, picked out of typeahead.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal.h"

namespace zephalon {
namespace {

TEST(CursorReply, IsFoundAmongTypeahead) {
  struct Case {
    std::string bytes;
    bool found;
    int row, column;
  };
  for (const Case& c : std::vector<Case>{
           {"\x1b[12;34R", true, 12, 34},
           {"dir\r\x1b[A\x1b[25;81R", true, 25, 81},  // keys typed ahead, an arrow among them
           {"\x1b\x1b[5;6Rmore", true, 5, 6},
           {"\x1b[1;5A\x1b[7;1R", true, 7, 1},  // a key with modifiers is not the answer
           {"\x1b[12;34", false, 0, 0},         // not all there yet
           {"\x1b[;34R", false, 0, 0},
           {"\x1b[12R", false, 0, 0},
           {"12;34R", false, 0, 0},
       }) {
    int row = 0;
    int column = 0;
    EXPECT_EQ(findCursorReply(c.bytes, row, column), c.found) << c.bytes.substr(1);
    if (c.found) {
      EXPECT_EQ(row, c.row);
      EXPECT_EQ(column, c.column);
    }
  }
}

}  // namespace
}  // namespace zephalon
