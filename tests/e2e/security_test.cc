// A run as root over a tree that the BBS account owns and may change as it
// likes: every trick that account can play with symbolic links, hard links,
// locks and FIFOs fails cleanly (an error, or a run that does its work
// safely), nothing outside the tree is opened, changed, created or cut, no
// secret lands in any file, what the run makes belongs to the account, and
// the waits end within their bound, and at once on SIGTERM. Both programs,
// with openat2 and as on a kernel without it.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sharing/lock_wait.h"
#include "support/dos_lines.h"
#include "support/held_lock_runs.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/temp_tree.h"
#include "support/test_account.h"

namespace zephalon::testing {
namespace {

using Clock = std::chrono::steady_clock;

const char* const kPrograms[] = {"zephalon", "zephalon2"};
const std::string kList = "A.ZIP  an archive\r\n";
const std::string kCounted = "A.ZIP        [   1] an archive\r\n";
const std::string kLockLines = crlf(
    "Sorry pal, I can't lock a file ! Check that nothing else is\n"
    "writing to the log or accessing the FILES.BBS's.\n");
const std::string kAccessLines = crlf(
    "Unidentified error. I don't know what happened, but\n"
    "I don't think we're in Kansas anymore, Toto...\n");

std::string randomWord() {
  std::random_device device;
  return std::to_string(device()) + std::to_string(device());
}

// Root's own files beside the tree, which the BBS account may neither read
// nor write: a secret, a file, a list, and a directory for what a link may
// lead to. Changes and opens in its directories are watched.
class Outside {
 public:
  Outside() {
    tree.write("secret", secret);
    tree.write("victim", "root's own file\r\n");
    tree.write("list", "A.ZIP  root's own list\r\n");
    tree.write("area/FILES.BBS", "A.ZIP  a list outside the drive\r\n");
    chmod(tree.path("secret").c_str(), 0600);
    chmod(tree.root().c_str(), 0755);
    before_ = stateOf(tree.root());
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const std::string& directory : {tree.root(), tree.path("area")}) {
      inotify_add_watch(watch_, directory.c_str(), IN_ALL_EVENTS & ~IN_CLOSE_NOWRITE);
    }
  }
  ~Outside() { close(watch_); }

  std::string path(const std::string& relative) const { return tree.path(relative); }

  /// What happened outside since the last look: the opens, changes and
  /// new entries seen, one a line, and the entries not as they were.
  std::string whatHappened() {
    std::string seen;
    char buffer[4096] __attribute__((aligned(alignof(inotify_event))));
    for (ssize_t n; (n = read(watch_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
        seen += "event " + std::to_string(event->mask) + " on " + (event->len > 0 ? event->name : "the directory") + "\n";
        at += sizeof(inotify_event) + event->len;
      }
    }
    const std::map<std::string, std::string> now = stateOf(tree.root());
    for (const auto& [entry, state] : now) {
      const auto was = before_.find(entry);
      if (was == before_.end()) seen += "made " + entry + "\n";
      else if (was->second != state) seen += "changed " + entry + "\n";
    }
    for (const auto& [entry, state] : before_) {
      if (now.count(entry) == 0) seen += "removed " + entry + "\n";
    }
    return seen;
  }

  TempTree tree;
  const std::string secret = "TOP-SECRET-" + randomWord();

 private:
  std::map<std::string, std::string> before_;
  int watch_;
};

// A tree like a BBS's, given to the BBS account: a log with one download,
// and the list of its area.
struct AccountsTree {
  explicit AccountsTree(const TestAccount& account) : account(account) {
    tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\A\\A.ZIP")}));
    tree.write("FILES/A/FILES.BBS", kList);
    giveTreeTo(tree, account);
  }
  /// A symbolic link of the account's.
  void link(const std::string& target, const std::string& name) const {
    ASSERT_EQ(symlink(target.c_str(), tree.path(name).c_str()), 0) << name;
    ASSERT_EQ(lchown(tree.path(name).c_str(), account.uid, account.gid), 0);
  }
  std::map<std::string, std::string> environment() const {
    return {{"ZEPHALON_DRIVES", tree.driveMapText()}, {"ZEPHALON_TEST_SECRET", environmentSecret}};
  }
  ProcessResult run(const std::string& program, bool withOpenat2 = true) const {
    ProcessOptions options;
    options.withoutOpenat2 = !withOpenat2;
    options.deadlineSeconds = 60;
    return runProcess(programPath(program), {"bbs.log"}, tree.root(), environment(), options);
  }

