// What a whole run asks the host about names, counted through the fake
// file system: on a tree that does not change during the run, each
// directory is listed at most once.

#include <gtest/gtest.h>

#include <string>

#include "control/driver.h"
#include "host/host_file_system.h"
#include "support/captured_console.h"
#include "support/fake_host_file_system.h"
#include "support/forwarding_host_file_system.h"
#include "support/log_lines.h"
#include "support/set_times_file_system.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

const std::pair<const char*, const ProgramFlavour*> kPrograms[] = {{"zephalon", &kZephalonFlavour},
                                                                   {"zephalon2", &kZephalon2Flavour}};

const std::string kList = "F1.ZIP       one\r\nF2.ZIP       two\r\n";

// A tree of `areas` areas, each with its list and its backup, and a log
// with a download from each. Host names in lower case, as a DOS emulator
// leaves them, make every name's exact-case look miss, so that only the
// listings find them; in upper case, as the BBS wrote them, each look
// finds its name.
void writeTree(const TempTree& tree, int areas, bool lowerCase) {
  std::string log;
  for (int area = 0; area < areas; ++area) {
    const std::string dir = (lowerCase ? "area" : "AREA") + std::to_string(area);
    tree.write(dir + (lowerCase ? "/files.bbs" : "/FILES.BBS"), kList);
    tree.write(dir + (lowerCase ? "/files.bak" : "/FILES.BAK"), "old\r\n");
    log += binkDownloadLine("AREA" + std::to_string(area) + "\\F1.ZIP") + "\r\n";
  }
  tree.write(lowerCase ? "logs/bbs.log" : "LOGS/BBS.LOG", log);
}

// Runs the program on the tree through `host`; every list must be counted.
void runCounting(HostFileSystem& host, const TempTree& tree, const ProgramFlavour& flavour, int areas,
                 bool lowerCase) {
  CapturedConsole captured;
  RunEnvironment environment{host, captured.console(), tree.drives(), tree.root()};
  ASSERT_EQ(runProgram(flavour, "C:\\LOGS\\BBS.LOG", environment), 0) << captured.text();
  for (int area = 0; area < areas; ++area) {
    const std::string list =
        (lowerCase ? "area" : "AREA") + std::to_string(area) + (lowerCase ? "/files.bbs" : "/FILES.BBS");
    EXPECT_NE(tree.read(list), kList) << list << " counted";
  }
}

// Names an exact-case look did not find, counted.
class MissCounting : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  int status(const std::string& path, HostFileStatus& out) override {
    return counted(ForwardingFileSystem::status(path, out));
  }
  int stampOf(const std::string& path, HostEntryStamp& out) override {
    return counted(ForwardingFileSystem::stampOf(path, out));
  }
  int misses = 0;

 private:
  int counted(int result) {
    if (result == -ENOENT) ++misses;
    return result;
  }
};

// The exact-case spelling of a lower-case tree's names is looked for only
// until the directory's listing is kept: the listing tells then that it is
// not there.
TEST(LookupCalls, AnUnchangedTreeHasEachDirectoryListedOnce) {
  constexpr int kAreas = 4;
  for (const auto& [program, flavour] : kPrograms) {
    TempTree tree;
    writeTree(tree, kAreas, true);
    RealHostFileSystem real;
    SetTimesFileSystem settled(real);
    MissCounting missing(settled);
    FaultInjectingFileSystem host(missing);
    runCounting(host, tree, *flavour, kAreas, true);
    EXPECT_LE(host.calls(HostCall::ListDirectory), kAreas + 2) << program;  // the areas, logs and the root
    // The log, its directory, each area and its list, each once.
    EXPECT_LE(missing.misses, 2 + 2 * kAreas) << program;
  }
}

// The search for a file and each open of it take its status once: an
// open's check before it opens shares the status its lookup took.
TEST(LookupCalls, EachSearchAndEachOpenTakesOneStatus) {
  constexpr int kAreas = 3;
  for (const auto& [program, flavour] : kPrograms) {
    TempTree tree;
    writeTree(tree, kAreas, false);
    RealHostFileSystem real;
    FaultInjectingFileSystem host(real);
    runCounting(host, tree, *flavour, kAreas, false);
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
