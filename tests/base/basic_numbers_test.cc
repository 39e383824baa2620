// Numbers as BASIC reads and prints them, which stored lists and the
// console output rely on to the byte.

#include "base/basic_numbers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zephalon {
namespace {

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

TEST(NumberText, HasASignBlankDigitsAndABlank) {
  const std::vector<std::pair<float, std::string>> cases = {
      {0.0f, " 0 "},
      {42.0f, " 42 "},
      {16373.0f, " 16373 "},
      {-16373.0f, "-16373 "},
      {-0.0f, " 0 "},
      {2.5f, " 2 "},
      {3.5f, " 4 "},
      {9999999.0f, " 9999999 "},
      {10000000.0f, " 1E+07 "},
      {16777216.0f, " 1.677722E+07 "},
      {12345678.0f, " 1.234568E+07 "},
      {12345600.0f, " 1.23456E+07 "},
      {99999990.0f, " 9.999999E+07 "},
      {19999996.0f, " 2E+07 "},
      {12345675.0f, " 1.234568E+07 "},
      {12345674.0f, " 1.234567E+07 "},
      {123456800.0f, " 1.234568E+08 "},
      {1e20f, " 1E+20 "},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(numberText(value), text) << value;
}

}  // namespace
}  // namespace zephalon
