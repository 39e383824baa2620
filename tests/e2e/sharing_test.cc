// The real programs beside a DOS BBS under dosemu2, in each of its lock
// schemes: a held list ends a run with 70 and the run leaves nothing in
// the lock root; the lock roots are chosen before anything is opened; a
// guard held for ever ends the run within its bound, and at once on
// SIGTERM; a killed run blocks nobody; and holders and runs racing for the
// same lists never hold one in conflicting modes at once.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sharing/lock_wait.h"
#include "support/dos_lines.h"
#include "support/held_lock_runs.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/private_tmp.h"
#include "support/share_holder.h"
#include "support/temp_tree.h"
#include "support/test_account.h"

namespace zephalon::testing {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kLockLines = crlf(
    "Sorry pal, I can't lock a file ! Check that nothing else is\n"
    "writing to the log or accessing the FILES.BBS's.\n");
const char* const kPrograms[] = {"zephalon", "zephalon2"};

// Two areas with a download each; their lists, and a lock root "locks".
struct TwoAreas {
  TwoAreas() {
    tree.write("BBS.LOG", binkDownloadLine("C:\\FILES\\A\\FOO.ZIP") + "\r\n" +
                              binkDownloadLine("C:\\FILES\\B\\BAR.ZIP") + "\r\n");
    tree.write("FILES/A/FILES.BBS", kListA);
    tree.write("FILES/B/FILES.BBS", kListB);
    tree.makeDirectory("locks");
  }
  std::map<std::string, std::string> environment(const std::string& lockRoots) const {
    return {{"ZEPHALON_DRIVES", tree.driveMapText()}, {"ZEPHALON_DOSEMU2_LOCKS", lockRoots}};
  }
  ProcessResult run(const std::string& program, const std::string& lockRoots) const {
    return runProcess(programPath(program), {"bbs.log"}, tree.root(), environment(lockRoots));
  }
  static constexpr const char* kListA = "FOO.ZIP  A fine archiver\r\n";
  static constexpr const char* kListB = "BAR.ZIP  A game\r\n";
  TempTree tree;
};

const std::string kProgress = crlf("Analyzing BBS.LOG.... 1  2 downloads found. \nSorting....done !\n");

TEST(SharingEndToEnd, AListHeldInEitherSchemeEndsTheRunWith70AndTheRunLeavesNothingInTheLockRoot) {
  for (const std::string program : kPrograms) {
    for (const bool bytes : {true, false}) {
      TwoAreas areas;
      Dosemu2Schemes schemes;
      schemes.bytes = bytes;
      if (!bytes) schemes.roots = {areas.tree.path("locks")};
      const std::string where = program + (bytes ? ", byte markers" : ", lock directories");
      {
        Dosemu2Holder holder(schemes, "ReadShared", areas.tree.path("FILES/A/FILES.BBS"));
        ASSERT_EQ(holder.answer(), "ready");
        const std::vector<std::string> theirLocks = areas.tree.listing("locks");
        const ProcessResult result = areas.run(program, areas.tree.path("locks"));
        EXPECT_EQ(result.output, bannerOf(program) + kProgress + kLockLines) << where;
        EXPECT_EQ(result.exitStatus, 255) << where;
        EXPECT_EQ(result.errors, program + ": error 70 (permission denied) opening C:\\FILES\\A\\FILES.BBS (" +
                                     areas.tree.path("FILES/A/FILES.BBS") + "): held by another process\n")
            << where;
        EXPECT_EQ(areas.tree.listing("locks"), theirLocks) << where;
        EXPECT_EQ(areas.tree.read("FILES/A/FILES.BBS"), TwoAreas::kListA) << where;
        EXPECT_FALSE(areas.tree.exists("FILES/A/files.bak")) << where;
        EXPECT_EQ(areas.tree.read("FILES/B/FILES.BBS"), TwoAreas::kListB) << where;
      }
      const ProcessResult result = areas.run(program, areas.tree.path("locks"));
      EXPECT_EQ(result.exitStatus, 0) << where << result.output;
      EXPECT_EQ(areas.tree.read("FILES/A/FILES.BBS"), "FOO.ZIP      [   1] A fine archiver\r\n") << where;
      EXPECT_EQ(areas.tree.listing("locks"), std::vector<std::string>()) << where;
    }
  }
}

TEST(SharingEndToEnd, ANamedLockRootThatCannotBeUsedStopsTheRunBeforeAnythingIsOpened) {
  for (const std::string program : kPrograms) {
    TwoAreas areas;
    const std::string missing = areas.tree.path("nowhere");
    const std::string file = areas.tree.path("FILES/A/FILES.BBS");
    for (const auto& [named, reason] : {std::pair{areas.tree.path("locks") + ":" + missing, missing + " cannot be used as a dosemu2 lock root: it does not exist"},
                                        std::pair{file, file + " cannot be used as a dosemu2 lock root: it is not a directory"}}) {
      const ProcessResult result = areas.run(program, named);
      EXPECT_EQ(result.exitStatus, 78) << program << " " << named;
      EXPECT_EQ(result.output, "") << program;
      EXPECT_EQ(result.errors, program + ": ZEPHALON_DOSEMU2_LOCKS: " + reason + "\n");
      EXPECT_EQ(areas.tree.read("FILES/A/FILES.BBS"), TwoAreas::kListA);
      EXPECT_FALSE(areas.tree.exists("FILES/A/files.bak"));
      EXPECT_EQ(areas.tree.listing("locks"), std::vector<std::string>());
    }
  }
}

// Unset, the variable means dosemu2's own roots in /tmp: shown in a mount
// namespace of its own whose /tmp holds the root of the BBS's account, in
// use by a holder running as that account, one of another account's name
// that the account does not own, and names dosemu2 never makes.
TEST(SharingEndToEnd, UnsetOnlyDosemu2sOwnRootsAreHonouredAndOneThatCannotBeUsedIsWarnedOf) {
  const std::optional<TestAccount> bbs = unprivilegedAccount();
  if (!bbs) GTEST_SKIP() << "needs root for a mount namespace";
  for (const std::string program : kPrograms) {
    TwoAreas areas;
    giveTreeTo(areas.tree, *bbs);
    const std::string setup =
        "mkdir /tmp/dosemu2_$BBS /tmp/dosemu2_4702 /tmp/dosemu2_evil /tmp/other\n"
        "chown $BBS:$BBS /tmp/dosemu2_$BBS /tmp/dosemu2_evil\n"
        "chown 4703:4703 /tmp/dosemu2_4702\n"
        ": >/tmp/dosemu2_junk\n"
        "mkfifo /tmp/hold\n"
        // Made before the holder's job opens it, which waits for the FIFO's writer.
        ": >/tmp/held\n"
        "setpriv --reuid=$BBS --regid=$BBS --clear-groups \"$HOLDER\" --root /tmp/dosemu2_$BBS ReadShared "
        "\"$TREE/FILES/A/FILES.BBS\" </tmp/hold >/tmp/held &\n"
        "exec 3>/tmp/hold\n"
        "tries=0\n"
        "while ! grep -q ready /tmp/held; do tries=$((tries + 1)); [ $tries -lt 1000 ] || exit 99; sleep 0.01; done\n";
    const PrivateTmpRun run = runWithPrivateTmp(
        areas.tree, setup, program, {{"BBS", std::to_string(bbs->uid)}, {"ZEPHALON_DRIVES", areas.tree.driveMapText()}});
    if (!run.skipped.empty()) GTEST_SKIP() << "no /tmp of its own here: " << run.skipped;
    const ProcessResult& result = run.result;
    EXPECT_EQ(result.output, bannerOf(program) + kProgress + kLockLines) << program << result.errors;
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.errors, program + ": error 70 (permission denied) opening C:\\FILES\\A\\FILES.BBS (" +
                                 areas.tree.path("FILES/A/FILES.BBS") + "): held by another process\n" + program +
                                 ": warning: /tmp/dosemu2_4702 cannot be used as a dosemu2 lock root: it belongs to "
                                 "user 4703, not to user 4702; its locks are not honoured\n");
    EXPECT_EQ(areas.tree.read("FILES/A/FILES.BBS"), TwoAreas::kListA);
  }
}

