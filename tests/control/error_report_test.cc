#include "control/error_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_error.h"
#include "console/console.h"
#include "control/driver.h"
#include "files/text_files.h"
#include "support/temp_tree.h"

namespace zephalon {
namespace {

using testing::ServicesOnTree;
using testing::TempTree;

const std::vector<std::string> kUnidentified = {"Unidentified error. I don't know what happened, but",
                                                "I don't think we're in Kansas anymore, Toto..."};

std::vector<std::string> linesFor(RunErrorCode code) {
  std::vector<std::string> lines;
  for (std::string_view line : errorMessageLines(code)) lines.emplace_back(line);
  return lines;
}

TEST(ErrorReport, EachCodeHasItsLines) {
  struct Case {
    RunErrorCode code;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {kIllegalFunctionCall, {"An internal error has occurred ! Should not happen.", "Alert programmer !"}},
      {kOverflow, {"Overflow error ! Try to reduce your files' lengths !"}},
      {kOutOfMemory, {"Out of memory, I think... I can't remember..."}},
      {kDivisionByZero, {"My hovercraft is full of eels ! Division by zero error."}},
      {kFileNotFound, {"File not found. Check your log and files"}},
      {kFileAlreadyOpen, {"I cannot open a file !"}},
      {kDeviceIoError, {"Uh oh ! Device I/O error! Please, panic !"}},
      {kDiskFull, {"Disk full error ! Better buy a new hard disk !"}},
      {kPermissionDenied, {"Sorry pal, I can't lock a file ! Check that nothing else is",
                           "writing to the log or accessing the FILES.BBS's."}},
  };
  for (const Case& c : cases) EXPECT_EQ(linesFor(c.code), c.lines) << c.code;
  for (const RunErrorCode other :
       {kSubscriptOutOfRange, kOutOfStringSpace, kDeviceTimeout, kDeviceFault, kOutOfPaper, kBadFileNameOrNumber,
        kBadFileMode, kInputPastEndOfFile, kBadFileName, kTooManyFiles, kDeviceUnavailable, kDiskNotReady,
        kDiskMediaError, kFeatureUnavailable, kPathFileAccessError, kPathNotFound}) {
    EXPECT_EQ(linesFor(other), kUnidentified) << other;
  }
  // A value that names no code at all is unidentified too.
  for (const int16_t value : {0, -1, 1, 32767, -32768}) {
    EXPECT_EQ(linesFor(static_cast<RunErrorCode>(value)), kUnidentified) << value;
  }
}

TEST(ErrorReport, TheFirstLineContinuesAnUnfinishedLineAndChannelsAreEnded) {
  TempTree tree;
  ServicesOnTree on(tree);
  on.files.openFile("FILES.BAK", 1, OpenMode::WriteDenyWrite);
  on.files.writeLine(1, "COPY");
  on.captured.console().printText("Sorting...");
  EXPECT_EQ(reportRunError(on.services, kDeviceIoError), 255);
  EXPECT_EQ(on.captured.text(), "Sorting...Uh oh ! Device I/O error! Please, panic !\r\n");
  EXPECT_EQ(on.host.openDescriptors(), 0u);
  EXPECT_EQ(tree.read("files.bak"), "COPY\r\n");  // buffered lines written out
}

TEST(ErrorReport, AFirstLineThatDoesNotFitStartsOnTheNextLine) {
  TempTree tree;
  ServicesOnTree on(tree);
  const std::string counter = "Analyzing C:\\LOGS\\BBS.LOG.... 1234 ";  // 32 columns
  on.captured.console().printText(counter);
  EXPECT_EQ(reportRunError(on.services, kPermissionDenied), 255);
  EXPECT_EQ(on.captured.text(), counter + "\r\n" +
                                    "Sorry pal, I can't lock a file ! Check that nothing else is\r\n"
                                    "writing to the log or accessing the FILES.BBS's.\r\n");
}

TEST(ErrorReport, AnUnknownCodeGivesTwoLines) {
  TempTree tree;
  ServicesOnTree on(tree);
  EXPECT_EQ(reportRunError(on.services, kInputPastEndOfFile), 255);
  EXPECT_EQ(on.captured.text(), kUnidentified[0] + "\r\n" + kUnidentified[1] + "\r\n");
}

// A console whose every print fails, as a broken output device would.
class FailingConsole : public Console {
 public:
  void setTextColor(int) override {}
  void printText(std::string_view) override { raiseRunError(kDeviceFault); }
  void printLine(std::string_view) override {
    ++prints;
    raiseRunError(kDeviceFault);
  }
  int cursorRow() const override { return 1; }
  int cursorColumn() const override { return 1; }
  void moveCursor(int, int) override {}
  void finish() override { raiseRunError(kDeviceFault); }
  int prints = 0;
};

TEST(ErrorReport, ASecondErrorWhileReportingEndsAtOnce) {
  TempTree tree;
  ServicesOnTree on(tree);
  on.files.openFile("OUT.TXT", 2, OpenMode::WriteDenyWrite);
  on.files.writeLine(2, "KEPT");
  FailingConsole failing;
  RunServices services{failing, on.dos, on.files};
  EXPECT_EQ(reportRunError(services, kPermissionDenied), 255);
  EXPECT_EQ(failing.prints, 1);
  EXPECT_EQ(on.host.openDescriptors(), 0u);
  EXPECT_EQ(tree.read("out.txt"), "KEPT\r\n");
}

}  // namespace
}  // namespace zephalon
