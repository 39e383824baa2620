// The file-list update in whole runs: missing, hidden and held lists, a
// disk that fills during a rewrite, and real FILES.BBS lists.

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/driver.h"
#include "host/host_file_system.h"
#include "support/dos_lines.h"
#include "support/fake_host_file_system.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/share_holder.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

const std::string kLockLines = crlf(
    "Sorry pal, I can't lock a file ! Check that nothing else is\n"
    "writing to the log or accessing the FILES.BBS's.\n");

std::string dots(std::size_t count) { return std::string(count, '.'); }

std::string logOf(const std::vector<std::string>& paths) {
  std::string log;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    log += (k % 2 == 0 ? binkDownloadLine(paths[k]) : maxDownloadLine(paths[k])) + "\r\n";
  }
  return log;
}

// The line the counter and its progress dots leave for a log of `downloads`
// lines whose sort makes `comparisons` comparisons.
std::string progressLines(int downloads, int comparisons) {
  std::string text = "Analyzing BBS.LOG....";
  for (int k = 1; k <= downloads; ++k) text += " " + std::to_string(k) + " ";
  return text + "downloads found. \r\nSorting..." + dots(static_cast<std::size_t>(comparisons)) + "done !\r\n";
}

class FileListRun : public ::testing::TestWithParam<std::string> {
 protected:
  ProcessResult run() {
    return runProcess(programPath(GetParam()), {"bbs.log"}, tree.root(), {{"ZEPHALON_DRIVES", tree.driveMapText()}});
  }
  std::string banner() const { return bannerOf(GetParam()); }
  TempTree tree;
};

TEST_P(FileListRun, ReportsMissingAndHiddenListsAndGoesOn) {
  tree.write("BBS.LOG", logOf({"C:\\FILES\\NONE\\A.ZIP", "C:\\FILES\\UTIL\\FOO.ZIP", "C:\\GONE\\B.ZIP"}));
  tree.makeDirectory("FILES/NONE");
  tree.write("FILES/UTIL/FILES.BBS", "FOO.ZIP  A fine archiver\r\n");
  const ProcessResult result = run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, banner() + progressLines(3, 2) +
                               crlf("File C:\\FILES\\NONE\\FILES.BBS not found !\n"
                                    "C:\\FILES\\UTIL\\FOO.ZIP...................1\n"
                                    "File C:\\GONE\\FILES.BBS not found !\n"
                                    "\nFinished !\n"));
  EXPECT_FALSE(tree.exists("FILES/NONE/files.bak"));
  EXPECT_FALSE(tree.exists("FILES/NONE/FILES.BBS"));
  EXPECT_FALSE(tree.exists("GONE"));
}

TEST_P(FileListRun, AHiddenListCountsAsMissing) {
  tree.write("BBS.LOG", logOf({"C:\\FILES\\UTIL\\FOO.ZIP"}));
  tree.write("FILES/UTIL/FILES.BBS", "FOO.ZIP  A fine archiver\r\n");
  if (!tree.setDosAttributes("FILES/UTIL/FILES.BBS", 0x02)) GTEST_SKIP() << "no extended attributes here";
  const ProcessResult result = run();
  EXPECT_EQ(result.output,
            banner() + progressLines(1, 0) + crlf("File C:\\FILES\\UTIL\\FILES.BBS not found !\n\nFinished !\n"));
  EXPECT_EQ(tree.read("FILES/UTIL/FILES.BBS"), "FOO.ZIP  A fine archiver\r\n");
  EXPECT_FALSE(tree.exists("FILES/UTIL/files.bak"));
}

// The second area's list is held by the BBS: the run ends at the second,
// the first area's list gets its old bytes back (all or nothing: running
// the log again counts it once), and the third is not touched.
TEST_P(FileListRun, AHeldListEndsTheRunWithNoListDamaged) {
  const std::string a = "A.ZIP  first\r\n", b = "B.ZIP  second\r\n", c = "C.ZIP  third\r\n";
  for (const std::string held : {"ReadShared", "ReadDenyAll", "WriteDenyWrite", "Hold"}) {
    TempTree tree;
    tree.write("BBS.LOG", logOf({"C:\\B\\B.ZIP", "C:\\C\\C.ZIP", "C:\\A\\A.ZIP"}));
    tree.write("A/FILES.BBS", a);
    tree.write("B/FILES.BBS", b);
    tree.write("C/FILES.BBS", c);
    ShareHolder holder(tree, "C:\\B\\FILES.BBS", held);
    ASSERT_EQ(holder.answer(), "ready");
    const ProcessResult result =
        runProcess(programPath(GetParam()), {"bbs.log"}, tree.root(), {{"ZEPHALON_DRIVES", tree.driveMapText()}});
    EXPECT_EQ(result.output, banner() + progressLines(3, 3) + crlf("C:\\A\\A.ZIP" + dots(30) + "1\n") + kLockLines)
        << held;
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(tree.read("A/FILES.BBS"), a);
    EXPECT_EQ(tree.read("B/FILES.BBS"), b) << held;
    // A hold against writers lets the backup through; the rewrite is then
    // refused before the list is touched.
    EXPECT_EQ(tree.read("B/files.bak"), held == "Hold" ? b : "<missing>") << held;
    EXPECT_EQ(tree.read("C/FILES.BBS"), c);
    EXPECT_FALSE(tree.exists("C/files.bak"));
  }
}

