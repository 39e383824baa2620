#include "filelist/counter_field.h"

#include <gtest/gtest.h>

#include <string>

namespace zephalon {
namespace {

struct CounterCase {
  std::string rest;
  std::string field;
  std::string countText;
  std::string description;
};

TEST(AdvanceCounter, RaisesReadsAndFormatsTheField) {
  const CounterCase cases[] = {
      {"[   1] Some text", "[   2] ", "2", "Some text"},
      {"[  12]Some text", "[  13] ", "13", "Some text"},
      {"[12] Some text", "[  13] ", "13", "Some text"},
      {"[ 1 2] x", "[  13] ", "13", "x"},
      {"[9998] x", "[9999] ", "9999", "x"},
      {"[12345] x", "[1235] ", "1235", "x"},
      {"[] x", "[   1] ", "1", "x"},
      {"[abc] x", "[   1] ", "1", "x"},
      {"[OS/2] Utility", "[   1] ", "1", "Utility"},
      {"[  -5] x", "[  -4] ", "-4", "x"},
      {"[ 1.5] x", "[   2] ", "2", "x"},
      {"[ 2.5] x", "[   4] ", "4", "x"},
      {"[1E3] x", "[1001] ", "1001", "x"},
      {"[&H1F] x", "[  32] ", "32", "x"},
      {"[   7]", "[   8] ", "8", ""},
      {"Some text [3]", "[   1] ", "1", "Some text [3]"},
      {"[unclosed text", "[   1] ", "1", "[unclosed text"},
      {"", "[   1] ", "1", ""},
      // Only the first "]" closes the field; the description keeps the rest.
      {"[ 3]] x ] y", "[   4] ", "4", "] x ] y"},
      {"[ 3]   \tx  ", "[   4] ", "4", "\tx  "},
      {"x[ 3] y", "[   1] ", "1", "x[ 3] y"},
      // Counts the field cannot show stay at its ends.
      {"[9999] x", "[9999] ", "9999", "x"},
      {"[9E99] x", "[9999] ", "9999", "x"},
      {"[-999] x", "[-998] ", "-998", "x"},
      {"[-9E9] x", "[-999] ", "-999", "x"},
      {"[-1E3] x", "[-999] ", "-999", "x"},
      // An old field that cannot be read counts as no downloads.
      {"[1.5%] x", "[   1] ", "1", "x"},
      {"[1E2&] x", "[   1] ", "1", "x"},
      {"[12%] x", "[  13] ", "13", "x"},
      {"[&O17] x", "[  16] ", "16", "x"},
      {"[\xC4\xE2] \xC4", "[   1] ", "1", "\xC4"},
  };
  for (const CounterCase& c : cases) {
    const AdvancedCounter counter = advanceCounter(c.rest);
    EXPECT_EQ(counter.field, c.field) << c.rest;
    EXPECT_EQ(counter.countText, c.countText) << c.rest;
    EXPECT_EQ(counter.description, c.description) << c.rest;
  }
}

TEST(AdvanceCounter, WritesCountsThatReadBackExactly) {
  std::string rest = "desc";
  for (int count = 1; count <= 9999; ++count) {
    const AdvancedCounter counter = advanceCounter(rest);
    ASSERT_EQ(counter.countText, std::to_string(count));
    ASSERT_EQ(counter.field.size(), 7u);
    ASSERT_EQ(counter.description, "desc");
    rest = counter.field + counter.description;
  }
}

}  // namespace
}  // namespace zephalon
