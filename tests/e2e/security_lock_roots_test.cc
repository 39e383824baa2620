// A run as root beside the lock roots that any local account can make in
// /tmp: another account's root, with locks held in it for ever, roots that
// cannot be used, and hundreds of roots, leave the run counting normally;
// a root that cannot be used is told of once, where its account could have
// shared a file; a named root that others may change, or that is not there,
// stops the run before it starts. Both programs, with openat2 and as on a
// kernel without it; each run has a /tmp of its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "control/driver.h"
#include "support/captured_console.h"
#include "support/dos_lines.h"
#include "support/log_lines.h"
#include "support/private_tmp.h"
#include "support/process.h"
#include "support/temp_tree.h"
#include "support/test_account.h"

namespace zephalon::testing {
namespace {

const std::string kList = "A.ZIP  an archive\r\n";
const std::string kCounted = "A.ZIP        [   1] an archive\r\n";

// The shell function the setups hold locks with: `hold UID KIND NAME`
// makes the lock ROOT/KIND/NAME in the account's root, with a holder file,
// and keeps both under flock as dosemu2 does, until the run's namespace
// ends; it returns once they are held.
const std::string kHold =
    "hold() {\n"
    "  d=/tmp/dosemu2_$1/$2/$3\n"
    "  mkdir -p \"$d\" && : >\"$d/LCK..1_aaaaaa\" && chown -R $1:$1 /tmp/dosemu2_$1\n"
    "  setpriv --reuid=$1 --regid=$1 --clear-groups flock -x \"$d/LCK..1_aaaaaa\" flock -s \"$d\" sleep 120 &\n"
    "  until ! flock -n -x \"$d\" true; do sleep 0.01; done\n"
    "}\n"
    "root() { mkdir -p /tmp/dosemu2_$1 && chown $1:$1 /tmp/dosemu2_$1 && chmod ${2:-755} /tmp/dosemu2_$1; }\n";

struct RootAttack {
  const char* name;
  std::string setup;  // shell lines after kHold; $BBS, $OTHER, $LOG and $LIST set
  bool othersMayRead;  // the log and the list are readable by every account
  int exitStatus;
  std::string errors;  // standard error, each line after "<program>: "
};

std::vector<RootAttack> attacks() {
  const std::string passed = "cannot be used as a dosemu2 lock root: ";
  const std::string notHonoured = "; its locks are not honoured";
  std::string manyRoots;
  for (int i = 0; i < 400; ++i) manyRoots += "root " + std::to_string(6000 + i) + "\n";
  return {
      {"another account's root holds the log's and the list's compat for ever",
       "root $OTHER\nhold $OTHER dosemu2_sh \"$LOG.compat\"\nhold $OTHER dosemu2_sh \"$LIST.compat\"\n", false, 0,
       ""},
      {"another account holds the guard of the log for ever", "root $OTHER\nhold $OTHER dosemu2_ex \"$LOG\"\n",
       false, 0, ""},
      {"a root of another account's name that the account does not own",
       "mkdir /tmp/dosemu2_$BBS && chown $OTHER:$OTHER /tmp/dosemu2_$BBS\n", true, 0,
       "warning: /tmp/dosemu2_$BBS " + passed + "it belongs to user $OTHER, not to user $BBS" + notHonoured},
      {"the BBS account's root of mode 0555, no process in it", "root $BBS 555\n", true, 0,
       "warning: /tmp/dosemu2_$BBS " + passed + "its account may not make locks in it" + notHonoured},
      {"its dosemu2_sh of mode 0555", "root $BBS\nmkdir /tmp/dosemu2_$BBS/dosemu2_sh\n"
       "chown $BBS:$BBS /tmp/dosemu2_$BBS/dosemu2_sh\nchmod 555 /tmp/dosemu2_$BBS/dosemu2_sh\n",
       true, 0, "warning: /tmp/dosemu2_$BBS " + passed + "its account may not make locks in it" + notHonoured},
      {"a marker directory of mode 000", "root $BBS\nmkdir -p \"/tmp/dosemu2_$BBS/dosemu2_sh/$LIST.compat\"\n"
       "chown -R $BBS:$BBS /tmp/dosemu2_$BBS\nchmod 000 \"/tmp/dosemu2_$BBS/dosemu2_sh/$LIST.compat\"\n",
       true, 0, "warning: /tmp/dosemu2_$BBS " + passed + "its account may not make locks in it" + notHonoured},
      {"its dosemu2_sh a link to a directory of root's", "root $BBS\nmkdir /tmp/roots\n"
       "ln -s /tmp/roots /tmp/dosemu2_$BBS/dosemu2_sh\n",
       true, 0,
       "warning: /tmp/dosemu2_$BBS " + passed + "a name in it that should be a directory is not (a symbolic link?)" +
           notHonoured},
      {"400 roots of as many accounts", manyRoots, true, 0,
       "warning: 368 more dosemu2 lock roots in /tmp are passed over: no more than 32 are honoured"},
  };
}

class LockRootAttacks : public ::testing::TestWithParam<std::tuple<std::string, bool>> {
 protected:
  void SetUp() override {
    bbs_ = unprivilegedAccount();
    if (!bbs_) GTEST_SKIP() << "needs root, to run as root beside other accounts";
    if (!std::get<1>(GetParam()) && !seccompAvailable()) GTEST_SKIP() << "no seccomp here to take openat2 away";
  }
  std::string program() const { return std::get<0>(GetParam()); }
  ProcessOptions options() const {
    ProcessOptions options;
    options.withoutOpenat2 = !std::get<1>(GetParam());
    options.deadlineSeconds = 60;
    return options;
  }
  std::optional<TestAccount> bbs_;
};

std::string replaced(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
  }
  return text;
}

TEST_P(LockRootAttacks, RootsOfAnyAccountNeitherStopNorSteerTheRun) {
  const TestAccount other = anotherAccount(*bbs_);
  for (const RootAttack& attack : attacks()) {
    TempTree tree;
    tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\A\\A.ZIP")}));
    tree.write("FILES/A/FILES.BBS", kList);
    giveTreeTo(tree, *bbs_);
    if (!attack.othersMayRead) {
      ASSERT_EQ(chmod(tree.path("BBS.LOG").c_str(), 0640), 0);
      ASSERT_EQ(chmod(tree.path("FILES/A/FILES.BBS").c_str(), 0640), 0);
    }
    const std::map<std::string, std::string> values = {{"$BBS", std::to_string(bbs_->uid)},
                                                       {"$OTHER", std::to_string(other.uid)}};
    const PrivateTmpRun run = runWithPrivateTmp(
        tree, kHold + attack.setup, program(),
        {{"ZEPHALON_DRIVES", tree.driveMapText()},
         {"BBS", values.at("$BBS")},
         {"OTHER", values.at("$OTHER")},
         {"LOG", lockNameOf(tree.path("BBS.LOG"))},
         {"LIST", lockNameOf(tree.path("FILES/A/FILES.BBS"))}},
        options());
    if (!run.skipped.empty()) GTEST_SKIP() << "no /tmp of its own here: " << run.skipped;
    const std::string where = std::string(attack.name) + ", " + program();
    EXPECT_FALSE(run.result.timedOut) << where;
    EXPECT_EQ(run.result.exitStatus, attack.exitStatus) << where << "\n" << run.result.output << run.result.errors;
    EXPECT_EQ(run.result.errors, attack.errors.empty() ? "" : program() + ": " + replaced(attack.errors, values) + "\n")
        << where;
    EXPECT_EQ(tree.read("FILES/A/FILES.BBS"), kCounted) << where;
  }
}

// A named root is the sysop's: one others may change, or one that is not
// there, stops the run before it prints anything, and its name reaches the
// terminal with its control bytes shown.
TEST_P(LockRootAttacks, ANamedRootOthersMayChangeOrThatIsNotThereStopsTheRun) {
  const std::string cannot = program() + ": ZEPHALON_DOSEMU2_LOCKS: ";
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"mkdir /tmp/open && chmod 777 /tmp/open", "/tmp/open",
       cannot + "/tmp/open cannot be used as a dosemu2 lock root: it may be written by others than its owner\n"},
      {"mkdir /tmp/open && chmod 1777 /tmp/open", "/tmp/open",
       cannot + "/tmp/open cannot be used as a dosemu2 lock root: it may be written by others than its owner\n"},
      {":", "/tmp/\x1b[2Jgone",
       cannot + "/tmp/\\x1b[2Jgone cannot be used as a dosemu2 lock root: it does not exist\n"},
  };
  for (const auto& [setup, named, errors] : cases) {
    TempTree tree;
    tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\A\\A.ZIP")}));
    tree.write("FILES/A/FILES.BBS", kList);
    const PrivateTmpRun run = runWithPrivateTmp(
        tree, setup, program(), {{"ZEPHALON_DRIVES", tree.driveMapText()}, {"ZEPHALON_DOSEMU2_LOCKS", named}},
        options());
    if (!run.skipped.empty()) GTEST_SKIP() << "no /tmp of its own here: " << run.skipped;
    EXPECT_EQ(run.result.exitStatus, 78) << named;
    EXPECT_EQ(run.result.output, "") << named;
    EXPECT_EQ(run.result.errors, errors) << named;
    EXPECT_EQ(tree.read("FILES/A/FILES.BBS"), kList) << named;
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, LockRootAttacks,
                         ::testing::Combine(::testing::Values("zephalon", "zephalon2"), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, bool>>& info) {
                           return std::get<0>(info.param) + (std::get<1>(info.param) ? "_openat2" : "_no_openat2");
                         });

