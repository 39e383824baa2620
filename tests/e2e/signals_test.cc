// SIGINT, SIGTERM and SIGHUP during a run: every list the run rewrote gets
// its old bytes back, nothing stays open, the program ends as the signal
// would have ended it, and running it again counts every download once. A
// reader that closes the pipe on standard output changes nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "control/driver.h"
#include "host/interruption.h"
#include "reliability/list_states.h"
#include "reliability/realistic_tree.h"
#include "support/fake_host_file_system.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

const std::string kInterrupted = "Interrupted ! Every file list is as it was before the run.\r\n";
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// After the last list's last block: the closes of its two channels, the
// write-out and sync of the list, the journal's last record and its
// removal, and the release of the list's markers, hold and claim.
constexpr std::size_t kCallsAfterTheLastSafePoint = 40;

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A signal arriving after the nth host call of a run, for every n: the run
// stops at the next safe point.
TEST(Interruption, AfterEveryHostCallEveryListIsAsBefore) {
  for (const ProgramFlavour* flavour : {&kZephalonFlavour, &kZephalon2Flavour}) {
    const RealisticTree realistic = realisticTree();
    const CleanRun clean = cleanRunOf(*flavour, realistic);
    ASSERT_EQ(clean.status, 0);

    const std::vector<HostCall>& history = clean.calls;

    TempTree tree;
    installInterruptionHandlers();
    int interrupted = 0;
    int damaged = 0;
    int ofKind[kHostCallKinds] = {};
    for (std::size_t n = 0; n < history.size(); ++n) {
      const HostCall kind = history[n];
      const int nthOfKind = ++ofKind[static_cast<int>(kind)];
      const int signalNumber = kSignals[n % 3];
      realistic.writeTo(tree);
      RealHostFileSystem real;
      FaultInjectingFileSystem faulty(real);
      faulty.after(kind, nthOfKind, [signalNumber] { ::raise(signalNumber); });
      CapturedConsole captured;
      RunEnvironment environment{faulty, captured.console(), tree.drives(), tree.root(), -1};
      environment.journal.directory = tree.journal();
      environment.actAsOwners = actAsOwnersHere();
      const int status = runProgram(*flavour, "bbs.log", environment);
      takeInterruption();
      const std::string output = captured.text();
      const std::string where = "after call " + std::to_string(n + 1) + " (" + hostCallName(kind) + ")";
      if (status == 128 + signalNumber) {
        ++interrupted;
        EXPECT_TRUE(endsWith(output, "\r\n" + kInterrupted)) << where;
        EXPECT_EQ(output.find("Finished !"), std::string::npos) << where;
      } else {
        // Only a signal after the last safe point lets the run finish: the
        // last list's close, the journal's last record and its removal.
        EXPECT_EQ(status, 0) << where;
        EXPECT_EQ(output, clean.output) << where;
        EXPECT_GT(n + kCallsAfterTheLastSafePoint, history.size()) << where;
      }
      EXPECT_EQ(faulty.openDescriptors(), 0u) << where;
      const std::vector<std::string> wrong =
          status == 0 ? listsUnlikeCleanRun(tree, clean) : changedLists(tree, clean);
      for (const std::string& list : wrong) {
        ++damaged;
        ADD_FAILURE() << where << ": " << list << (status == 0 ? " unlike a clean run's" : " not as before");
      }
      if (status == 0) continue;
      EXPECT_TRUE(journalFiles(tree).empty()) << where;
      // Run again, it counts every download once.
      CapturedConsole again;
      RunEnvironment retry{real, again.console(), tree.drives(), tree.root(), -1};
      retry.journal.directory = tree.journal();
      retry.actAsOwners = actAsOwnersHere();
      EXPECT_EQ(runProgram(*flavour, "bbs.log", retry), 0) << where;
      for (const std::string& list : listsUnlikeCleanRun(tree, clean)) {
        ++damaged;
        ADD_FAILURE() << where << ", run again: " << list << " unlike a clean run's";
      }
    }
    std::cout << "interruption in-process | " << flavour->bannerTitle << " | points " << history.size()
              << " | interrupted " << interrupted << " | lists damaged " << damaged << std::endl;
    EXPECT_GT(interrupted, static_cast<int>(history.size() - kCallsAfterTheLastSafePoint));
  }
}

// The real program with its standard output on `outputFd`.
pid_t startProgram(const std::string& program, const TempTree& tree, int outputFd,
                   const std::map<std::string, std::string>& extraEnvironment = {}) {
  std::map<std::string, std::string> environment = {{"ZEPHALON_DRIVES", tree.driveMapText()},
                                                     {"ZEPHALON_JOURNAL", tree.journal()}};
  environment.insert(extraEnvironment.begin(), extraEnvironment.end());
  return startProcess(programPath(program), {"bbs.log"}, tree.root(), environment, outputFd);
}

