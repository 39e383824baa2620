// Text values are bytes: only a-z change case, only blanks are trimmed,
// and bytes compare as unsigned values.

#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace zephalon {
namespace {

TEST(Text, UpperCasesOnlyTheLettersAToZ) {
  EXPECT_EQ(upperCased("files.bbs"), "FILES.BBS");
  EXPECT_EQ(upperCased("a-z{}`@[] \xE4\xFF"), "A-Z{}`@[] \xE4\xFF");
  std::string text = "Bbs.Log";
  upperCaseInPlace(text);
  EXPECT_EQ(text, "BBS.LOG");
}

TEST(Text, TrimsBlanksAndNothingElse) {
  struct Case {
    std::string text;
    std::string leading, trailing, both;
  };
  for (const Case& c : {
           Case{"  a b  ", "a b  ", "  a b", "a b"},
           Case{"\ta\t", "\ta\t", "\ta\t", "\ta\t"},
           Case{" \r\n", "\r\n", " \r\n", "\r\n"},
           Case{"   ", "", "", ""},
           Case{"", "", "", ""},
       }) {
    EXPECT_EQ(withoutLeadingBlanks(c.text), c.leading) << "[" << c.text << "]";
    EXPECT_EQ(withoutTrailingBlanks(c.text), c.trailing) << "[" << c.text << "]";
    EXPECT_EQ(trimmedBlanks(c.text), c.both) << "[" << c.text << "]";
  }
}

TEST(Text, ComparesBytesAsUnsignedValues) {
  struct Case {
    std::string a, b;
    int sign;
  };
  for (const Case& c : {
           Case{"A", "B", -1},
           Case{"C:\\F\\B", "C:\\F\\A", 1},
           Case{"A", "AB", -1},  // a proper prefix first
           Case{"", "A", -1},
           Case{"\x80", "z", 1},  // 0x80 is above every ASCII byte
           Case{std::string("a\0b", 3), std::string("a\0c", 3), -1},
           Case{"SAME", "SAME", 0},
           Case{"", "", 0},
       }) {
    const int result = compareTexts(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(Text, StartsWithComparesTheFirstBytes) {
  EXPECT_TRUE(startsWith("FILES.BBS", "FILES"));
  EXPECT_TRUE(startsWith("FILES", ""));
  EXPECT_FALSE(startsWith("FILE", "FILES"));
  EXPECT_FALSE(startsWith("files.bbs", "FILES"));
}

TEST(Text, QuantityTakesTheSingularForOneAlone) {
  EXPECT_EQ(quantity(1, "list", "lists"), "1 list");
  EXPECT_EQ(quantity(0, "list", "lists"), "0 lists");
  EXPECT_EQ(quantity(2, "area", "areas"), "2 areas");
}

}  // namespace
}  // namespace zephalon