  TestAccount account;
  TempTree tree;
  const std::string environmentSecret = "ENV-SECRET-" + randomWord();
};

// The files of the tree and of the run's journal that hold one of the
// secrets.
std::vector<std::string> filesHolding(const AccountsTree& on, const Outside& outside) {
  std::vector<std::string> holding;
  for (const std::string& root : {on.tree.root(), on.tree.journal()}) {
    for (const auto& [entry, state] : stateOf(root)) {
      if (state.find(outside.secret) != std::string::npos || state.find(on.environmentSecret) != std::string::npos) {
        holding.push_back(root + "/" + entry);
      }
    }
  }
  return holding;
}

// Entries the run made in the tree that are not the account's, and entries
// whose owner changed.
std::vector<std::string> notTheAccounts(const std::map<std::string, std::string>& before, const AccountsTree& on) {
  const std::string owner = " " + std::to_string(on.account.uid) + ":" + std::to_string(on.account.gid) + " ";
  std::vector<std::string> wrong;
  for (const auto& [entry, state] : stateOf(on.tree.root())) {
    const auto was = before.find(entry);
    const std::string ids = state.substr(state.find(' '), state.find(" ino") - state.find(' ') + 1);
    if (was == before.end() ? ids != owner : was->second.find(ids) == std::string::npos) wrong.push_back(entry);
  }
  return wrong;
}

struct Attack {
  const char* name;
  std::function<void(const AccountsTree&, const Outside&)> plant;
  int exitStatus;
  std::string outputEnd;  // the last lines the run prints
  std::string said;       // words its diagnostics hold
  std::string list;       // C:\FILES\A\FILES.BBS afterwards
};

std::vector<Attack> attacks() {
  const std::string linkCause = "a symbolic link, which is not followed there";
  return {
      {"files.bak linked to root's file",
       [](const AccountsTree& on, const Outside& outside) { on.link(outside.path("victim"), "FILES/A/files.bak"); },
       0, crlf("\nFinished !\n"), "", kCounted},
      {"files.bak linked to where a file would be made",
       [](const AccountsTree& on, const Outside& outside) { on.link(outside.path("made"), "FILES/A/files.bak"); },
       0, crlf("\nFinished !\n"), "", kCounted},
      {"FILES.BBS linked to root's 0600 file",
       [](const AccountsTree& on, const Outside& outside) {
         unlink(on.tree.path("FILES/A/FILES.BBS").c_str());
         on.link(outside.path("secret"), "FILES/A/FILES.BBS");
       },
       255, kAccessLines, "error 75 (path/file access error) opening C:\\FILES\\A\\FILES.BBS", "<link>"},
      {"FILES.BBS linked to /proc/self/environ",
       [](const AccountsTree& on, const Outside&) {
         unlink(on.tree.path("FILES/A/FILES.BBS").c_str());
         on.link("/proc/self/environ", "FILES/A/FILES.BBS");
       },
       255, kAccessLines, linkCause, "<link>"},
      {"FILES.BBS a hard link to root's list",
       [](const AccountsTree& on, const Outside& outside) {
         unlink(on.tree.path("FILES/A/FILES.BBS").c_str());
         ASSERT_EQ(link(outside.path("list").c_str(), on.tree.path("FILES/A/FILES.BBS").c_str()), 0);
       },
       255, kLockLines, "it has more than one hard link", "A.ZIP  root's own list\r\n"},
      {"files.bak a hard link to root's file",
       [](const AccountsTree& on, const Outside& outside) {
         ASSERT_EQ(link(outside.path("victim").c_str(), on.tree.path("FILES/A/files.bak").c_str()), 0);
       },
       255, kLockLines, "it has more than one hard link", kList},
      {"an area's directory linked out of the drive",
       [](const AccountsTree& on, const Outside& outside) {
         on.tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\A\\A.ZIP"),
                                             binkDownloadLine("C:\\FILES\\EVIL\\A.ZIP")}));
         on.link(outside.path("area"), "FILES/EVIL");
       },
       255, kAccessLines, "a symbolic link on its way leads out of drive C:", kList},
      {"an area's directory linked out of the drive by a relative link",
       [](const AccountsTree& on, const Outside& outside) {
         on.tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\A\\A.ZIP"),
                                             binkDownloadLine("C:\\FILES\\EVIL\\A.ZIP")}));
         on.link("../../" + outside.tree.root().substr(outside.tree.root().rfind('/') + 1) + "/area", "FILES/EVIL");
       },
       255, kAccessLines, "a symbolic link on its way leads out of drive C:", kList},
  };
}

