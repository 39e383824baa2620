// Whole runs on a realistic tree in which one host call fails, for every
// call of its kind that a clean run makes: the run ends with the message
// and status of the failure, every list holds its old bytes or those of a
// complete rewrite, and no descriptor and no lock stays behind. The runs
// take a lock root beside the byte markers, so the lock directories' calls
// are among those that fail.

#include <errno.h>
#include <gtest/gtest.h>

#include <functional>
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
    {"ENOSPC making a lock directory", HostCall::MakeTemporaryDirectory, ENOSPC, kPermissionDenied,
     kPermissionDenied, false},
    {"EMFILE making a lock's holder file", HostCall::MakeTemporaryFile, EMFILE, kTooManyFiles, kTooManyFiles, false},
    {"EIO moving a lock into place", HostCall::RenameEntry, EIO, kPermissionDenied, kPermissionDenied, false},
    // A guard found taken is waited for; a claim or a holder file found
    // taken is a conflict.
    {"a lock found taken (flock)", HostCall::TryLockFile, EWOULDBLOCK, kPermissionDenied, kPermissionDenied, true},
    {"EIO identifying a file for its markers", HostCall::Identify, EIO, kPermissionDenied, kPermissionDenied, false},
    {"EMFILE duplicating a descriptor for the markers", HostCall::Duplicate, EMFILE, kTooManyFiles, kTooManyFiles,
     false},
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
  int failed = 0;  // runs that ended in the error handler
  int damaged = 0;
};

// One run with `inject` arming the fault wrapper; checks everything a
// stopped run must leave and adds to the tally.
void runWithFault(const Program& program, const RealisticTree& realistic, const CleanRun& clean,
                  const TempTree& tree, const FaultKind& fault, int nth,
                  const std::function<void(FaultInjectingFileSystem&)>& inject, Tally& tally) {
  realistic.writeTo(tree);
  RealHostFileSystem real;
  FaultInjectingFileSystem faulty(real);
  inject(faulty);
  CapturedConsole captured;
  RunEnvironment environment{faulty, captured.console(), tree.drives(), tree.root(),
                             lockRootsNamed(tree.path("locks"))};
  const int status = runProgram(*program.flavour, "bbs.log", environment);
  const std::string output = captured.text();
  const RunErrorCode code = program.flavour->files.os2ErrorCodes ? fault.os2Code : fault.dosCode;

  ++tally.points;
  const std::string where = std::string(program.name) + ", " + fault.name + ", call " + std::to_string(nth);
  if (status == kExitAfterError) {
    ++tally.failed;
    EXPECT_TRUE(endsWith(output, messageOf(code))) << where << ":\n" << output;
  } else {
    EXPECT_TRUE(fault.mayPass) << where << ": status " << status;
    EXPECT_EQ(status, kExitOrderly) << where;
    EXPECT_EQ(output, clean.output) << where;
  }
  EXPECT_EQ(faulty.openDescriptors(), 0u) << where;
  EXPECT_EQ(tree.listing("locks"), std::vector<std::string>()) << where;
  const std::vector<std::string> damaged = damagedLists(tree, clean);
  tally.damaged += static_cast<int>(damaged.size());
  for (const std::string& list : damaged) ADD_FAILURE() << where << ": " << list << " damaged";
}

void printTally(const Program& program, const FaultKind& fault, const Tally& tally) {
  std::cout << "fault campaign | " << program.name << " | " << fault.name << " | points " << tally.points
            << " | ended by the error " << tally.failed << " | lists damaged " << tally.damaged << std::endl;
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
  tree.makeDirectory("locks");
  for (const FaultKind& fault : kFaults) {
    Tally tally;
    const int points = clean.callsOf(fault.call);
    for (int nth = 1; nth <= points; ++nth) {
      if (fault.call == HostCall::Write && fault.error == ENOSPC) {
        // The disk fills in the middle of the nth write and stays full
        // until something gives space back.
        std::size_t budget = clean.writeSizes[static_cast<std::size_t>(nth - 1)] / 2;
        for (int i = 0; i + 1 < nth; ++i) budget += clean.writeSizes[static_cast<std::size_t>(i)];
        runWithFault(program, realistic, clean, tree, fault, nth,
                     [&](FaultInjectingFileSystem& faulty) { faulty.limitWrites(budget, ENOSPC); }, tally);
      } else {
        runWithFault(program, realistic, clean, tree, fault, nth,
                     [&](FaultInjectingFileSystem& faulty) { faulty.failCall(fault.call, nth, fault.error); },
                     tally);
      }
    }
    printTally(program, fault, tally);
    EXPECT_EQ(tally.damaged, 0);
    if (!fault.mayPass) {
      EXPECT_EQ(tally.failed, tally.points) << fault.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, FaultCampaign, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zephalon::testing
