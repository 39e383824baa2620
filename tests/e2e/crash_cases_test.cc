// The crashes a run must survive, one case each: a power cut that loses
// what was not synced (a new files.bak's entry, a new journal directory),
// a record a crash cut short, a run killed while another waits for its
// list, the BBS adding to a list once the run that cut it was killed, and
// a run killed once it had counted its log. Both programs.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "control/driver.h"
#include "reliability/disk_trace.h"
#include "reliability/killed_runs.h"
#include "reliability/list_states.h"
#include "support/captured_console.h"
#include "support/dos_lines.h"
#include "support/forwarding_host_file_system.h"
#include "support/log_lines.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

using Lists = std::map<std::string, std::string>;

const ProgramFlavour* const kFlavours[] = {&kZephalonFlavour, &kZephalon2Flavour};
const std::vector<std::string> kLists = {"A/FILES.BBS", "B/FILES.BBS"};
const std::string kUpload = "NEW.ZIP  uploaded once the run was gone\r\n";

// A's list spans a few blocks, so that a run stopped while it writes it
// leaves part of it.
std::string listA() {
  std::string list = " Area A\r\nA.ZIP  first\r\n";
  for (int k = 0; k < 40; ++k) list += "F" + std::to_string(k) + ".ZIP  a file nobody downloaded\r\n";
  return list + "A2.ZIP  second\r\n";
}

void writeTree(const TempTree& tree) {
  tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\A\\A.ZIP"), binkDownloadLine("C:\\B\\B.ZIP"),
                                   maxDownloadLine("C:\\A\\A2.ZIP")}));
  tree.write("A/FILES.BBS", listA());
  tree.write("B/FILES.BBS", "B.ZIP  bee\r\nOTHER.ZIP  not counted\r\n");
}

Lists listsOf(const TempTree& tree) {
  Lists lists;
  for (const std::string& list : kLists) lists[list] = tree.read(list);
  return lists;
}

void addUpload(const TempTree& tree) { tree.write("A/FILES.BBS", tree.read("A/FILES.BBS") + kUpload); }

// The lists after `runs` whole runs, the upload added to A's before the
// last when `upload`.
Lists afterRuns(const ProgramFlavour& flavour, int runs, bool upload = false) {
  TempTree tree;
  writeTree(tree);
  for (int k = 0; k < runs; ++k) {
    if (upload && k + 1 == runs) addUpload(tree);
    EXPECT_EQ(runKilledAt(tree, flavour, 0).status, kExitOrderly);
  }
  return listsOf(tree);
}

std::vector<DiskEvent> traceOfARun(const TempTree& tree, const ProgramFlavour& flavour) {
  RealHostFileSystem real;
  DiskTrace trace(real, {tree.root(), tree.journal()});
  CapturedConsole captured;
  RunEnvironment environment{trace, captured.console(), tree.drives(), tree.root(), -1};
  environment.journal.directory = tree.journal();
  EXPECT_EQ(runProgram(flavour, "bbs.log", environment), kExitOrderly);
  return trace.events;
}

// The first event at or after `from` that `matches`, or events.size().
template <typename Match>
std::size_t firstFrom(const std::vector<DiskEvent>& events, std::size_t from, Match matches) {
  for (std::size_t i = from; i < events.size(); ++i) {
    if (matches(events[i])) return i;
  }
  return events.size();
}

auto is(DiskEvent::Kind kind, const std::string& path) {
  return [kind, path](const DiskEvent& e) { return e.kind == kind && e.path == path; };
}

auto changes(const std::string& path) {
  return [path](const DiskEvent& e) { return (e.kind == DiskEvent::Wrote || e.kind == DiskEvent::Cut) && e.path == path; };
}

// A power cut loses directory entries that were never synced: a files.bak
// the run made must be in its directory for good before the list is cut,
// or the next run meets a cut list and no backup.
TEST(CrashCases, ANewBackupAndItsEntryAreOnTheDiskBeforeTheListIsCut) {
  for (const ProgramFlavour* flavour : kFlavours) {
    TempTree tree;
    writeTree(tree);
    const std::vector<DiskEvent> events = traceOfARun(tree, *flavour);
    for (const std::string area : {"A", "B"}) {
      SCOPED_TRACE(std::string(flavour->programName) + ", area " + area);
      const std::string directory = canonicalHostPath(tree.path(area));
      const std::size_t made = firstFrom(events, 0, is(DiskEvent::Created, directory + "/files.bak"));
      const std::size_t cut = firstFrom(events, 0, changes(directory + "/FILES.BBS"));
      ASSERT_LT(made, cut);
      ASSERT_LT(cut, events.size());
      EXPECT_LT(firstFrom(events, made, is(DiskEvent::SyncedFile, directory + "/files.bak")), cut);
      EXPECT_LT(firstFrom(events, made, is(DiskEvent::SyncedDirectory, directory)), cut);
    }
  }
}

