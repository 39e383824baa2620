#ifndef ZEPHALON_CONTROL_DRIVER_H_
#define ZEPHALON_CONTROL_DRIVER_H_

// The run from start to end: the banner, the three phases, the closing
// line, and the one handler that every RunError of a phase ends in. The
// two programs' mains only pass their flavour to realMain; tests and the
// fuzzer call runProgram on an environment of their own.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/dos_names.h"
#include "sharing/lock_roots.h"
#include "files/text_files.h"
#include "host/process.h"
#include "rewrite/list_journal.h"

namespace zephalon {

class Console;
class HostFileSystem;

/// What tells the two programs apart.
struct ProgramFlavour {
  std::string_view bannerTitle;  ///< the first banner text, in bright white
  FileServiceFlavour files;
  std::string_view programName;  ///< "zephalon", before every diagnostic line
};

extern const ProgramFlavour kZephalonFlavour;
extern const ProgramFlavour kZephalon2Flavour;

/// Exit statuses of the programs; 64, 65, 66 and 78 are the sysexits codes.
/// An interruption ends by its signal (128 + its number to a shell).
enum ExitStatus {
  kExitOrderly = 0,         ///< finished; --help, --version
  kExitUsage = 64,          ///< no argument: the syntax line
  kExitCountedBefore = 65,  ///< an earlier run counted this log whole and was stopped before it could say so
  kExitNoInput = 66,        ///< the log is not found
  kExitConfiguration = 78,  ///< a setting of the environment cannot be used
  kExitAfterError = 255,    ///< after an error report
};

/// The outside world one run sees: the host file system, the console, the
/// drive map, the host working directory, where the diagnostic lines go
/// (a descriptor; -1 drops them), the journal and the dosemu2 lock roots.
struct RunEnvironment {
  RunEnvironment(HostFileSystem& host, Console& console, DriveMap drives, std::string workingDirectory,
                 int diagnostics = kStandardError)
      : host(host),
        console(console),
        drives(std::move(drives)),
        workingDirectory(std::move(workingDirectory)),
        diagnostics(diagnostics) {}

  HostFileSystem& host;
  Console& console;
  DriveMap drives;
  std::string workingDirectory;
  /// The journal of the lists a run rewrites; without a directory, a run
  /// keeps none (tests of what a run does to its files alone).
  JournalSettings journal;
  /// Where diagnostic lines go; -1 drops them.
  int diagnostics;
  LockRootChoice lockRoots;
  /// A run as root works on each area's files with the rights of the
  /// account that owns the area's directory.
  bool actAsOwners = false;
  /// A list larger than this is passed over (ZEPHALON_MAX_LIST_SIZE).
  std::uint64_t largestList = kDefaultLargestList;
  /// A dry run (ZEPHALON_DRY_RUN set and not empty) prints the report of a
  /// run and changes no list: no backup, no rewrite, no journal.
  bool dryRun = false;
};

/// The whole run: banner, log name from `argumentText`, the phases, the
/// closing line. Returns the exit status; after an interruption it returns
/// 128 + the signal number.
int runProgram(const ProgramFlavour& flavour, std::string_view argumentText, RunEnvironment& environment);

/// The log name taken from the argument text: leading blanks skipped, a-z
/// upper-cased, everything else (trailing blanks, tabs) kept.
std::string logNameFrom(std::string_view argumentText);

/// The process entry point both programs share.
int realMain(const ProgramFlavour& flavour, int argc, char** argv);

}  // namespace zephalon

#endif  // ZEPHALON_CONTROL_DRIVER_H_