// A process that keeps a guard for ever (hung, or meaning harm) on the log:
// the run gives up after the bound with the lock message, and a SIGTERM
// ends the wait at once.
TEST(SharingEndToEnd, AGuardHeldForEverEndsTheRunWithinTheBoundAndSigtermEndsItAtOnce) {
  expectHeldLockBoundsEveryRun("guard", [] {
    std::vector<WaitingRun> waiting;
    // All at once: each waits the whole bound.
    for (const std::string program : kPrograms) {
      for (const bool bytes : {true, false}) {
        auto areas = std::make_shared<TwoAreas>();
        Dosemu2Schemes schemes;
        schemes.bytes = bytes;
        if (!bytes) schemes.roots = {areas->tree.path("locks")};
        auto guard = std::make_shared<Dosemu2Holder>(schemes, "Guard", areas->tree.path("BBS.LOG"));
        EXPECT_EQ(guard->answer(), "ready");
        WaitingRun w;
        w.run = startWatchedProcess(programPath(program), {"bbs.log"}, areas->tree.root(),
                                    areas->environment(areas->tree.path("locks")));
        w.where = program + (bytes ? ", the directory's flock" : ", the lock directory guard");
        w.check = [areas, guard, program](const ProcessResult& result, bool terminated) {
          EXPECT_EQ(result.output,
                    bannerOf(program) +
                        (terminated ? crlf("\nInterrupted ! Every file list is as it was before the run.\n") : kLockLines));
          EXPECT_EQ(areas->tree.read("FILES/A/FILES.BBS"), TwoAreas::kListA);
        };
        waiting.push_back(std::move(w));
      }
    }
    return waiting;
  });
}