// The first run of an account makes the journal directory: it must be in
// its parent for good, and the journal in it, before any list is cut.
TEST(CrashCases, AJournalDirectoryTheRunMakesIsOnTheDiskBeforeAnyListIsCut) {
  for (const ProgramFlavour* flavour : kFlavours) {
    SCOPED_TRACE(flavour->programName);
    TempTree tree;
    writeTree(tree);
    const std::vector<DiskEvent> events = traceOfARun(tree, *flavour);
    const std::string journal = canonicalHostPath(tree.journal());
    const std::size_t made = firstFrom(events, 0, is(DiskEvent::MadeDirectory, journal));
    const std::size_t named = firstFrom(events, made, [&](const DiskEvent& e) {
      return e.kind == DiskEvent::Renamed && e.to.compare(0, journal.size() + 5, journal + "/run-") == 0;
    });
    const std::size_t cut = firstFrom(events, 0, changes(canonicalHostPath(tree.path("A/FILES.BBS"))));
    ASSERT_LT(named, cut);
    ASSERT_LT(cut, events.size());
    EXPECT_LT(firstFrom(events, made, is(DiskEvent::SyncedDirectory, journal.substr(0, journal.rfind('/')))), cut);
    EXPECT_LT(firstFrom(events, named, is(DiskEvent::SyncedDirectory, journal)), cut);
  }
}

// The first kill that leaves A's list cut and its journal behind, found
// from the start of a run on a fresh tree; the tree is left in that state.
int killInTheMiddleOfA(const TempTree& tree, const ProgramFlavour& flavour) {
  for (int at = 1;; ++at) {
    writeTree(tree);
    const std::string clear = "rm -rf '" + tree.journal() + "'";
    if (std::system(clear.c_str()) != 0) return 0;
    if (runKilledAt(tree, flavour, at).status != 9) return 0;
    if (journalLeft(tree) && tree.read("A/FILES.BBS") != listA()) return at;
  }
}

std::string journalPath(const TempTree& tree) {
  for (const std::string& name : journalFiles(tree)) {
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".journal") == 0) return tree.journal() + "/" + name;
  }
  return "";
}

// A crash can leave the journal's last record cut short. The recovery cuts
// it off before it writes its own, so that what it writes is never lost
// with the fragment: killed at any call of its work, the run after it
// still finds the list going back, and puts it back whole.
TEST(CrashCases, ARecordACrashCutShortIsCutOffBeforeTheRecoveryWritesAny) {
  for (const ProgramFlavour* flavour : kFlavours) {
    SCOPED_TRACE(flavour->programName);
    const Lists once = afterRuns(*flavour, 1);
    TempTree tree;
    ASSERT_GT(killInTheMiddleOfA(tree, *flavour), 0);
    std::ofstream(journalPath(tree), std::ios::app) << "done 1 12";  // no line end: cut short
    const std::vector<std::string> roots = {tree.root(), tree.journal()};
    const DiskState left = diskStateOf(roots);
    const Ending recovery = runKilledAt(tree, *flavour, 0);
    ASSERT_EQ(recovery.status, kExitOrderly);
    EXPECT_EQ(listsOf(tree), once);
    for (int at = 1; at <= recovery.callsBeforeTheLog; ++at) {
      writeDiskState(left, roots);
      ASSERT_EQ(runKilledAt(tree, *flavour, at).status, 9);
      EXPECT_EQ(runKilledAt(tree, *flavour, 0).status, kExitOrderly) << "recovery killed at " << at;
      EXPECT_EQ(listsOf(tree), once) << "recovery killed at " << at;
    }
  }
}

// Stops the process at its first write to `list`, once the list is cut,
// and tells through `ready`.
class StopAtTheList : public ForwardingFileSystem {
 public:
  StopAtTheList(HostFileSystem& inner, std::string list, int ready)
      : ForwardingFileSystem(inner), list_(std::move(list)), ready_(ready) {}
  ssize_t write(int fd, const void* buffer, size_t size) override {
    std::string path;
    if (locationOf(fd, path) == 0 && path == list_) {
      const char byte = 1;
      if (::write(ready_, &byte, 1) != 1) _exit(125);
      for (;;) pause();
    }
    return ForwardingFileSystem::write(fd, buffer, size);
  }

 private:
  std::string list_;
  int ready_;
};

pid_t startRun(const TempTree& tree, const ProgramFlavour& flavour, const std::string& stopAt, int ready) {
  const pid_t child = fork();
  if (child != 0) return child;
  RealHostFileSystem real;
  StopAtTheList host(real, stopAt, ready);
  CapturedConsole captured;
  RunEnvironment environment{host, captured.console(), tree.drives(), tree.root(), -1};
  environment.journal.directory = tree.journal();
  environment.actAsOwners = actAsOwnersHere();
  _exit(runProgram(flavour, "bbs.log", environment));
}

