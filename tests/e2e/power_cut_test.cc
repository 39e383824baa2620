// A power cut at any point of a run, rebuilt from the run's own trace of
// what it did to the disk: what had not been flushed is lost, or kept, or
// kept in part; directory changes not synced are lost or kept. Each state
// is followed by the next ordinary run of the same log, which must leave
// every list as one whole run does, or as two when the cut came after the
// first had finished. Both programs, with and without backups of earlier
// runs in the tree.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "control/driver.h"
#include "reliability/disk_trace.h"
#include "reliability/small_tree.h"
#include "support/captured_console.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

struct RunOutcome {
  int status;
  std::string output;
};

RunOutcome runOn(const TempTree& tree, HostFileSystem& host, const ProgramFlavour& flavour) {
  CapturedConsole captured;
  RunEnvironment environment{host, captured.console(), tree.drives(), tree.root(), -1};
  environment.journal.directory = tree.journal();
  return RunOutcome{runProgram(flavour, "bbs.log", environment), captured.text()};
}

// A run with a host of its own, which keeps no descriptor of a tree that
// was made anew since.
RunOutcome runOn(const TempTree& tree, const ProgramFlavour& flavour) {
  RealHostFileSystem real;
  return runOn(tree, real, flavour);
}

bool isJournal(const std::string& path, const std::string& journal) {
  return path.compare(0, journal.size() + 5, journal + "/run-") == 0 && path.size() > 8 &&
         path.compare(path.size() - 8, 8, ".journal") == 0;
}

// The point after which the run has counted its log for good: its
// journal's last record, that it did, written.
std::size_t countedAt(const std::vector<DiskEvent>& events, const std::string& journal) {
  std::size_t at = events.size();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind == DiskEvent::Wrote && isJournal(events[i].path, journal) &&
        events[i].bytes.compare(0, 10, "committed ") == 0) {
      at = i + 1;
    }
  }
  return at;
}

// The point after which the run has finished for good: its journal gone.
std::size_t finishedAt(const std::vector<DiskEvent>& events, const std::string& journal) {
  std::size_t at = events.size();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind == DiskEvent::Removed && isJournal(events[i].path, journal)) at = i + 1;
  }
  return at;
}

TEST(PowerCut, AtAnyPointTheNextRunLeavesEveryListCountedOnce) {
  for (const ProgramFlavour* flavour : {&kZephalonFlavour, &kZephalon2Flavour}) {
    for (const bool withBackups : {false, true}) {
      const std::string variant =
          std::string(flavour->programName) + (withBackups ? ", backups in place" : ", no backups yet");
      TempTree tree;
      const std::vector<std::string> roots = {tree.root(), tree.journal()};
      writeSmallTree(tree, withBackups);
      const DiskState before = diskStateOf(roots);
      std::vector<DiskEvent> events;
      std::map<std::string, uint64_t> initialNodes;
      {
        RealHostFileSystem real;
        DiskTrace trace(real, roots);
        ASSERT_EQ(runOn(tree, trace, *flavour).status, kExitOrderly) << variant;
        events = trace.events;
        initialNodes = trace.initialNodes();
      }
      const std::map<std::string, std::string> once = smallTreeListsOf(tree);
      ASSERT_EQ(runOn(tree, *flavour).status, kExitOrderly) << variant;
      const std::map<std::string, std::string> twice = smallTreeListsOf(tree);
      const std::size_t counted = countedAt(events, tree.journal());
      const std::size_t finished = finishedAt(events, tree.journal());
      if (std::getenv("ZEPHALON_DUMP_TRACE") != nullptr) {
        for (std::size_t i = 0; i < events.size(); ++i) {
          std::cout << i << " " << events[i].kind << " " << events[i].path << " " << events[i].to << " n" << events[i].node
                    << " @" << events[i].offset << " " << events[i].bytes.size() << std::endl;
        }
      }

      int states = 0, wrong = 0;
      for (std::size_t at = 0; at <= events.size(); ++at) {
        for (const CutKeeps keeps : kEveryCutKind) {
          ++states;
          writeDiskState(stateAfterCut(before, initialNodes, events, at, keeps, static_cast<unsigned>(at)), roots);
          const RunOutcome next = runOn(tree, *flavour);
          const std::map<std::string, std::string>& expected = at >= finished ? twice : once;
          // Once the record that the log was counted may have reached the
          // disk, the next run may find it (until the journal's removal is
          // on the disk), and then counts nothing.
          const bool mayFindItCounted = at >= counted;
          const bool endedRight =
              next.status == kExitOrderly || (mayFindItCounted && next.status == kExitCountedBefore);
          if (endedRight && smallTreeListsOf(tree) == (next.status == kExitCountedBefore ? once : expected)) continue;
          ++wrong;
          ADD_FAILURE() << variant << ": a cut before event " << at << " of " << events.size() << " ("
                        << cutKeepsName(keeps) << "), then a run: status " << next.status << ", lists "
                        << (smallTreeListsOf(tree) == expected ? "right" : "wrong") << "\n"
                        << next.output;
          if (wrong > 5) return;
        }
      }
      std::cout << "power cut | " << variant << " | events " << events.size() << " | states " << states
                << " | wrong after the next run " << wrong << std::endl;
    }
  }
}

}  // namespace
}  // namespace zephalon::testing
