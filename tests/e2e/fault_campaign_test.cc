// Whole runs on a realistic tree in which one host call fails, for every
// call of its kind that a clean run makes: the run ends with the message
// and status of the failure, every list holds its bytes from before the
// run, no descriptor and no lock stays behind, and running it again gives
// the tree one clean run gives. The runs take a lock root beside the byte
// markers, so the lock directories' calls are among those that fail.

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "control/driver.h"
#include "control/error_report.h"
#include "reliability/list_states.h"
#include "reliability/realistic_tree.h"
#include "support/fake_host_file_system.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace zephalon::testing {
namespace {

struct FaultKind {
  const char* name;
  HostCall call;
  int error;        // errno injected; -1 makes a marker probe find the marker held
  RunErrorCode dosCode;  // the code reported by zephalon
  RunErrorCode os2Code;  // and by zephalon2
  bool mayPass;     // some such failures are of no consequence (a guard's close)
  // The same call also serves the lock directories, whose failures are
  // sharing conflicts.
  bool orSharingConflict = false;
};

const FaultKind kFaults[] = {
    {"ENOSPC on write (disk fills)", HostCall::Write, ENOSPC, kDiskFull, kDiskFull, false},
    {"EIO on read", HostCall::Read, EIO, kDeviceIoError, kPathFileAccessError, false},
    {"EIO on read of a list to keep", HostCall::ReadAt, EIO, kDeviceIoError, kPathFileAccessError, false},
    {"EIO on write", HostCall::Write, EIO, kDeviceIoError, kPathFileAccessError, false},
    {"EIO on close", HostCall::Close, EIO, kDeviceIoError, kPathFileAccessError, true},
    {"EIO on sync", HostCall::Sync, EIO, kDeviceIoError, kPathFileAccessError, false},
    {"EMFILE at open", HostCall::Open, EMFILE, kTooManyFiles, kTooManyFiles, false},
    {"sharing conflict at open", HostCall::ProbeMarker, -1, kPermissionDenied, kPermissionDenied, false},
    {"EIO on fstat", HostCall::Describe, EIO, kDeviceIoError, kPathFileAccessError, true},
    {"EIO making a directory (the journal's, a lock's)", HostCall::MakeDirectory, EIO, kDeviceIoError,
     kPathFileAccessError, false, true},
    // Removing a lock's holder file that fails leaves a stale holder, which
    // the next taker removes; removing the journal at the end fails the run.
    {"EIO removing a file (a lock's holder, the journal)", HostCall::RemoveInDirectory, EIO, kDeviceIoError,
     kPathFileAccessError, true},
    {"EIO locking the journal", HostCall::TryLockFile, EIO, kPermissionDenied, kPermissionDenied, false},
    {"another run keeps a list a moment", HostCall::ClaimExclusiveMarker, EAGAIN, kPermissionDenied,
     kPermissionDenied, true},
    {"ENOSPC making a lock directory", HostCall::MakeTemporaryDirectory, ENOSPC, kPermissionDenied,
     kPermissionDenied, false},
    {"EMFILE making a lock's holder file", HostCall::MakeTemporaryFile, EMFILE, kTooManyFiles, kTooManyFiles, false},
    {"EIO renaming (a lock into place, a new journal to its name)", HostCall::RenameEntry, EIO, kDeviceIoError,
     kPathFileAccessError, false, true},
    // A guard found taken is waited for; a claim or a holder file found
    // taken is a conflict.
    {"a lock found taken (flock)", HostCall::TryLockFile, EWOULDBLOCK, kPermissionDenied, kPermissionDenied, true},
    {"EIO identifying a file for its markers", HostCall::Identify, EIO, kPermissionDenied, kPermissionDenied, false},
    {"EMFILE duplicating a descriptor for the markers", HostCall::Duplicate, EMFILE, kTooManyFiles, kTooManyFiles,
     false},
    {"EMFILE opening a directory or the log beneath the drive's root", HostCall::OpenBeneath, EMFILE, kTooManyFiles,
     kTooManyFiles, false},
    {"EMFILE opening a file in its directory", HostCall::OpenInDirectory, EMFILE, kTooManyFiles, kTooManyFiles, false},
    // The canonical path is then found from the name.
    {"EIO asking /proc where a descriptor leads", HostCall::LocationOf, EIO, kDeviceIoError, kPathFileAccessError,
     true},
    // Taking an area owner's rights that fails ends the run; giving them
    // back cannot fail for root, and a fault there changes nothing here.
    // A directory that cannot be stamped is listed again at its next
    // lookup; one whose clock's grain is unknown is never kept listed.
    {"EIO stamping a directory or a name", HostCall::StampOf, EIO, kDeviceIoError, kPathFileAccessError, true},
    {"EIO asking a file system for its clock's grain", HostCall::TimeGrainOf, EIO, kDeviceIoError,
     kPathFileAccessError, true},
    {"EPERM taking or giving back an account's rights", HostCall::UseIdentity, EPERM, kPathFileAccessError,
     kPathFileAccessError, true},
};

struct Program {
  const char* name;
  const ProgramFlavour* flavour;
};
const Program kPrograms[] = {{"zephalon", &kZephalonFlavour}, {"zephalon2", &kZephalon2Flavour}};

std::string messageOf(RunErrorCode code) {
  std::string text;
  for (std::string_view line : errorMessageLines(code)) text += std::string(line) + "\r\n";
  return text;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct Tally {
  int points = 0;
  int failed = 0;     // runs that ended in the error handler
  int damaged = 0;    // lists not as before the failed run
  int retriedBad = 0; // lists a second run did not bring to one clean run's result
  int passed = 0;     // runs that finished all the same
};

RunEnvironment environmentOn(HostFileSystem& host, CapturedConsole& captured, const TempTree& tree) {
  RunEnvironment environment{host, captured.console(), tree.drives(), tree.root(), -1};
  environment.journal.directory = tree.journal();
  environment.lockRoots = lockRootsNamed(tree.path("locks"));
  environment.actAsOwners = actAsOwnersHere();
  return environment;
}

// One run with `inject` arming the fault wrapper, then a clean one on what
// it left; checks everything both must leave and adds to the tally.
void runWithFault(const Program& program, const RealisticTree& realistic, const CleanRun& clean,
                  const TempTree& tree, const FaultKind& fault, int nth, bool mayPass,
                  const std::function<void(FaultInjectingFileSystem&)>& inject, Tally& tally) {
  realistic.writeTo(tree);
  // Stale holder files an earlier point left on purpose go too.
  const std::string clearLocks = "rm -rf '" + tree.path("locks") + "'/*";
  if (std::system(clearLocks.c_str()) != 0) ADD_FAILURE() << "rm";
  RealHostFileSystem real;
  FaultInjectingFileSystem faulty(real);
  inject(faulty);
  CapturedConsole captured;
  RunEnvironment environment = environmentOn(faulty, captured, tree);
  const int status = runProgram(*program.flavour, "bbs.log", environment);
  const std::string output = captured.text();
  const RunErrorCode code = program.flavour->files.os2ErrorCodes ? fault.os2Code : fault.dosCode;

  ++tally.points;
  const std::string where = std::string(program.name) + ", " + fault.name + ", call " + std::to_string(nth);
  if (status == kExitAfterError) {
    ++tally.failed;
    EXPECT_TRUE(endsWith(output, messageOf(code)) ||
                (fault.orSharingConflict && endsWith(output, messageOf(kPermissionDenied))))
        << where << ":\n" << output;
    const std::vector<std::string> changed = changedLists(tree, clean);
    tally.damaged += static_cast<int>(changed.size());
    for (const std::string& list : changed) ADD_FAILURE() << where << ": " << list << " not as before the run";
    EXPECT_TRUE(journalFiles(tree).empty()) << where << ": the journal stays";
  } else {
    EXPECT_TRUE(mayPass) << where << ": status " << status;
    ++tally.passed;
    EXPECT_EQ(status, kExitOrderly) << where;
    EXPECT_EQ(output, clean.output) << where;
    const std::vector<std::string> unlike = listsUnlikeCleanRun(tree, clean);
    tally.damaged += static_cast<int>(unlike.size());
    for (const std::string& list : unlike) ADD_FAILURE() << where << ": " << list << " unlike a clean run's";
  }
  EXPECT_EQ(faulty.openDescriptors(), 0u) << where;
  // A holder file that could not be removed stays, held by nobody, for the
  // next taker to remove; so does one that the lock root's rights, not
  // taken, kept from being removed.
  if (fault.call != HostCall::RemoveInDirectory && fault.call != HostCall::UseIdentity) {
    EXPECT_EQ(tree.listing("locks"), std::vector<std::string>()) << where;
  }
  if (status != kExitAfterError) return;

  // The sysop runs the log again: it counts every download once.
  CapturedConsole again;
  RunEnvironment retry = environmentOn(real, again, tree);
  EXPECT_EQ(runProgram(*program.flavour, "bbs.log", retry), kExitOrderly) << where;
  EXPECT_EQ(again.text(), clean.output) << where;
  const std::vector<std::string> unlike = listsUnlikeCleanRun(tree, clean);
  tally.retriedBad += static_cast<int>(unlike.size());
  for (const std::string& list : unlike) ADD_FAILURE() << where << ", run again: " << list << " unlike a clean run's";
}

// The free space at the start that makes the disk fill in the middle of
// the nth write of a clean run, and not before; none when no such space
// exists (the write adds nothing, or an earlier one needed more).
std::optional<std::size_t> spaceFillingAt(const CleanRun& clean, int nth) {
  long long peak = 0;
  for (int i = 0; i + 1 < nth; ++i) {
    const auto& use = clean.spaceUses[static_cast<std::size_t>(i)];
    peak = std::max(peak, use.before + use.added);
  }
  const auto& use = clean.spaceUses[static_cast<std::size_t>(nth - 1)];
  const long long space = std::max(peak, use.before + use.added / 2);
  if (use.added == 0 || space >= use.before + use.added || space < 0) return std::nullopt;
  return static_cast<std::size_t>(space);
}

void printTally(const Program& program, const FaultKind& fault, const Tally& tally) {
  std::cout << "fault campaign | " << program.name << " | " << fault.name << " | points " << tally.points
            << " | ended by the error " << tally.failed << " | lists not as before " << tally.damaged
            << " | lists wrong after running again " << tally.retriedBad << std::endl;
}

class FaultCampaign : public ::testing::TestWithParam<Program> {};

TEST_P(FaultCampaign, EveryFailingCallLeavesEveryListWhole) {
  const Program program = GetParam();
  const RealisticTree realistic = realisticTree();
  const CleanRun clean = cleanRunOf(*program.flavour, realistic, true);
  ASSERT_EQ(clean.status, kExitOrderly) << clean.output;
  ASSERT_TRUE(endsWith(clean.output, "\r\nFinished !\r\n"));
  ASSERT_NE(clean.output.find("File C:\\FILES\\GONE\\FILES.BBS not found !\r\n"), std::string::npos);
  // Every list was rewritten (C:\FILES\, met twice in the area list, at
  // least once).
  for (const auto& [list, allowed] : clean.allowed) EXPECT_GE(allowed.size(), 2u) << list;

  ASSERT_GT(clean.callsOf(HostCall::Write), 100);

  TempTree tree;
  tree.makeMemoryDirectory("locks");
  for (const FaultKind& fault : kFaults) {
    Tally tally;
    const int points = clean.callsOf(fault.call);
    for (int nth = 1; nth <= points; ++nth) {
      // The last sync is the journal directory's, once the run said it
      // finished: a journal that comes back holds the record that its log
      // was counted, so nothing is counted twice.
      const bool mayPass = fault.mayPass || (fault.call == HostCall::Sync && nth == points);
      if (fault.call == HostCall::Write && fault.error == ENOSPC) {
        // The disk fills in the middle of the nth write; only what the run
        // cuts away gives space back.
        const std::optional<std::size_t> space = spaceFillingAt(clean, nth);
        if (!space) continue;
        runWithFault(program, realistic, clean, tree, fault, nth, mayPass,
                     [&](FaultInjectingFileSystem& faulty) { faulty.limitWrites(*space, ENOSPC); }, tally);
      } else {
        runWithFault(program, realistic, clean, tree, fault, nth, mayPass,
                     [&](FaultInjectingFileSystem& faulty) { faulty.failCall(fault.call, nth, fault.error); },
                     tally);
      }
    }
    printTally(program, fault, tally);
    EXPECT_EQ(tally.damaged, 0);
    EXPECT_EQ(tally.retriedBad, 0);
    if (!fault.mayPass) {
      EXPECT_LE(tally.passed, fault.call == HostCall::Sync ? 1 : 0) << fault.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, FaultCampaign, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zephalon::testing
