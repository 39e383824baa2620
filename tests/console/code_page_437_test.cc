#include "console/code_page_437.h"

#include <gtest/gtest.h>

namespace zephalon {
namespace {

TEST(Glyphs, AreCodePage437InUtf8) {
  EXPECT_EQ(glyphUtf8('A'), "A");
  EXPECT_EQ(glyphUtf8(0x00), " ");
  EXPECT_EQ(glyphUtf8(0x01), "\u263A");
  EXPECT_EQ(glyphUtf8(0x1B), "\u2190");
  EXPECT_EQ(glyphUtf8(0x7F), "\u2302");
  EXPECT_EQ(glyphUtf8(0x81), "\u00FC");
  EXPECT_EQ(glyphUtf8(0xC9), "\u2554");
  EXPECT_EQ(glyphUtf8(0xDB), "\u2588");
  EXPECT_EQ(glyphUtf8(0xE1), "\u00DF");
  EXPECT_EQ(glyphUtf8(0xFF), "\u00A0");
  for (int byte = 0; byte < 256; ++byte) {
    for (const char c : glyphUtf8(static_cast<unsigned char>(byte))) {
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << "raw control byte for " << byte;
    }
  }
}

}  // namespace
}  // namespace zephalon
