#include "base/basic_numbers.h"
#include "filelist/counter_field.h"

#include <gtest/gtest.h>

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

TEST(NumericValue, ReadsByTheBasicRules) {
  const std::pair<std::string, double> cases[] = {
      {"", 0},          {"  12", 12},      {" 1 2", 12},       {"1\t2\r\n3", 123}, {"-5", -5},
      {"+7", 7},        {"- 5", -5},       {"1.5", 1.5},       {".5", 0.5},        {"1.2.3", 1.2},
      {"1E3", 1000},    {"1e3", 1000},     {"1D2", 100},       {"2E-1", 0.2},      {"1E+2", 100},
      {"1 E 2", 100},   {"1E", 1},         {"]", 0},           {"abc", 0},         {"/2", 0},
      {"OS/2", 0},      {"12abc", 12},     {"+-1", 0},         {"&H1F", 31},       {"&h1f", 31},
      {"&HFF", 255},    {"&HG", 0},        {"&O17", 15},       {"&o17", 15},       {"&17", 15},
      {"&18", 1},       {"&", 0},          {"& 17", 0},        {"&H 1", 0},        {" &H10", 16},
      {"12%", 12},      {"12&", 12},       {"-32768%", -32768}, {"12!", 12},       {"1.5#", 1.5},
      {"&H7FFF%", 32767}, {"12 %", 12},
  };
  for (const auto& [text, value] : cases) {
    const std::optional<double> read = numericValue(text);
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_DOUBLE_EQ(*read, value) << text;
  }
}

TEST(NumericValue, FailsOnASuffixTheNumberCannotTake) {
  for (const std::string text : {"1.5%", "32768%", "-32769%", "1E9%", "1.5&", "1E2&", "1.&", "&H8000%", "1.5 %"}) {
    EXPECT_FALSE(numericValue(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace zephalon