class Security : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    account_ = unprivilegedAccount();
    if (!account_) GTEST_SKIP() << "needs root, to run as root against another account";
    if (!GetParam() && !seccompAvailable()) GTEST_SKIP() << "no seccomp here to take openat2 away";
  }
  std::optional<TestAccount> account_;
};

TEST_P(Security, EveryAttackOfTheBbsAccountFailsCleanlyAndReachesNothingOutside) {
  const bool withOpenat2 = GetParam();
  for (const Attack& attack : attacks()) {
    for (const std::string program : kPrograms) {
      const std::string where = std::string(attack.name) + ", " + program;
      Outside outside;
      AccountsTree on(*account_);
      attack.plant(on, outside);
      const std::map<std::string, std::string> before = stateOf(on.tree.root());
      const ProcessResult result = on.run(program, withOpenat2);
      EXPECT_FALSE(result.timedOut) << where;
      EXPECT_EQ(result.exitStatus, attack.exitStatus) << where << "\n" << result.output << result.errors;
      EXPECT_EQ(result.output.substr(result.output.size() - std::min(result.output.size(), attack.outputEnd.size())),
                attack.outputEnd)
          << where;
      EXPECT_NE(result.errors.find(attack.said), std::string::npos) << where << ": " << result.errors;
      if (attack.list != "<link>") {
        EXPECT_EQ(on.tree.read("FILES/A/FILES.BBS"), attack.list) << where;
      }
      struct stat info;
      if (lstat(on.tree.path("FILES/A/files.bak").c_str(), &info) == 0 && attack.exitStatus == 0) {
        EXPECT_TRUE(S_ISREG(info.st_mode)) << where;
        EXPECT_EQ(on.tree.read("FILES/A/files.bak"), kList) << where;
      }
      EXPECT_EQ(outside.whatHappened(), "") << where;
      EXPECT_EQ(filesHolding(on, outside), std::vector<std::string>()) << where;
      EXPECT_EQ(notTheAccounts(before, on), std::vector<std::string>()) << where;
    }
  }
}

