#ifndef ZEPHALON_CONTROL_DRIVER_H_
#define ZEPHALON_CONTROL_DRIVER_H_

// The run from start to end: the banner, the three phases, the closing
// line, and the one handler that every RunError of a phase ends in. The
// two programs' mains only pass their flavour to realMain; tests and the
// fuzzer call runProgram on an environment of their own.

#include <string>
#include <string_view>
#include <vector>

#include "files/dos_names.h"
#include "files/lock_roots.h"
#include "files/text_files.h"

namespace zephalon {

class Console;
class HostFileSystem;

/// What tells the two programs apart.
struct ProgramFlavour {
  std::string_view bannerTitle;  ///< the first banner text, in bright white
  FileServiceFlavour files;
};

extern const ProgramFlavour kZephalonFlavour;
extern const ProgramFlavour kZephalon2Flavour;

/// Exit statuses of the programs.
enum ExitStatus {
  kExitOrderly = 0,       ///< finished, syntax line, log not found
  kExitAfterError = 255,  ///< after an error report
  kExitConfigurationError = 78,  ///< a lock root named that cannot be used (EX_CONFIG)
};

/// The outside world one run sees: the host file system, the console, the
/// drive map, the host working directory and the dosemu2 lock roots.
struct RunEnvironment {
  HostFileSystem& host;
  Console& console;
  DriveMap drives;
  std::string workingDirectory;
  std::vector<LockRoot> lockRoots = {};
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
