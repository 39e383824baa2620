// The journal that root's runs keep: a directory another account could
// change, or swap under the run, never leads a run to put back, or write,
// any file but a list of the tree from its own copy; a record that names
// anything else is not followed. Both programs, with openat2 and as on a
// kernel without it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/fingerprint.h"
#include "control/driver.h"
#include "rewrite/list_journal.h"
#include "support/captured_console.h"
#include "support/dos_lines.h"
#include "support/forwarding_host_file_system.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/temp_tree.h"
#include "support/test_account.h"

namespace zephalon::testing {
namespace {

const std::string kList = "A.ZIP  an archive\r\n";
const std::string kCounted = "A.ZIP        [   1] an archive\r\n";
const std::string kVictim = "root's own file\r\n";
const std::string kLockLines = crlf(
    "Sorry pal, I can't lock a file ! Check that nothing else is\n"
    "writing to the log or accessing the FILES.BBS's.\n");

Fingerprint fingerprintOf(const std::string& bytes) {
  FingerprintBuilder builder;
  builder.add(bytes);
  return builder.result();
}

// A journal a killed run would have left, of one record: `list` going back
// from `source`.
std::string journalPuttingBack(const std::string& list, const std::string& source, const std::string& sourceBytes,
                               bool exactCopy) {
  JournalEntry entry;
  entry.number = 1;
  entry.listPath = list;
  entry.dosName = "C:\\FILES\\A\\FILES.BBS";
  entry.sourcePath = source;
  entry.source = fingerprintOf(sourceBytes);
  entry.exactCopy = exactCopy;
  return journalHeader(99999) + beginRecord(entry);
}

class JournalAttacks : public ::testing::TestWithParam<std::tuple<std::string, bool>> {
 protected:
  void SetUp() override {
    bbs_ = unprivilegedAccount();
    if (!bbs_) GTEST_SKIP() << "needs root, to run as root against another account";
    if (!std::get<1>(GetParam()) && !seccompAvailable()) GTEST_SKIP() << "no seccomp here to take openat2 away";
    tree_.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\A\\A.ZIP")}));
    tree_.write("FILES/A/FILES.BBS", kList);
    tree_.write("FILES/A/files.bak", kList);
    giveTreeTo(tree_, *bbs_);
    outside_.write("victim", kVictim);
    outside_.write("copy", kList);
    outside_.write("area/FILES.BBS", kVictim);
  }
  std::string program() const { return std::get<0>(GetParam()); }
  ProcessResult run(const std::string& journal) const {
    ProcessOptions options;
    options.withoutOpenat2 = !std::get<1>(GetParam());
    options.deadlineSeconds = 60;
    return runProcess(programPath(program()), {"bbs.log"}, tree_.root(),
                      {{"ZEPHALON_DRIVES", tree_.driveMapText()}, {"ZEPHALON_JOURNAL", journal}}, options);
  }
  std::optional<TestAccount> bbs_;
  TempTree tree_;
  TempTree outside_;
};

// Whoever may change the journal's directory, or one above it, could have
// root put any file back from any other: such a directory stops the run
// before it starts, made or not.
TEST_P(JournalAttacks, AJournalDirectoryAnotherAccountCouldChangeStopsTheRun) {
  tree_.makeDirectory("state/journal");
  outside_.makeDirectory("open");
  ASSERT_EQ(chmod(outside_.path("open").c_str(), 0777), 0);
  const std::string user = std::to_string(bbs_->uid);
  const std::string cannot = program() + ": the journal directory ";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {tree_.path("state/journal"), "cannot be used: " + tree_.root() + " belongs to user " + user +
                                        ", neither to root nor to this account (0)"},
      {tree_.path("state/new"), "cannot be used: " + tree_.root() + " belongs to user " + user +
                                    ", neither to root nor to this account (0)"},
      {outside_.path("open/journal"),
       "cannot be used: " + outside_.path("open") + " may be written by others than its owner"},
      {outside_.path("open"), "cannot be used: it may be written by others than its owner"},
  };
  for (const auto& [journal, why] : cases) {
    const ProcessResult result = run(journal);
    EXPECT_EQ(result.exitStatus, 78) << journal;
    EXPECT_EQ(result.output, "") << journal;
    EXPECT_EQ(result.errors, cannot + journal + " " + why + " (ZEPHALON_JOURNAL)\n") << journal;
    EXPECT_EQ(tree_.read("FILES/A/FILES.BBS"), kList);
  }
  EXPECT_FALSE(tree_.exists("state/new"));
}

// A record of an ended run is followed only for a FILES.BBS beneath a drive,
// from that list's files.bak or from a copy of that very journal. Any other
// leaves the journal for the sysop, says which, and counts nothing.
TEST_P(JournalAttacks, ARecordNamingAnythingButAListOfTheTreeAndItsCopyIsNotFollowed) {
  const std::string journal = tree_.journal();
  const std::string list = tree_.path("FILES/A/FILES.BBS");
  struct Case {
    std::string why;
    std::string list;
    std::string source;
    bool exactCopy;
  };
  const std::vector<Case> cases = {
      {"names a list that is no FILES.BBS", outside_.path("victim"), outside_.path("copy"), false},
      {"names a list on no drive of ZEPHALON_DRIVES", outside_.path("area/FILES.BBS"), outside_.path("copy"), false},
      {"names a copy that is not the list's files.bak", list, outside_.path("copy"), false},
      {"names a copy that is not its own", list, outside_.path("copy"), true},
      {"names a copy that is not its own", list, journal + "/run-1-1.journal.1", true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(mkdir(journal.c_str(), 0700) == 0 || errno == EEXIST, true);
    const std::string left = journal + "/run-99999-1.journal";
    const std::string record = journalPuttingBack(c.list, c.source, kList, c.exactCopy);
    {
      const int fd = open(left.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, record.data(), record.size()), static_cast<ssize_t>(record.size()));
      close(fd);
    }
    const ProcessResult result = run(journal);
    EXPECT_EQ(result.exitStatus, 255) << c.why;
    EXPECT_EQ(result.output, bannerOf(program()) + kLockLines) << c.why;
    EXPECT_NE(result.errors.find(left + " is kept for the sysop and nothing in it is put back: its record of "
                                        "C:\\FILES\\A\\FILES.BBS (" +
                                 c.list + ") " + c.why),
              std::string::npos)
        << c.why << ": " << result.errors;
    EXPECT_EQ(outside_.read("victim"), kVictim) << c.why;
    EXPECT_EQ(outside_.read("area/FILES.BBS"), kVictim) << c.why;
    EXPECT_EQ(tree_.read("FILES/A/FILES.BBS"), kList) << c.why;
    EXPECT_EQ(access(left.c_str(), F_OK), 0) << c.why << ": the journal is kept";
    unlink(left.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, JournalAttacks,
                         ::testing::Combine(::testing::Values("zephalon", "zephalon2"), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, bool>>& info) {
                           return std::get<0>(info.param) + (std::get<1>(info.param) ? "_openat2" : "_no_openat2");
                         });

// The journal's directory is exchanged (renameat2 RENAME_EXCHANGE) with
// one holding a crafted journal, between the run's check of it and its use:
// the run keeps working in the directory it checked, through its
// descriptor, and never reads the crafted one.
class SwappedAfterItsOpen : public ForwardingFileSystem {
 public:
  SwappedAfterItsOpen(HostFileSystem& inner, std::string parent, std::string journal, std::string crafted)
      : ForwardingFileSystem(inner),
        parent_(std::move(parent)),
        journal_(std::move(journal)),
        crafted_(std::move(crafted)) {}
  int openInDirectory(int directoryFd, const std::string& name, HostOpenMode mode) override {
    const int fd = ForwardingFileSystem::openInDirectory(directoryFd, name, mode);
    std::string where;
    if (!swapped && fd >= 0 && name == "." && locationOf(fd, where) == 0 && where == parent_ + "/" + journal_) {
      swapped = renameat2(AT_FDCWD, (parent_ + "/" + journal_).c_str(), AT_FDCWD, (parent_ + "/" + crafted_).c_str(),
                          RENAME_EXCHANGE) == 0;
    }
    return fd;
  }
  bool swapped = false;

 private:
  std::string parent_, journal_, crafted_;
};

TEST(JournalAttacks, AJournalDirectorySwappedAfterItsCheckIsNeverTheOneUsed) {
  for (const bool withOpenat2 : {true, false}) {
    for (const ProgramFlavour* flavour : {&kZephalonFlavour, &kZephalon2Flavour}) {
      TempTree tree;
      TempTree outside;
      tree.write("BBS.LOG", crlfLines({binkDownloadLine("C:\\FILES\\A\\A.ZIP")}));
      tree.write("FILES/A/FILES.BBS", kList);
      outside.write("victim", kVictim);
      outside.write("copy", kList);
      const std::string state = outside.path("state");
      outside.makeDirectory("state/journal");
      outside.makeDirectory("state/crafted");
      ASSERT_EQ(chmod(outside.path("state/journal").c_str(), 0700), 0);
      const std::string crafted = journalPuttingBack(outside.path("victim"), outside.path("copy"), kList, false);
      outside.write("state/crafted/run-99999-1.journal", crafted);
      RealHostFileSystem real(withOpenat2);
      SwappedAfterItsOpen host(real, state, "journal", "crafted");
      CapturedConsole captured;
      RunEnvironment environment{host, captured.console(), tree.drives(), tree.root(), -1};
      environment.journal.directory = state + "/journal";
      environment.actAsOwners = true;
      EXPECT_EQ(runProgram(*flavour, "bbs.log", environment), kExitOrderly);
      EXPECT_TRUE(host.swapped);
      EXPECT_EQ(tree.read("FILES/A/FILES.BBS"), kCounted);
      EXPECT_EQ(outside.read("victim"), kVictim);
      // The crafted journal, now where the journal was, was never taken.
      EXPECT_EQ(outside.read("state/journal/run-99999-1.journal"), crafted);
      EXPECT_EQ(outside.listing("state/crafted"), std::vector<std::string>());
    }
  }
}

}  // namespace
}  // namespace zephalon::testing
