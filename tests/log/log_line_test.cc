#include "log/log_line.h"

#include <gtest/gtest.h>

#include <string>

#include "support/log_lines.h"

namespace zephalon {
namespace {

using testing::binkDownloadLine;
using testing::maxDownloadLine;

constexpr LogLineKind kBink = LogLineKind::BinkDownload;
constexpr LogLineKind kMax = LogLineKind::MaxDownload;
constexpr LogLineKind kNot = LogLineKind::NotDownload;

struct LineCase {
  std::string line;
  LogLineKind kind;
  std::string path;
};

// Column by column: 1 status, 19 tag, 24 marker, 34 (BINK) / 29 (MAX) path.
const std::string kMaxHead = "= 12 Mar 10:11:12 MAX  DL-";       // 26 characters
const std::string kBinkHead = "+ 12 Mar 10:11:12 BINK Sent-";   // 28 characters

TEST(LogLineClassification, RecognisesOnlyExactFieldsAtExactColumns) {
  const LineCase cases[] = {
      {maxDownloadLine("C:\\F\\FOO.ZIP"), kMax, "C:\\F\\FOO.ZIP"},
      {binkDownloadLine("C:\\F\\FOO.ZIP"), kBink, "C:\\F\\FOO.ZIP"},
      {"", kNot, ""},
      {"=", kNot, ""},
      {"+", kNot, ""},
      {std::string(60, ' '), kNot, ""},
      // Column 1 must hold the character itself.
      {" " + maxDownloadLine("X"), kNot, ""},
      {"\t" + binkDownloadLine("X"), kNot, ""},
      // Other letter cases.
      {"= 12 Mar 10:11:12 Max  DL-Z X", kNot, ""},
      {"= 12 Mar 10:11:12 MAX  dl-Z X", kNot, ""},
      {"+ 12 Mar 10:11:12 bink Sent-Z/32 X", kNot, ""},
      {"+ 12 Mar 10:11:12 BINK sent-Z/32 X", kNot, ""},
      // Mixed dialects.
      {"+ 12 Mar 10:11:12 MAX  DL-Z X", kNot, ""},
      {"= 12 Mar 10:11:12 BINK Sent-Z/32 X", kNot, ""},
      // A shifted marker or tag (hundredths after the time shift both).
      {"= 12 Mar 10:11:12 MAX   DL-Z X", kNot, ""},
      {"= 12 Mar 10:11:12.34 MAX  DL-Z X", kNot, ""},
      {"+ 12 Mar 10:11:12 BINK  Sent-Z/32 X", kNot, ""},
      // Exact minimum lengths: a download line with an empty path.
      {kMaxHead, kMax, ""},
      {kBinkHead, kBink, ""},
      {kMaxHead.substr(0, 25), kNot, ""},
      {kBinkHead.substr(0, 27), kNot, ""},
      {kMaxHead + "Z", kMax, ""},
      {kMaxHead + "Z ", kMax, ""},
      {kMaxHead + "Z X", kMax, "X"},
      {kBinkHead + "Z/32", kBink, ""},
      {kBinkHead + "Z/32 ", kBink, ""},
      // Only the tag is compared: the blank after MAX's three letters is not.
      {"= 12 Mar 10:11:12 MAXXXDL-Z X", kMax, "X"},
      // Columns 29-33 of BINK hold anything; the path still starts at 34.
      {kBinkHead + "\t\t\t\t\tC:\\F.ZIP", kBink, "C:\\F.ZIP"},
      {kBinkHead + "H    C:\\F.ZIP", kBink, "C:\\F.ZIP"},
      {kBinkHead + "Z C:\\F\\FOO.ZIP", kBink, "F\\FOO.ZIP"},
      {kBinkHead + std::string("\xFF\x80\x01\x00Z", 5) + "PATH", kBink, "PATH"},
      // A tab counts as one column: the tag must still start at byte 19.
      {"=\t12 Mar 10:11:12 MAX  DL-Z X", kMax, "X"},
      {"+ 12 Mar\t10:11:12\tBINK\tSent-Z/32\tX", kBink, "X"},
      {"=\t12 Mar 10:11:12\tMAX DL-Z X", kNot, ""},
      {"=\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tMAX\t\tDL-Z X", kMax, "X"},
      {"+\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tBINK\tSent-H\t\t\t\tX", kBink, "X"},
      // Bytes from 0x80 up never equal the ASCII literals.
      {"= 12 Mar 10:11:12 M\xC1X  DL-Z X", kNot, ""},
      {"+ 12 Mar 10:11:12 BINK S\xE5nt-Z/32 X", kNot, ""},
      {"\xBD 12 Mar 10:11:12 MAX  DL-Z X", kNot, ""},
      // Bytes from 0x80 up elsewhere, and in the path, are carried as they are.
      {"=\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFFMAX\xFF\xFF" "DL-\xFF\xFF"
       "c:\\\xE9t\xE9.zip",
       kMax, "c:\\\xE9t\xE9.zip"},
      // No case change or trimming of the path.
      {maxDownloadLine("  c:\\f\\foo.zip  "), kMax, "  c:\\f\\foo.zip  "},
      // Real lines that are not downloads.
      {"= 12 Mar 10:11:12 MAX  Begin, v3.01", kNot, ""},
      {"+ 12 Mar 10:11:12 BINK Received-Z/32 C:\\IN\\FOO.ZIP", kNot, ""},
      {"  12 Mar 10:11:12 MAX  DL-Z X", kNot, ""},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(classifyLogLine(c.line), c.kind) << c.line;
    if (c.kind != kNot) {
      EXPECT_EQ(pathText(c.line, c.kind), c.path) << c.line;
    }
  }
}

TEST(LogLineClassification, NulBytesAreOrdinaryBytes) {
  std::string line = maxDownloadLine("A");
  line[10] = '\0';
  EXPECT_EQ(classifyLogLine(line), kMax);
  line[19] = '\0';
  EXPECT_EQ(classifyLogLine(line), kNot);
}

TEST(LogLinePathText, IsEmptyForANonDownloadKind) {
  EXPECT_EQ(pathText(maxDownloadLine("X"), kNot), "");
}

}  // namespace
}  // namespace zephalon