// A run keeps each list it rewrote to itself until it ends, a descriptor
// each: more lists than the soft limit of open files (1,024 under cron on
// most systems) are all counted, the hard limit allowing.
TEST_P(FileListRun, MoreListsThanTheSoftLimitOfOpenFilesAreAllCounted) {
  constexpr int kAreas = 80;
  std::vector<std::string> downloads;
  for (int k = 0; k < kAreas; ++k) {
    const std::string area = "A" + std::to_string(k);
    tree.write("F/" + area + "/FILES.BBS", area + ".ZIP  one\r\n");
    downloads.push_back("C:\\F\\" + area + "\\" + area + ".ZIP");
  }
  tree.write("BBS.LOG", logOf(downloads));
  ProcessOptions options;
  options.openFileLimit = kAreas / 2;
  const ProcessResult result = runProcess(programPath(GetParam()), {"bbs.log"}, tree.root(),
                                          {{"ZEPHALON_DRIVES", tree.driveMapText()}}, options);
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  for (int k = 0; k < kAreas; ++k) {
    const std::string area = "A" + std::to_string(k);
    const std::string name = area + ".ZIP";
    EXPECT_EQ(tree.read("F/" + area + "/FILES.BBS"), name + std::string(13 - name.size(), ' ') + "[   1] one\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, FileListRun, ::testing::Values("zephalon", "zephalon2"));

const std::pair<const char*, const ProgramFlavour*> kPrograms[] = {{"zephalon", &kZephalonFlavour},
                                                                   {"zephalon2", &kZephalon2Flavour}};

std::string longList() {
  std::string list;
  for (int k = 0; k < 120; ++k) list += "F" + std::to_string(1000 + k) + ".ZIP     entry number " + std::to_string(k) + "\r\n";
  return list;
}

// The disk fills while FILES.BBS is rewritten: the new list, 12 bytes
// longer with its two counters, outgrows the space the cut gave back. The
// list is put back as it was before the run, in the space it had.
TEST(FileListFaults, ADiskThatFillsDuringARewriteLeavesTheListAsItWas) {
  const std::string list = longList();
  ASSERT_GT(list.size(), 2000u);
  for (const auto& [program, flavour] : kPrograms) {
    for (const std::size_t spare : {std::size_t{0}, std::size_t{6}, std::size_t{11}}) {
      TempTree tree;
      tree.write("BBS.LOG", logOf({"C:\\F\\F1000.ZIP", "C:\\F\\F1119.ZIP"}));
      tree.write("F/FILES.BBS", list);
      RealHostFileSystem real;
      FaultInjectingFileSystem host(real);
      host.limitWrites(list.size() + spare, ENOSPC);  // files.bak takes list.size()
      CapturedConsole captured;
      RunEnvironment environment{host, captured.console(), tree.drives(), tree.root()};
      EXPECT_EQ(runProgram(*flavour, "bbs.log", environment), 255);
      const std::string text = captured.text();
      EXPECT_EQ(text.substr(text.size() - 48), "Disk full error ! Better buy a new hard disk !\r\n") << program;
      EXPECT_EQ(tree.read("F/FILES.BBS"), list) << program << " with " << spare << " bytes to spare";
      EXPECT_EQ(tree.read("F/files.bak"), list) << program;
      EXPECT_EQ(host.openDescriptors(), 0u);
    }
  }
}

TEST(FileListFaults, ADiskThatFillsDuringTheBackupLeavesTheListUntouched) {
  const std::string list = longList();
  for (const auto& [program, flavour] : kPrograms) {
    TempTree tree;
    tree.write("BBS.LOG", logOf({"C:\\F\\F1000.ZIP"}));
    tree.write("F/FILES.BBS", list);
    RealHostFileSystem real;
    FaultInjectingFileSystem host(real);
    host.limitWrites(1000, ENOSPC);
    CapturedConsole captured;
    RunEnvironment environment{host, captured.console(), tree.drives(), tree.root()};
    EXPECT_EQ(runProgram(*flavour, "bbs.log", environment), 255);
    EXPECT_NE(captured.text().find("Disk full error !"), std::string::npos) << program;
    EXPECT_EQ(tree.read("F/FILES.BBS"), list) << program;
  }
}

// Real lists written by BBS packages and sysops.
std::string sample(const std::string& name) {
  std::ifstream in(std::string("/work/shared/samples/filesbbs/") + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "sample list " << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> splitCrLf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  EXPECT_EQ(start, bytes.size()) << "every line of these lists ends with CR LF";
  return lines;
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

struct Area {
  std::string dir;                      // "A": C:\A\ on the host directory A
  std::string list;                     // the list's bytes
  std::map<std::string, int> counted;   // downloaded names and how often
  std::vector<std::string> notListed;   // downloads no line of the list names
};

TEST(FileListRealLists, CountedEntriesTakeTheLayoutAndEveryOtherLineComesThrough) {
  const std::string docs = sample("superhackerdocs-FILES.BBS");  // LF line ends only
  std::string docsCrLf;
  for (char ch : docs) docsCrLf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  const std::vector<Area> areas = {
      {"A", sample("bfds-batpwr1c-FILES.BBS"), {{"BATHINTS.ZIP", 2}, {"NOVBH_3.DOC", 1}}, {}},
      {"B", sample("bfds-batutl_1-FILES.BBS"), {{"MW3DCHAR.ZIP", 1}, {"TESTIF.ZIP", 3}}, {}},
      {"C", sample("bfds-batutl_2-FILES.OLD"), {}, {"NOTHERE.ZIP"}},
      {"D", sample("bfds-dv386_3j-FILES.BBS"), {{"132.BAT", 1}, {"VIEW80.EXE", 1}}, {}},
      {"R", sample("bfds-repo-root-FILES.BBS"), {{"ACD305.ZIP", 1}, {"YATU108.ZIP", 2}}, {"2ALL.ZIP"}},
      {"S", docs, {}, {"386.DOC", "LINUX.DOC"}},
      {"T", docsCrLf, {{"GVISION.DOC", 1}, {"TCPBOOK", 1}}, {"386TECH.DOC"}},
  };
  for (const auto& [program, flavour] : kPrograms) {
    TempTree tree;
    std::vector<std::string> downloads;
    for (const Area& area : areas) {
      tree.write(area.dir + "/FILES.BBS", area.list);
      for (const auto& [name, count] : area.counted) {
        for (int k = 0; k < count; ++k) downloads.push_back("C:\\" + area.dir + "\\" + name);
      }
      for (const std::string& name : area.notListed) downloads.push_back("C:\\" + area.dir + "\\" + name);
    }
    std::reverse(downloads.begin(), downloads.end());
    tree.write("BBS.LOG", logOf(downloads));

    const ProcessResult result =
        runProcess(programPath(program), {"bbs.log"}, tree.root(), {{"ZEPHALON_DRIVES", tree.driveMapText()}});
    EXPECT_EQ(result.exitStatus, 0) << program;

    // Every download of a name counts the first line that begins with the
    // name; from then on the name stands padded to 13 columns, and every
    // line that begins so, in any later list, is counted again. These lists
    // already keep their names in 13 columns.
    std::map<std::string, std::vector<std::string>> pathsOf;
    for (const Area& area : areas) {
      for (const auto& [name, count] : area.counted) {
        for (int k = 0; k < count; ++k) pathsOf[name].push_back("C:\\" + area.dir + "\\" + name);
      }
      for (const std::string& name : area.notListed) pathsOf[name].push_back("C:\\" + area.dir + "\\" + name);
    }
    std::set<std::string> padded;
    std::string reports;
    for (const Area& area : areas) {
      EXPECT_EQ(tree.read(area.dir + "/files.bak"), area.dir == "S" ? area.list + "\r\n" : area.list);
      if (area.dir == "S") {
        // Without carriage returns the whole list is a single line to DOS.
        // The line end the backup gives it directly follows a line feed, so
        // on reading the backup it stays part of that one line.
        EXPECT_EQ(tree.read("S/FILES.BBS"), area.list + "\r\n\r\n");
        continue;
      }
      std::string expected;
      for (const std::string& line : splitCrLf(area.list)) {
        std::string out = line;
        for (const auto& [name, paths] : pathsOf) {
          const std::string column = name + std::string(13 - name.size(), ' ');
          const std::string& begins = padded.count(name) != 0 ? column : name;
          if (line.compare(0, begins.size(), begins) != 0) continue;
          const std::string countText = std::to_string(paths.size());
          out = column + "[" + std::string(4 - countText.size(), ' ') + countText + "] " +
                trimmed(line.substr(begins.size()));
          for (std::size_t k = 1; k <= paths.size(); ++k) {
            reports += paths[k - 1] + dots(40 - paths[k - 1].size()) + std::to_string(k) + "\r\n";
          }
          padded.insert(name);
        }
        expected += out + "\r\n";
      }
      EXPECT_EQ(tree.read(area.dir + "/FILES.BBS"), expected) << program << " " << area.dir;
    }
    const std::size_t reportsAt = result.output.find("done !\r\n") + 8;
    EXPECT_EQ(result.output.substr(reportsAt), reports + "\r\nFinished !\r\n") << program;
  }
}

}  // namespace
}  // namespace zephalon::testing
