// What a whole run asks the host about names, counted through the fake
// file system: on a tree that does not change during the run, each
// directory is listed at most once.

#include <gtest/gtest.h>

#include <string>

#include "control/driver.h"
#include "host/host_file_system.h"
#include "support/captured_console.h"
#include "support/fake_host_file_system.h"
#include "support/log_lines.h"
#include "support/set_times_file_system.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

const std::pair<const char*, const ProgramFlavour*> kPrograms[] = {{"zephalon", &kZephalonFlavour},
                                                                   {"zephalon2", &kZephalon2Flavour}};

const std::string kList = "F1.ZIP       one\r\nF2.ZIP       two\r\n";

// Host names in upper case, as the BBS wrote them, so that each name's
// exact-case look finds it.
void writeUpperCaseTree(const TempTree& tree, int areas) {
  std::string log;
  for (int area = 0; area < areas; ++area) {
    const std::string dir = "AREA" + std::to_string(area);
    tree.write(dir + "/FILES.BBS", kList);
    tree.write(dir + "/FILES.BAK", "old\r\n");
    log += binkDownloadLine("C:\\" + dir + "\\F1.ZIP") + "\r\n";
  }
  tree.write("BBS.LOG", log);
}

// Host names in lower case, as a DOS emulator leaves them, so that every
// name's exact-case look misses and only the listings find it.
void writeLowerCaseTree(const TempTree& tree, int areas) {
  std::string log;
  for (int area = 0; area < areas; ++area) {
    const std::string dir = "area" + std::to_string(area);
    tree.write(dir + "/files.bbs", kList);
    tree.write(dir + "/files.bak", "old\r\n");
    log += binkDownloadLine("AREA" + std::to_string(area) + "\\F1.ZIP") + "\r\n";
  }
  tree.write("logs/bbs.log", log);
}

TEST(LookupCalls, AnUnchangedTreeHasEachDirectoryListedOnce) {
  constexpr int kAreas = 4;
  for (const auto& [program, flavour] : kPrograms) {
    TempTree tree;
    writeLowerCaseTree(tree, kAreas);
    RealHostFileSystem real;
    SetTimesFileSystem settled(real);
    FaultInjectingFileSystem host(settled);
    CapturedConsole captured;
    RunEnvironment environment{host, captured.console(), tree.drives(), tree.root()};
    ASSERT_EQ(runProgram(*flavour, "C:\\LOGS\\BBS.LOG", environment), 0) << captured.text();
    for (int area = 0; area < kAreas; ++area) {
      EXPECT_NE(tree.read("area" + std::to_string(area) + "/files.bbs"), kList) << program << ": counted";
    }
    EXPECT_LE(host.calls(HostCall::ListDirectory), kAreas + 2) << program;  // the areas, logs and the root
  }
}

// The search for a file and each open of it take its status once: an
// open's check before it opens shares the status its lookup took.
TEST(LookupCalls, EachSearchAndEachOpenTakesOneStatus) {
  constexpr int kAreas = 3;
  for (const auto& [program, flavour] : kPrograms) {
    TempTree tree;
    writeUpperCaseTree(tree, kAreas);
    RealHostFileSystem real;
    FaultInjectingFileSystem host(real);
    CapturedConsole captured;
    RunEnvironment environment{host, captured.console(), tree.drives(), tree.root()};
    ASSERT_EQ(runProgram(*flavour, "BBS.LOG", environment), 0) << captured.text();
    EXPECT_NE(tree.read("AREA2/FILES.BBS"), kList) << program << ": counted";
    // The log's search and its two opens by name (it is read twice), each
    // list's search, and every open of a list or its backup in its
    // directory.
    const int searches = 1 + kAreas;
    const int opens = 2 + host.calls(HostCall::OpenInDirectory);
    EXPECT_EQ(host.calls(HostCall::Status), searches + opens) << program;
  }
}

}  // namespace
}  // namespace zephalon::testing
