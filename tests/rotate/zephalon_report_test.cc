// What the rotation reads of a report: the counts of the console texts,
// also when the fit rule breaks the counter and the sort's dots over lines,
// and the kinds of the lines told on standard error. (The same read of the
// real programs' output is in e2e/rotation_test.)

#include "rotate/zephalon_report.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/diagnostics.h"

namespace zephalon {
namespace {

TEST(ZephalonReport, CountsTheConsoleTexts) {
  struct Case {
    std::string output;
    bool finished;
    std::int64_t found, counted, areas, missing;
  };
  const std::string banner = "ZEPHALON 1.1 - written by\r\nNet: 1 2 3\r\n\r\n\r\n";
  const std::string counter = "Analyzing BBS.WRK.... 1  2  3  4  5  6  7  8  9  10  11  12  13  14  15  16  17  18  19  20 \r\n"
                              " 21  22 downloads found. \r\n";
  const Case cases[] = {
      {banner + "Analyzing BBS.WRK....downloads found. \r\nSorting...done !\r\n\r\nFinished !\r\n", true, 0, 0, 0, 0},
      {banner + counter + "Sorting......\r\n.....done !\r\n"
                "C:\\FILES\\A\\A.ZIP......................1\r\n"
                "C:\\FILES\\A\\B.ZIP......................3\r\n"
                "File C:\\GONE\\FILES.BBS not found !\r\n"
                "C:\\FILES\\B\\C.ZIP......................2\r\n"
                "C:\\A VERY LONG DIRECTORY NAME\\AND ANOTHER\\X.ZIP9999\r\n"
                "\r\nFinished !\r\n",
       true, 22, 4, 3, 1},
      // A failed run: no "Finished !".
      {banner + "Analyzing 123.WRK.... 1 downloads found. \r\nSorting...done !\r\n"
                "Disk full error ! Better buy a new hard disk !\r\n",
       false, 1, 1, 1, 0},
      {"", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const ZephalonReport report = readZephalonReport(c.output, "");
    EXPECT_EQ(report.finished, c.finished) << c.output;
    EXPECT_EQ(report.downloadsFound, c.found) << c.output;
    EXPECT_EQ(report.counted, c.counted) << c.output;
    EXPECT_EQ(report.areas, c.areas) << c.output;
    EXPECT_EQ(report.listsNotFound, c.missing) << c.output;
  }
}

// Areas on unmapped drives are counted with their letters; what a
// finished night passes on leaves out the areas without a list, uncounted
// downloads without an entry in lower case, and the line the rotation
// tells in its own words.
TEST(ZephalonReport, SortsTheLinesToldOnStandardError) {
  DriveMap drives;
  drives.roots = {{'C', "/srv/bbs"}};
  UncountedDownloadsSummary uncounted;
  uncounted.downloads = 1;
  uncounted.names = {"A.ZIP"};
  UncountedDownloadsSummary inLowerCase = uncounted;
  inLowerCase.lowerCase = LowerCaseEntry{"C:\\F\\FILES.BBS", "a.zip", "A.ZIP"};
  const std::string told[] = {
      areaWithoutListLine("Q:\\X\\", unmappedDriveReason('Q', drives)),
      areaWithoutListLine("D:\\Y\\", unmappedDriveReason('D', drives)),
      areaWithoutListLine("Q:\\Z\\", unmappedDriveReason('Q', drives)),
      areaWithoutListLine("C:\\A;B\\", "the character ';'"),
      uncountedDownloadsLine(uncounted),
      uncountedDownloadsLine(inLowerCase),
      noListFoundLine(1, "C:\\F\\FILES.BBS", "", drives),
      "warning: C:\\F\\FILES.BBS: its lines end in LF alone",
  };
  std::string errors;
  for (const std::string& line : told) errors += "zephalon2: " + line + "\n";
  const ZephalonReport report = readZephalonReport("", errors);
  EXPECT_EQ(report.unmappedAreas, 3);
  EXPECT_EQ(report.unmappedDrives, "QD");
  EXPECT_TRUE(report.noListFound);
  EXPECT_EQ(report.diagnostics.size(), 8u);
  EXPECT_EQ(report.worthTelling,
            (std::vector<std::string>{"zephalon2: " + told[5], "zephalon2: " + told[7]}));
}

TEST(ZephalonReport, SplitsLinesEndingInCrLfOrLf) {
  EXPECT_EQ(linesOf("a\r\nb\n\r\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(linesOf(""), std::vector<std::string>{});
  EXPECT_EQ(linesOf("\n"), std::vector<std::string>{""});
}

}  // namespace
}  // namespace zephalon
