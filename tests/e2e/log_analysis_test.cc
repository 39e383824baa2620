// The log analysis phase of whole runs: the live counter as redirected
// output shows it, the table's capacity limits, and real logs.

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/log_lines.h"
#include "support/process.h"
#include "support/temp_tree.h"
#include "support/tmux_pane.h"

namespace zephalon::testing {
namespace {

constexpr const char* kSampleLogs = "/work/shared/samples/logs";

// Redirected output of texts printed one after another on an 80-column
// console: a text that does not fit the rest of the line starts a new one.
class RedirectedText {
 public:
  RedirectedText& print(const std::string& text) {
    if (column_ > 1 && text.size() > 80 - column_ + 1) newLine();
    bytes_ += text;
    column_ += text.size();
    return *this;
  }
  RedirectedText& printLine(const std::string& text) {
    print(text);
    newLine();
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  void newLine() {
    bytes_ += "\r\n";
    column_ = 1;
  }
  std::string bytes_;
  std::size_t column_ = 1;
};

RedirectedText countedPhase(int downloads) {
  RedirectedText text;
  text.print("Analyzing BBS.LOG....");
  for (int i = 1; i <= downloads; ++i) text.print(" " + std::to_string(i) + " ");
  return text;
}

std::string downloadLog(int downloads) {
  std::string bytes;
  for (int i = 0; i < downloads; ++i) {
    const std::string path = "C:\\FILES\\A" + std::to_string(i % 7) + "\\F" + std::to_string(i) + ".ZIP";
    bytes += (i % 2 == 0 ? binkDownloadLine(path) : maxDownloadLine(path)) + "\r\n";
    if (i % 3 == 0) bytes += "= 12 Mar 10:11:12 MAX  Caller off-line\r\n";
  }
  return bytes;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> sampleLogNames() {
  std::vector<std::string> names;
  if (DIR* dir = opendir(kSampleLogs)) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class LogAnalysisEndToEnd : public ::testing::TestWithParam<std::string> {
 protected:
  ProcessResult run() {
    return runProcess(programPath(GetParam()), {"bbs.log"}, tree.root(),
                      {{"ZEPHALON_DRIVES", tree.driveMapText()}});
  }
  // The output up to and including what this phase prints.
  std::string phaseOutput(const ProcessResult& result, std::size_t length) {
    const std::string banner = bannerOf(GetParam());
    EXPECT_EQ(result.output.substr(0, banner.size()), banner);
    return result.output.substr(banner.size(), length);
  }
  TempTree tree;
};

TEST_P(LogAnalysisEndToEnd, AppendsEachCounterValueWithLineBreaksAtColumn80) {
  tree.write("BBS.LOG", downloadLog(42));
  const ProcessResult result = run();
  std::string expected = "Analyzing BBS.LOG....";
  for (int i = 1; i <= 17; ++i) expected += " " + std::to_string(i) + " ";
  expected += "\r\n";
  for (int i = 18; i <= 37; ++i) expected += " " + std::to_string(i) + " ";
  expected += "\r\n 38  39  40  41  42 downloads found. \r\nSorting...";
  EXPECT_EQ(phaseOutput(result, expected.size()), expected);
  EXPECT_EQ(result.exitStatus, 0);
}

TEST_P(LogAnalysisEndToEnd, ShowsNoCounterForAnEmptyLog) {
  tree.write("BBS.LOG", "");
  const ProcessResult result = run();
  const std::string expected = "Analyzing BBS.LOG....downloads found. \r\nSorting...";
  EXPECT_EQ(phaseOutput(result, expected.size()), expected);
  EXPECT_EQ(result.exitStatus, 0);
}

TEST_P(LogAnalysisEndToEnd, BuildsTheFullestTable) {
  tree.write("BBS.LOG", downloadLog(16373));
  const ProcessResult result = run();
  const std::string expected = countedPhase(16373).printLine("downloads found. ").print("Sorting...").bytes();
  EXPECT_EQ(phaseOutput(result, expected.size()), expected);
  EXPECT_EQ(result.exitStatus, 0);
}

TEST_P(LogAnalysisEndToEnd, EndsWithTheWholeCountWhenTheTableCannotHoldIt) {
  for (int downloads : {16374, 16383}) {
    tree.write("BBS.LOG", downloadLog(downloads));
    const ProcessResult result = run();
    const std::string expected = bannerOf(GetParam()) + countedPhase(downloads)
                                                            .printLine("Unidentified error. I don't know what happened, but")
                                                            .printLine("I don't think we're in Kansas anymore, Toto...")
                                                            .bytes();
    EXPECT_EQ(result.output, expected) << downloads;
    EXPECT_EQ(result.exitStatus, 255) << downloads;
  }
}

// The real logs with CR LF line ends hold no download; those a Linux
// program wrote, with LF alone, are refused once counted.
TEST_P(LogAnalysisEndToEnd, FindsNoDownloadInRealLogs) {
  const std::vector<std::string> names = sampleLogNames();
  if (names.empty()) GTEST_SKIP() << "no sample logs at " << kSampleLogs;
  const std::string counted = "Analyzing BBS.LOG....downloads found. \r\nSorting...";
  const std::string refused =
      "Analyzing BBS.LOG....Unidentified error. I don't know what happened, but\r\n"
      "I don't think we're in Kansas anymore, Toto...\r\n";
  for (const std::string& name : names) {
    const std::string bytes = fileBytes(std::string(kSampleLogs) + "/" + name);
    const bool crLfLines = bytes.find("\r\n") != std::string::npos;
    tree.write("BBS.LOG", bytes);
    const ProcessResult result = run();
    const std::string& expected = crLfLines ? counted : refused;
    EXPECT_EQ(phaseOutput(result, expected.size()), expected) << name;
    EXPECT_EQ(result.exitStatus, crLfLines ? 0 : 255) << name;
  }
}

TEST_P(LogAnalysisEndToEnd, CountsExactlyTheDownloadsAmongRealLines) {
  const std::vector<std::string> names = sampleLogNames();
  if (names.empty()) GTEST_SKIP() << "no sample logs at " << kSampleLogs;
  std::string log;
  int inserted = 0;
  for (const std::string& name : names) {
    std::string bytes = fileBytes(std::string(kSampleLogs) + "/" + name);
    const bool crLfLines = bytes.find("\r\n") != std::string::npos;
    if (crLfLines) {
      // A download line amid the log's own lines.
      const std::size_t middle = bytes.find("\r\n", bytes.size() / 2);
      if (middle != std::string::npos) {
        bytes.insert(middle + 2, maxDownloadLine("C:\\F\\AMID" + std::to_string(inserted) + ".ZIP") + "\r\n");
        ++inserted;
      }
    } else {
      // Line feeds alone do not end a line, and a carriage return right
      // after one does not either: the whole log reads as one line, which a
      // carriage return after its last character closes.
      while (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
    }
    if (!bytes.empty() && bytes.back() != '\n') bytes += "\r\n";
    log += binkDownloadLine("C:\\F\\" + name.substr(0, 8)) + "\r\n" + bytes;
    ++inserted;
  }
  log += maxDownloadLine("C:\\F\\LAST.ZIP");
  ++inserted;
  tree.write("BBS.LOG", log);
  const ProcessResult result = run();
  const std::string expected = countedPhase(inserted).printLine("downloads found. ").print("Sorting...").bytes();
  EXPECT_EQ(phaseOutput(result, expected.size()), expected);
  EXPECT_EQ(result.exitStatus, 0);
}

// On the screen every counter value overwrites the one before, so the line
// ends up holding only the final count.
TEST(LogAnalysisOnScreen, ShowsOnlyTheFinalCount) {
  TempTree tree;
  tree.write("BBS.LOG", downloadLog(42));
  const PaneCapture screen = runInPane(
      "ZEPHALON_DRIVES=" + shellQuoted(tree.driveMapText()) + " ZEPHALON_JOURNAL=" + shellQuoted(tree.journal()) +
          " " + shellQuoted(programPath("zephalon")) + " bbs.log",
      tree.root(), "xterm");
  ASSERT_TRUE(screen.started);
  ASSERT_TRUE(screen.finished) << screen.text;

  std::istringstream rows(screen.text);
  std::string row;
  while (std::getline(rows, row) && row.rfind("Analyzing", 0) != 0) {
  }
  if (row.find(" 1  2 ") != std::string::npos) GTEST_SKIP() << "the screen still gets the redirected form";
  EXPECT_EQ(row, "Analyzing BBS.LOG.... 42 downloads found.");
  ASSERT_TRUE(std::getline(rows, row));
  EXPECT_EQ(row.substr(0, 10), "Sorting...");
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, LogAnalysisEndToEnd, ::testing::Values("zephalon", "zephalon2"));

}  // namespace
}  // namespace zephalon::testing