// A second run waits for a list the first one keeps; the first is killed
// meanwhile, its list cut. The waiting run puts that list back before it
// copies it to files.bak, and counts every download once.
TEST(CrashCases, ARunWaitingForAListPutsBackWhatTheRunHoldingItLeft) {
  for (const ProgramFlavour* flavour : kFlavours) {
    SCOPED_TRACE(flavour->programName);
    const Lists once = afterRuns(*flavour, 1);
    TempTree tree;
    writeTree(tree);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t first = startRun(tree, *flavour, canonicalHostPath(tree.path("A/FILES.BBS")), ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const pid_t second = startRun(tree, *flavour, "", ready[1]);
    usleep(300'000);  // the second run waits for A's list meanwhile
    kill(first, SIGKILL);
    int status = 0;
    waitpid(first, &status, 0);
    waitpid(second, &status, 0);
    close(ready[0]);
    close(ready[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kExitOrderly);
    EXPECT_EQ(listsOf(tree), once);
    EXPECT_FALSE(journalLeft(tree));
  }
}

// Once a run is killed, nothing holds the BBS back: it lists an upload in
// A's list, whether the run had not cut it yet, had cut it and written
// part of its rewrite, or had finished it. The next run keeps the upload
// and counts every download once, wherever the first was killed.
TEST(CrashCases, WhatTheBbsAddsToAListOnceTheRunThatCutItWasKilledIsKept) {
  for (const ProgramFlavour* flavour : kFlavours) {
    SCOPED_TRACE(flavour->programName);
    const Lists once = afterRuns(*flavour, 1);
    const Lists onceWithUpload = afterRuns(*flavour, 1, true);
    const Lists twiceWithUpload = afterRuns(*flavour, 2, true);
    // A run that ends with 65 counts nothing: the upload stays after the
    // killed run's counts.
    Lists countedWithUpload = once;
    countedWithUpload["A/FILES.BBS"] += kUpload;
    TempTree tree;
    writeTree(tree);
    const int calls = runKilledAt(tree, *flavour, 0).calls;
    int kills = 0, cutAndWritten = 0;
    for (int at = 1; at <= calls; ++at) {
      writeTree(tree);
      const std::string clear = "rm -rf '" + tree.journal() + "'";
      ASSERT_EQ(std::system(clear.c_str()), 0);
      if (runKilledAt(tree, *flavour, at).status != 9) break;
      ++kills;
      const bool finished = !journalLeft(tree) && tree.read("A/FILES.BBS") != listA();
      if (journalLeft(tree) && tree.read("A/FILES.BBS") != listA()) ++cutAndWritten;
      addUpload(tree);
      const int status = runKilledAt(tree, *flavour, 0).status;
      const Lists& expected = status == kExitCountedBefore ? countedWithUpload
                              : finished                   ? twiceWithUpload
                                                           : onceWithUpload;
      EXPECT_TRUE(status == kExitOrderly || status == kExitCountedBefore) << "killed at " << at << ": " << status;
      EXPECT_EQ(listsOf(tree), expected) << "killed at " << at;
    }
    std::cout << "upload after a kill | " << flavour->programName << " | kills " << kills
              << " | with A cut and rewritten in part or whole " << cutAndWritten << std::endl;
    EXPECT_GT(cutAndWritten, 0);
  }
}

// Killed after its last list, once it has recorded that it counted its log
// and before it could say so, a run leaves that record: the next run over
// the same log counts nothing and ends with 65 (as long as the log is
// there), a run over another log counts it and drops the record.
TEST(CrashCases, ARunKilledOnceItHadCountedItsLogIsNotCountedAgain) {
  for (const ProgramFlavour* flavour : kFlavours) {
    SCOPED_TRACE(flavour->programName);
    const Lists once = afterRuns(*flavour, 1);
    TempTree tree;
    writeTree(tree);
    const int calls = runKilledAt(tree, *flavour, 0).calls;
    int at = calls;
    for (; at > 0; --at) {
      writeTree(tree);
      const std::string clear = "rm -rf '" + tree.journal() + "'";
      ASSERT_EQ(std::system(clear.c_str()), 0);
      const int status = runKilledAt(tree, *flavour, at).status;
      if (status == 9 && journalLeft(tree)) break;
    }
    ASSERT_GT(at, 0);
    ASSERT_EQ(listsOf(tree), once);
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(runKilledAt(tree, *flavour, 0).status, kExitCountedBefore);
      EXPECT_EQ(listsOf(tree), once);
    }
    tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\B\\B.ZIP")}));
    EXPECT_EQ(runKilledAt(tree, *flavour, 0).status, kExitOrderly);
    EXPECT_NE(tree.read("B/FILES.BBS"), once.at("B/FILES.BBS"));
    EXPECT_FALSE(journalLeft(tree));
  }
}

}  // namespace
}  // namespace zephalon::testing