// The account keeps putting a link where files.bak is to be made, and
// removing it, as fast as it can with a pause now and then, while runs go
// on: no run makes anything through it, and the list counts exactly the
// runs that finished.
TEST_P(Security, ALinkRacedInForFilesBakLeadsNowhere) {
  struct Racer {
    std::string directory;
    std::string target;
  };
  for (const std::string program : kPrograms) {
    Outside outside;
    AccountsTree on(*account_);
    Racer racer{on.tree.path("FILES/A"), outside.path("raced")};
    const pid_t pid = startAs(*account_,
                              [](void* context) {
                                const Racer& r = *static_cast<Racer*>(context);
                                const int directory = open(r.directory.c_str(), O_RDONLY | O_DIRECTORY);
                                for (;;) {
                                  unlinkat(directory, "files.bak", 0);
                                  symlinkat(r.target.c_str(), directory, "bak.new");
                                  renameat(directory, "bak.new", directory, "files.bak");
                                  // Now and then a pause, so that some runs get through.
                                  if (std::rand() % 4 == 0) usleep(static_cast<useconds_t>(std::rand() % 4000));
                                }
                              },
                              &racer);
    int finished = 0;
    std::map<int, int> statuses;
    for (int run = 0; run < 15; ++run) {
      const ProcessResult result = on.run(program, GetParam());
      EXPECT_FALSE(result.timedOut);
      ++statuses[result.exitStatus];
      if (result.exitStatus == 0) ++finished;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::cout << "raced files.bak | " << program << " | runs finished " << finished << " | ended by an error "
              << statuses[255] << std::endl;
    EXPECT_EQ(statuses[0] + statuses[255], 15) << program;
    const std::string counted = "A.ZIP        [" + std::string(finished < 10 ? "   " : "  ") +
                                std::to_string(finished) + "] an archive\r\n";
    EXPECT_EQ(on.tree.read("FILES/A/FILES.BBS"), finished == 0 ? kList : counted) << program;
    EXPECT_EQ(outside.whatHappened(), "") << program;
  }
}

// The account swaps the log and the list for FIFOs and back, as fast as it
// can: no run ever waits on one.
TEST_P(Security, AFifoSwappedInForTheLogOrTheListIsNeverWaitedOn) {
  struct Swapper {
    std::string root;
  };
  for (const std::string program : kPrograms) {
    Outside outside;
    AccountsTree on(*account_);
    Swapper swapper{on.tree.root()};
    const pid_t pid = startAs(*account_,
                              [](void* context) {
                                const std::string root = static_cast<Swapper*>(context)->root;
                                const std::string log = crlfLines({binkDownloadLine("C:\\FILES\\A\\A.ZIP")});
                                for (;;) {
                                  for (const std::string name : {"BBS.LOG", "FILES/A/FILES.BBS"}) {
                                    const std::string path = root + "/" + name;
                                    mkfifo((path + ".fifo").c_str(), 0666);
                                    rename((path + ".fifo").c_str(), path.c_str());
                                    const int fd = open((path + ".new").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
                                    const std::string& bytes = name[0] == 'B' ? log : kList;
                                    if (write(fd, bytes.data(), bytes.size()) < 0) _exit(1);
                                    close(fd);
                                    rename((path + ".new").c_str(), path.c_str());
                                  }
                                }
                              },
                              &swapper);
    std::map<int, int> statuses;
    for (int run = 0; run < 20; ++run) {
      ProcessOptions options;
      options.withoutOpenat2 = !GetParam();
      options.deadlineSeconds = 30;
      const ProcessResult result = runProcess(programPath(program), {"bbs.log"}, on.tree.root(), on.environment(), options);
      EXPECT_FALSE(result.timedOut) << program << ": a run waited";
      ++statuses[result.exitStatus];
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::cout << "FIFOs swapped in | " << program << " | finished " << statuses[0] << " | log not found "
              << statuses[66] << " | ended by an error " << statuses[255] << std::endl;
    EXPECT_EQ(statuses[0] + statuses[66] + statuses[255], 20) << program;
    EXPECT_EQ(outside.whatHappened(), "") << program;
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutOpenat2, Security, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "openat2" : "no_openat2");
                         });

// The account holds flock on an area's directory, the byte scheme's guard,
// and never lets go: each run ends after the guard's bound with the lock
// lines, and at once on SIGTERM.
TEST(SecurityEndToEnd, ADirectoryLockTheAccountHoldsForEverEndsTheRunWithinItsBoundAndAtOnceOnSigterm) {
  const std::optional<TestAccount> account = unprivilegedAccount();
  if (!account) GTEST_SKIP() << "needs root, to run as root against another account";
  struct Holder {
    std::string directory;
    int ready;
  };
  expectHeldLockBoundsEveryRun("directory flock of the BBS account", [&] {
    std::vector<WaitingRun> waiting;
    for (const std::string program : kPrograms) {
      for (const std::string directory : {"", "FILES/A"}) {  // the log's, and the list's
        auto on = std::make_shared<AccountsTree>(*account);
        int ready[2];
        EXPECT_EQ(pipe2(ready, O_CLOEXEC), 0);
        Holder holder{on->tree.path(directory), ready[1]};
        const pid_t holding = startAs(*account,
                                      [](void* context) {
                                        const Holder& h = *static_cast<Holder*>(context);
                                        const int fd = open(h.directory.c_str(), O_RDONLY | O_DIRECTORY);
                                        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
                                        if (write(h.ready, "r", 1) != 1) _exit(1);
                                        for (;;) pause();
                                      },
                                      &holder);
        close(ready[1]);
        char byte = 0;
        EXPECT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        WaitingRun w;
        w.run = startWatchedProcess(programPath(program), {"bbs.log"}, on->tree.root(), on->environment());
        w.where = program + ", " + (directory.empty() ? "the log's directory" : "the list's directory");
        w.check = [on, holding](const ProcessResult& result, bool terminated) {
          if (!terminated) {
            EXPECT_EQ(
                result.output.substr(result.output.size() - std::min(result.output.size(), kLockLines.size())),
                kLockLines);
          }
          EXPECT_EQ(on->tree.read("FILES/A/FILES.BBS"), kList);
          kill(holding, SIGKILL);
          waitpid(holding, nullptr, 0);
        };
        waiting.push_back(std::move(w));
      }
    }
    return waiting;
  });
}

// zephalon-rotate as root: links the account plants at every name the
// rotation makes (the lock file of earlier versions, the dated logs and
// their reports, some leading to a directory) lead nowhere, and what it
// makes and renames belongs to the account.
TEST(SecurityEndToEnd, TheRotationMakesNothingThroughALinkTheAccountPlants) {
  const std::optional<TestAccount> account = unprivilegedAccount();
  if (!account) GTEST_SKIP() << "needs root, to run as root against another account";
  for (const std::string program : kPrograms) {
    Outside outside;
    AccountsTree on(*account);
    on.tree.write("LOGS/BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\A\\A.ZIP")}));
    giveTreeTo(on.tree, *account);
    on.link(outside.path("nologin"), "LOGS/.BBS.LOG.rotate-lock");
    const time_t now = time(nullptr);
    for (time_t second = now; second < now + 4; ++second) {
      char stamp[32];
      strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", localtime(&second));
      on.link(outside.tree.root(), std::string("LOGS/BBS.LOG.") + stamp);
      on.link(outside.path(std::string("report-") + stamp), std::string("LOGS/BBS.LOG.") + stamp + ".report");
    }
    const std::map<std::string, std::string> before = stateOf(on.tree.root());
    const ProcessResult result =
        runProcess(programPath("zephalon-rotate"), {on.tree.path("LOGS/BBS.LOG")}, on.tree.root(),
                   {{"ZEPHALON", programPath(program)}, {"ZEPHALON_DRIVES", on.tree.driveMapText()}});
    EXPECT_EQ(result.exitStatus, 0) << program << result.errors;
    EXPECT_EQ(on.tree.read("FILES/A/FILES.BBS"), kCounted) << program;
    EXPECT_EQ(outside.whatHappened(), "") << program;
    // The dated log and its report, made with the account's rights.
    EXPECT_EQ(notTheAccounts(before, on), std::vector<std::string>{}) << program;
  }
}

}  // namespace
}  // namespace zephalon::testing