std::string readAll(int fd) {
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

int runsWanted() {
  const char* text = std::getenv("ZEPHALON_SIGNAL_RUNS");
  return text != nullptr ? std::atoi(text) : 60;
}

// Signals sent to the real program at points spread over its whole run.
TEST(Interruption, RealSignalsAtRandomPointsLoseNothing) {
  for (const std::string program : {"zephalon", "zephalon2"}) {
    const RealisticTree realistic = realisticTree(400, 12, 3);
    const CleanRun clean = cleanRunOf(program == "zephalon" ? kZephalonFlavour : kZephalon2Flavour, realistic);
    ASSERT_EQ(clean.status, 0);
    TempTree tree;

    // How long a whole run takes here, to spread the signals over it.
    auto runOnce = [&](int signalNumber, std::chrono::microseconds delay, std::string& output) {
      realistic.writeTo(tree);
      int pipeFds[2];
      if (pipe2(pipeFds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
      const pid_t pid = startProgram(program, tree, pipeFds[1]);
      close(pipeFds[1]);
      if (signalNumber != 0) {
        std::this_thread::sleep_for(delay);
        kill(pid, signalNumber);
      }
      output = readAll(pipeFds[0]);
      close(pipeFds[0]);
      int status = 0;
      waitpid(pid, &status, 0);
      return status;
    };
    // The shortest of a few clean runs: a busy machine only stretches it.
    std::string output;
    std::chrono::microseconds duration = std::chrono::seconds(10);
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      ASSERT_EQ(runOnce(0, {}, output), 0);
      duration = std::min(duration, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start));
      ASSERT_EQ(output, clean.output);
    }

    std::mt19937 random(20240601);
    std::uniform_int_distribution<long> delays(0, duration.count() * 11 / 10);
    int interrupted = 0, finished = 0, beforeStart = 0, damaged = 0;
    const int runs = runsWanted();
    for (int run = 0; run < runs; ++run) {
      const int signalNumber = kSignals[run % 3];
      const int status = runOnce(signalNumber, std::chrono::microseconds(delays(random)), output);
      const std::string where = program + " run " + std::to_string(run);
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), signalNumber) << where;
        // Before the handlers are in place the signal ends the process
        // outright, before it has printed or opened anything.
        if (output.empty()) {
          ++beforeStart;
        } else {
          ++interrupted;
          EXPECT_TRUE(endsWith(output, "\r\n" + kInterrupted)) << where << "\n" << output;
        }
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where;
        EXPECT_TRUE(endsWith(output, "Finished !\r\n")) << where;
        ++finished;
      }
      const bool complete = WIFEXITED(status);
      for (const std::string& list : complete ? listsUnlikeCleanRun(tree, clean) : changedLists(tree, clean)) {
        ++damaged;
        ADD_FAILURE() << where << ": " << list << (complete ? " unlike a clean run's" : " not as before");
      }
    }
    std::cout << "real signals | " << program << " | run of " << duration.count() << " us | runs " << runs
                << " | interrupted " << interrupted << " | finished first " << finished << " | before start "
                << beforeStart << " | lists damaged " << damaged << std::endl;
  }
}

// A reader that stops reading (`zephalon bbs.log | head -1`): the writes
// to the closed pipe fail, and the run goes on to its end.
TEST(Interruption, AClosedOutputPipeIsIgnored) {
  const RealisticTree realistic = realisticTree();
  for (const std::string program : {"zephalon", "zephalon2"}) {
    const CleanRun clean = cleanRunOf(program == "zephalon" ? kZephalonFlavour : kZephalon2Flavour, realistic);
    for (const std::size_t bytesRead : {std::size_t{0}, std::size_t{20}}) {
      TempTree tree;
      realistic.writeTo(tree);
      int pipeFds[2];
      ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
      const pid_t pid = startProgram(program, tree, pipeFds[1]);
      close(pipeFds[1]);
      std::string head;
      char byte;
      while (head.size() < bytesRead && read(pipeFds[0], &byte, 1) == 1) head += byte;
      close(pipeFds[0]);
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program << " status " << status;
      EXPECT_EQ(head, bannerOf(program).substr(0, bytesRead));
      for (const std::string& list : realistic.lists) EXPECT_EQ(tree.read(list), clean.finished.at(list)) << list;
    }
  }
}

// On a terminal, an interrupted run leaves it as it found it: autowrap
// back on, attributes reset (no scroll region is ever set).
TEST(Interruption, TheTerminalIsResetAfterAnInterruption) {
  const RealisticTree realistic = realisticTree(400, 12, 3);
  const CleanRun clean = cleanRunOf(kZephalonFlavour, realistic);
  TempTree tree;
  realistic.writeTo(tree);
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  const pid_t pid = startProgram("zephalon", tree, slave, {{"TERM", "xterm"}});
  close(slave);
  // Wait for the banner, then interrupt.
  std::string screen;
  char buffer[4096];
  while (screen.find("Analyzing") == std::string::npos) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    screen.append(buffer, static_cast<std::size_t>(n));
  }
  kill(pid, SIGINT);
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, static_cast<std::size_t>(n));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) GTEST_SKIP() << "the run ended before the signal";
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  // The renderer places words by cursor moves; the message is there when
  // its first word is.
  const std::size_t message = screen.rfind("Interrupted");
  ASSERT_NE(message, std::string::npos) << ::testing::PrintToString(screen.substr(screen.size() > 600 ? screen.size() - 600 : 0));
  const std::string after = screen.substr(message);
  const std::size_t autowrap = after.find("\x1b[?7h");
  const std::size_t attributes = after.find("\x1b[0m");
  EXPECT_NE(autowrap, std::string::npos);
  EXPECT_NE(attributes, std::string::npos);
  EXPECT_EQ(changedLists(tree, clean), std::vector<std::string>{});
}

}  // namespace
}  // namespace zephalon::testing