// True when every holder file in the lock root is free of its flock: only
// stale holders are left.
bool onlyStaleHolders(const TempTree& tree) {
  for (const std::string& entry : tree.listing("locks")) {
    if (entry.back() == '/' || entry.find("LCK..") == std::string::npos) continue;
    const int fd = open(tree.path("locks/" + entry).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const bool free = flock(fd, LOCK_SH | LOCK_NB) == 0;
    close(fd);
    if (!free) return false;
  }
  return true;
}

// A run killed (SIGKILL) anywhere leaves at most holder files that nobody
// keeps a flock on: a DOS program under dosemu2 takes every list for
// writing, and the next run finishes.
TEST(SharingEndToEnd, ARunKilledAnywhereBlocksNoLaterRunAndNoDosemu2Holder) {
  for (const std::string program : kPrograms) {
    TempTree tree;
    std::string log;
    std::vector<std::string> lists;
    for (int area = 0; area < 8; ++area) {
      const std::string dir = "FILES/AREA" + std::to_string(area);
      std::string list;
      for (int k = 0; k < 300; ++k) list += "F" + std::to_string(1000 + k) + ".ZIP  entry " + std::to_string(k) + "\r\n";
      tree.write(dir + "/FILES.BBS", list);
      lists.push_back(dir + "/FILES.BBS");
      for (int k = 0; k < 300; k += 7) {
        log += binkDownloadLine("C:\\FILES\\AREA" + std::to_string(area) + "\\F" + std::to_string(1000 + k) + ".ZIP") +
               "\r\n";
      }
    }
    tree.write("BBS.LOG", log);
    tree.makeDirectory("locks");
    const std::map<std::string, std::string> environment = {{"ZEPHALON_DRIVES", tree.driveMapText()},
                                                            {"ZEPHALON_DOSEMU2_LOCKS", tree.path("locks")}};
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(runProcess(programPath(program), {"bbs.log"}, tree.root(), environment).exitStatus, 0);
    const long runMicroseconds = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();

    std::mt19937 random(1607);
    int leftBehind = 0, blocked = 0;
    const int kills = 20;
    for (int kill = 0; kill < kills; ++kill) {
      const std::vector<std::string> before = tree.listing("locks");
      StartedProcess run = startWatchedProcess(programPath(program), {"bbs.log"}, tree.root(), environment);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % static_cast<unsigned long>(runMicroseconds)));
      ::kill(run.pid, SIGKILL);
      finishProcess(run);
      const std::string where = program + " kill " + std::to_string(kill);
      if (tree.listing("locks") != before) ++leftBehind;
      EXPECT_TRUE(onlyStaleHolders(tree)) << where;
      for (const std::string& list : lists) {
        Dosemu2Holder writer(Dosemu2Schemes{false, {tree.path("locks")}}, "WriteDenyWrite", tree.path(list));
        blocked += writer.answer() != "ready";
        EXPECT_EQ(writer.answer(), "ready") << where << ", " << list;
      }
      const ProcessResult next = runProcess(programPath(program), {"bbs.log"}, tree.root(), environment);
      // 65: the killed run had counted the log, and said so in its journal;
      // the sysop would archive that log.
      blocked += next.exitStatus != 0 && next.exitStatus != 65;
      EXPECT_TRUE(next.exitStatus == 0 || next.exitStatus == 65) << where << next.output;
      if (next.exitStatus == 65) {
        ASSERT_EQ(std::system(("rm -rf '" + tree.journal() + "'").c_str()), 0);
      }
      EXPECT_TRUE(onlyStaleHolders(tree)) << where;
    }
    std::cout << "killed runs | " << program << " | " << kills << " SIGKILLs | left lock directories behind "
              << leftBehind << " | later runs and dosemu2 holders blocked " << blocked << std::endl;
  }
}

