#ifndef ZEPHALON_ROTATE_ROTATION_OPTIONS_H_
#define ZEPHALON_ROTATE_ROTATION_OPTIONS_H_

// The command line of zephalon-rotate: its options, the log it rotates,
// and the texts of --help and of a command line it cannot read. Unlike
// zephalon's, whose whole command line is the log's DOS name, this one is
// an ordinary Unix command line.

#include <cstdint>
#include <string>
#include <vector>

namespace zephalon {

/// The exit statuses of zephalon-rotate; 64, 66, 69, 75 and 78 are the
/// sysexits codes. Besides these it ends with zephalon's own status when a
/// run failed (255, or 128 + a signal).
enum RotationStatus {
  kRotationDone = 0,          ///< counted and moved aside; a dry run that could count; --help, --version
  kRotationNotCounted = 1,    ///< the log was not counted, for the reason told
  kRotationUsage = 64,        ///< a command line it cannot read
  kRotationNoLog = 66,        ///< the log does not exist (unless --missing-ok)
  kRotationNoZephalon = 69,   ///< zephalon cannot be found or started
  kRotationTryLater = 75,     ///< the log is still open, another rotation counts it, or its directory stays locked
  kRotationDriveMap = 78,     ///< ZEPHALON_DRIVES cannot be read
};

struct RotationOptions {
  std::string log;                   ///< the log's host path
  std::int64_t waitSeconds = 60;     ///< --wait: for the directory's lock, and for holders of the log
  bool retry = false;                ///< --retry: count a log a failed run left
  bool missingOk = false;            ///< --missing-ok: a missing log is no error
  bool dryRun = false;               ///< --dry-run: show what a run would count, change nothing
  bool verbose = false;              ///< --verbose: the summary line of a finished run
};

/// What a command line asks for.
enum class RotationRequest { Rotate, Help, Version, Unreadable };

struct RotationCommandLine {
  RotationRequest request = RotationRequest::Rotate;
  RotationOptions options;
  std::string problem;  ///< why an Unreadable command line is
};

/// Reads the arguments after the program's name.
RotationCommandLine readRotationCommandLine(const std::vector<std::string>& arguments);

/// The usage line, printed after a command line that cannot be read.
std::string rotationUsageLine();
/// The text of --help. `ownDirectory` is where the program lies, for the
/// full path of the example crontab line (cron's PATH is short).
std::string rotationHelpText(const std::string& ownDirectory);

}  // namespace zephalon

#endif  // ZEPHALON_ROTATE_ROTATION_OPTIONS_H_