// A root that goes away once the run has chosen it (its account's dosemu2
// ended and cleared it) is passed over and told of; the run counts on.
TEST(LockRootAttacks, ARootThatVanishesAfterTheRunStartsIsPassedOver) {
  const std::optional<TestAccount> bbs = unprivilegedAccount();
  if (!bbs) GTEST_SKIP() << "needs root, to give a lock root to an account";
  for (const bool withOpenat2 : {true, false}) {
    for (const ProgramFlavour* flavour : {&kZephalonFlavour, &kZephalon2Flavour}) {
      TempTree tree;
      tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\A\\A.ZIP")}));
      tree.write("FILES/A/FILES.BBS", kList);
      const std::string root = "tmp/dosemu2_" + std::to_string(bbs->uid);
      tree.makeDirectory(root);
      ASSERT_EQ(chown(tree.path(root).c_str(), bbs->uid, bbs->gid), 0);
      RealHostFileSystem host(withOpenat2);
      CapturedConsole captured;
      RunEnvironment environment{host, captured.console(), tree.drives(), tree.root(), -1};
      environment.lockRoots = chooseLockRoots(host, nullptr, 0, tree.path("tmp"));
      ASSERT_EQ(environment.lockRoots.roots.size(), 1u);
      ASSERT_EQ(rmdir(tree.path(root).c_str()), 0);
      environment.journal.directory = tree.journal();
      environment.actAsOwners = true;
      int diagnostics[2];
      ASSERT_EQ(pipe2(diagnostics, O_CLOEXEC | O_NONBLOCK), 0);
      environment.diagnostics = diagnostics[1];
      EXPECT_EQ(runProgram(*flavour, "bbs.log", environment), kExitOrderly);
      close(diagnostics[1]);
      char buffer[4096];
      const ssize_t n = read(diagnostics[0], buffer, sizeof buffer);
      close(diagnostics[0]);
      EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
                std::string(flavour->programName) + ": warning: " + tree.path(root) +
                    " cannot be used as a dosemu2 lock root: it went away during the run; its locks are not "
                    "honoured\n");
      EXPECT_EQ(tree.read("FILES/A/FILES.BBS"), kCounted);
    }
  }
}

}  // namespace
}  // namespace zephalon::testing
