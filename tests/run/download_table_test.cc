#include "run/download_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/run_error.h"
#include "support/run_error_code.h"

namespace zephalon {
namespace {

using testing::codeOf;


TEST(DownloadTableCapacity, RefusesRowCountsPastItsRoom) {
  const struct {
    int32_t rows;
    std::optional<RunErrorCode> code;
  } cases[] = {
      {0, std::nullopt},
      {1, std::nullopt},
      {16373, std::nullopt},
      {16374, kOutOfStringSpace},
      {16382, kOutOfStringSpace},
      {16383, kSubscriptOutOfRange},
      {100000, kSubscriptOutOfRange},
      {-1, kSubscriptOutOfRange},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codeOf([&] { DownloadTable table(c.rows); }), c.code) << c.rows;
  }
}

TEST(DownloadTableCells, NewRowsAreEmptyInAllThreeColumns) {
  DownloadTable table(16373);
  EXPECT_EQ(table.size(), 16373);
  for (int32_t row : {1, 8000, 16373}) {
    EXPECT_EQ(table.fullPath(row), "");
    EXPECT_EQ(table.areaDir(row), "");
    EXPECT_EQ(table.fileName(row), "");
  }
}

TEST(DownloadTableCells, RowsOutsideTheTableAreOutOfRange) {
  DownloadTable table(2);
  EXPECT_EQ(codeOf([&] { table.fullPath(0); }), kSubscriptOutOfRange);
  EXPECT_EQ(codeOf([&] { table.fileName(3); }), kSubscriptOutOfRange);
  EXPECT_EQ(codeOf([&] { table.storeFullPath(3, "X"); }), kSubscriptOutOfRange);
  EXPECT_EQ(codeOf([&] { table.exchangeRows(1, 3); }), kSubscriptOutOfRange);
  EXPECT_EQ(codeOf([&] { table.padFileName(0); }), kSubscriptOutOfRange);
}

struct SplitCase {
  std::string fullPath;
  std::string areaDir;
  std::string fileName;
};

TEST(DownloadTableSplit, SplitsAtTheLastBackslash) {
  const SplitCase cases[] = {
      {"C:\\BBS\\FILES\\FOO.ZIP", "C:\\BBS\\FILES\\", "FOO.ZIP"},
      {"FOO.ZIP", "", "FOO.ZIP"},
      {"C:FOO.ZIP", "", "C:FOO.ZIP"},
      {"C:/FILES/FOO.ZIP", "", "C:/FILES/FOO.ZIP"},
      {"C:\\FILES\\", "C:\\FILES\\", ""},
      {"\\", "\\", ""},
      {"", "", ""},
      // Blanks after the last backslash stay with the name and join areaDir.
      {"C:\\FILES\\ FOO.ZIP", "C:\\FILES\\ ", " FOO.ZIP"},
      {"C:\\FILES\\  ", "C:\\FILES\\  ", "  "},
      // A blank inside the name is no trimming matter.
      {"C:\\F\\A B.ZIP", "C:\\F\\", "A B.ZIP"},
      // Tabs are not blanks: they belong to the name.
      {"C:\\FILES\\\tFOO.ZIP", "C:\\FILES\\", "\tFOO.ZIP"},
      {"\tC:\\F\\FOO.ZIP\t", "\tC:\\F\\", "FOO.ZIP\t"},
      {"C:\\\xC4\xC9\\\xE9\xE0.ZIP", "C:\\\xC4\xC9\\", "\xE9\xE0.ZIP"},
  };
  for (const SplitCase& c : cases) {
    DownloadTable table(1);
    table.storeFullPath(1, c.fullPath);
    EXPECT_EQ(table.fullPath(1), c.fullPath);
    EXPECT_EQ(table.areaDir(1), c.areaDir) << c.fullPath;
    EXPECT_EQ(table.fileName(1), c.fileName) << c.fullPath;
    const PathSplit split = splitDownloadPath(c.fullPath);
    EXPECT_EQ(c.fullPath.substr(split.nameStart), c.fileName);
    EXPECT_EQ(split.areaLength, c.areaDir.size());
  }
}

TEST(DownloadTableRows, ExchangeMovesWholeRowsAndKeepsOthers) {
  DownloadTable table(3);
  table.storeFullPath(1, "C:\\B\\TWO.ZIP");
  table.storeFullPath(2, "C:\\A\\ONE.ZIP");
  table.exchangeRows(1, 2);
  EXPECT_EQ(table.fullPath(1), "C:\\A\\ONE.ZIP");
  EXPECT_EQ(table.areaDir(1), "C:\\A\\");
  EXPECT_EQ(table.fileName(1), "ONE.ZIP");
  EXPECT_EQ(table.fullPath(2), "C:\\B\\TWO.ZIP");
  EXPECT_EQ(table.areaDir(2), "C:\\B\\");
  EXPECT_EQ(table.fileName(2), "TWO.ZIP");
  table.exchangeRows(3, 1);
  EXPECT_EQ(table.fullPath(1), "");
  EXPECT_EQ(table.fileName(1), "");
  EXPECT_EQ(table.fileName(3), "ONE.ZIP");
  table.exchangeRows(2, 2);
  EXPECT_EQ(table.fullPath(2), "C:\\B\\TWO.ZIP");
}

TEST(DownloadTableRows, PaddingExtendsTheNameWithBlanksToThirteen) {
  const struct {
    std::string fullPath;
    std::string padded;
  } cases[] = {
      {"C:\\F\\FOO.ZIP", "FOO.ZIP      "},
      {"C:\\F\\", "             "},
      {"", "             "},
      {"C:\\F\\FILENAME.EXT", "FILENAME.EXT "},
      {"C:\\F\\FILENAME.EXTX", "FILENAME.EXTX"},
      {"C:\\F\\LONG-FILE-NAME.ZIP", "LONG-FILE-NAME.ZIP"},
      {"C:\\F\\ FOO.ZIP", " FOO.ZIP     "},
  };
  for (const auto& c : cases) {
    DownloadTable table(2);
    table.storeFullPath(1, c.fullPath);
    table.storeFullPath(2, "C:\\NEXT\\ROW.ZIP");
    table.padFileName(1);
    EXPECT_EQ(table.fileName(1), c.padded) << c.fullPath;
    table.padFileName(1);
    EXPECT_EQ(table.fileName(1), c.padded) << c.fullPath;
    // Padding changes nothing else of this row or the next.
    EXPECT_EQ(table.fullPath(1), c.fullPath);
    EXPECT_EQ(table.fullPath(2), "C:\\NEXT\\ROW.ZIP");
    EXPECT_EQ(table.fileName(2), "ROW.ZIP");
  }
}

TEST(DownloadTableRows, ViewsStayValidAcrossPaddingAndExchanges) {
  DownloadTable table(2);
  table.storeFullPath(1, "C:\\F\\A.ZIP");
  table.storeFullPath(2, "C:\\F\\B.ZIP");
  const std::string_view path = table.fullPath(1);
  table.padFileName(1);
  table.padFileName(2);
  table.exchangeRows(1, 2);
  EXPECT_EQ(path, "C:\\F\\A.ZIP");
  EXPECT_EQ(table.fileName(2), "A.ZIP        ");
}

}  // namespace
}  // namespace zephalon