// Counted by a run's report lines of `path`: how many times it counted it.
int reportsOf(const std::string& output, const std::string& path) {
  int reports = 0;
  for (std::size_t at = output.find(path + "."); at != std::string::npos; at = output.find(path + ".", at + 1)) {
    ++reports;
  }
  return reports;
}

// The count in a list's counted entry "NAME [   n] ...".
int counterOf(const std::string& list, const std::string& name) {
  const std::size_t at = list.find(name);
  if (at == std::string::npos) return -1;
  const std::size_t open = list.find('[', at);
  return open == std::string::npos ? 0 : std::atoi(list.c_str() + open + 1);
}

// DOS programs (two per list, one list in each scheme, since the schemes
// do not see each other) and the program's own services (one per list,
// in both schemes) open the lists over and over in ways chosen at random,
// writing uploads and checking that nothing changes what they deny
// writing, while runs of both programs count the lists. Nobody ever holds
// a list in a mode that conflicts with another holder's (the ledgers), no
// upload is lost, and every list counts exactly the downloads of the runs
// that rewrote it.
TEST(SharingEndToEnd, HoldersAndRunsRacingForTheSameListsNeverHoldOneInConflictingModes) {
  TempTree tree;
  tree.write("BBS.LOG", binkDownloadLine("C:\\FILES\\A\\FOO.ZIP") + "\r\n" +
                            binkDownloadLine("C:\\FILES\\B\\BAR.ZIP") + "\r\n");
  std::string header;
  for (int k = 0; k < 40; ++k) header += "OLD" + std::to_string(1000 + k) + ".ZIP  an old file\r\n";
  tree.write("FILES/A/FILES.BBS", header + "FOO.ZIP  A fine archiver\r\n");
  tree.write("FILES/B/FILES.BBS", header + "BAR.ZIP  A game\r\n");
  tree.makeDirectory("locks");
  const std::string modes = "ReadShared,ReadDenyAll,ReadDenyWrite,WriteShared,WriteDenyWrite,DenyWrite";
  const std::map<std::string, std::string> environment = {{"ZEPHALON_DRIVES", tree.driveMapText()},
                                                          {"ZEPHALON_DOSEMU2_LOCKS", tree.path("locks")}};
  struct Racer {
    std::string list, tag, ledger;
    std::string program;
    std::vector<std::string> arguments;
    ProcessResult result;
  };
  std::vector<Racer> racers;
  const int cycles = 400;
  for (const auto& [list, bytes] : {std::pair{"FILES/A/FILES.BBS", false}, std::pair{"FILES/B/FILES.BBS", true}}) {
    const std::string ledger = tree.path(std::string("ledger-") + (bytes ? "bytes" : "directories"));
    for (int k = 0; k < 3; ++k) {
      Racer racer;
      racer.list = list;
      racer.ledger = ledger;
      const unsigned seed = static_cast<unsigned>(racers.size()) + 7;
      if (k < 2) {
        Dosemu2Schemes schemes;
        schemes.bytes = bytes;
        if (!bytes) schemes.roots = {tree.path("locks")};
        racer.tag = std::string(bytes ? "B" : "D") + std::to_string(k);
        racer.program = programPath("dosemu2_holder");
        racer.arguments = schemes.arguments();
        for (const std::string& argument : {std::string("--race"), std::to_string(cycles), std::to_string(seed),
                                            ledger, racer.tag, modes, tree.path(list)}) {
          racer.arguments.push_back(argument);
        }
      } else {
        racer.tag = bytes ? "OURB" : "OURD";
        racer.program = programPath("share_holder");
        racer.arguments = {"--race", std::to_string(cycles), std::to_string(seed), ledger, racer.tag, tree.root(),
                           std::string("C:\\") + (bytes ? "FILES\\B" : "FILES\\A") + "\\FILES.BBS"};
        if (bytes) racer.arguments.push_back("os2");
      }
      racers.push_back(racer);
    }
  }
  std::vector<std::thread> threads;
  for (Racer& racer : racers) {
    threads.emplace_back([&] { racer.result = runProcess(racer.program, racer.arguments, tree.root(), environment); });
  }
  std::vector<ProcessResult> runs[2];
  for (int p = 0; p < 2; ++p) {
    threads.emplace_back([&, p] {
      for (int run = 0; run < 25; ++run) {
        runs[p].push_back(runProcess(programPath(kPrograms[p]), {"bbs.log"}, tree.root(), environment));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  const std::string listA = tree.read("FILES/A/FILES.BBS");
  const std::string listB = tree.read("FILES/B/FILES.BBS");
  for (const Racer& racer : racers) {
    const std::regex summary("held (\\d+) refused (\\d+) conflicts (\\d+) changed (\\d+) uploads (\\d+)\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(racer.result.output, match, summary)) << racer.tag << ": " << racer.result.output
                                                                        << racer.result.errors;
    EXPECT_EQ(match[3], "0") << racer.tag << " held a list in a mode another holder's forbids";
    EXPECT_EQ(match[4], "0") << racer.tag << " saw a list it denied writing change";
    const std::string list = tree.read(racer.list);
    int uploads = 0;
    for (std::size_t at = list.find("." + racer.tag + "  uploaded"); at != std::string::npos;
         at = list.find("." + racer.tag + "  uploaded", at + 1)) {
      ++uploads;
    }
    EXPECT_EQ(std::to_string(uploads), match[5].str()) << racer.tag << ": uploads lost";
    std::cout << "race | holder " << racer.tag << " | held " << match[1] << " | refused " << match[2] << " | uploads "
              << match[5] << std::endl;
  }
  int countedA = 0, countedB = 0, mayKeepA = 0, mayKeepB = 0;
  for (int p = 0; p < 2; ++p) {
    int finished = 0, refused = 0;
    for (const ProcessResult& run : runs[p]) {
      const bool ok = run.exitStatus == 0 && run.output.find("\r\nFinished !\r\n") != std::string::npos;
      const bool lockRefused = run.exitStatus == 255 && run.output.size() >= kLockLines.size() &&
                               run.output.compare(run.output.size() - kLockLines.size(), kLockLines.size(), kLockLines) == 0;
      EXPECT_TRUE(ok || lockRefused) << kPrograms[p] << ": status " << run.exitStatus << ", signal " << run.signal << ", " << run.errors << ":\n" << run.output;
      finished += ok;
      refused += lockRefused;
      // A refused run puts its lists back, except one an upload changed
      // since it wrote it, which keeps that run's counts (and says so).
      (ok ? countedA : mayKeepA) += reportsOf(run.output, "C:\\FILES\\A\\FOO.ZIP");
      (ok ? countedB : mayKeepB) += reportsOf(run.output, "C:\\FILES\\B\\BAR.ZIP");
    }
    std::cout << "race | runs of " << kPrograms[p] << " | finished " << finished << " | refused " << refused << std::endl;
  }
  EXPECT_GE(counterOf(listA, "FOO.ZIP"), countedA);
  EXPECT_LE(counterOf(listA, "FOO.ZIP"), countedA + mayKeepA);
  EXPECT_GE(counterOf(listB, "BAR.ZIP"), countedB);
  EXPECT_LE(counterOf(listB, "BAR.ZIP"), countedB + mayKeepB);
  EXPECT_NE(listA.find(header), std::string::npos);
  EXPECT_NE(listB.find(header), std::string::npos);
  EXPECT_EQ(tree.listing("locks"), std::vector<std::string>());
}

}  // namespace
}  // namespace zephalon::testing
