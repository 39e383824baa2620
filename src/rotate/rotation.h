#ifndef ZEPHALON_ROTATE_ROTATION_H_
#define ZEPHALON_ROTATE_ROTATION_H_

// zephalon-rotate: counts a BBS log with zephalon, then moves it aside, so
// that every download is counted once, however many nights pass, however
// a run fails, and whatever the BBS's account does to the log's directory
// meanwhile (it may write it; the rotation runs as root from cron).
//
// The log is renamed to STEM.WRK first, so the BBS starts a new log and no
// line is lost; the rotation waits until no other process holds STEM.WRK
// open, runs zephalon on it, and keeps it as LOG.YYYYMMDD-HHMMSS with the
// run's report beside it only when the run finished. A failed run leaves
// STEM.WRK.failed, which is not counted again until the sysop says so
// (--retry); a run that ended before it counted anything leaves STEM.WRK
// for the next night.
//
// No lock file: a file one account left would stop another's runs. The
// directory's flock is held only around the choice of the log and its
// first rename (zephalon takes that lock itself around every open, as the
// guard of its sharing markers, and would wait on a rotation holding it
// through the run). Through the run the rotation holds a flock on the work
// log itself, which zephalon never takes, until it has moved it aside; one
// that takes it checks afterwards that the name still leads to the file it
// locked, so two rotations of one log never count it twice, while two
// logs of one tree are rotated side by side.
//
// A rotation's failures end it with the statuses of RotationStatus; the
// one handler is in rotateLog. Everything it prints is gathered in the
// outcome, every byte outside printable ASCII shown as \xNN.

#include <string>
#include <vector>

#include "host/host_file_system.h"
#include "rotate/rotation_options.h"

namespace zephalon {

/// What a rotation works with.
struct RotationServices {
  HostFileSystem& host;
  /// NAME=value texts: what zephalon is given, and where ZEPHALON_DRIVES,
  /// ZEPHALON and PATH are read.
  std::vector<std::string> environment;
  /// The directory that holds zephalon-rotate: zephalon is looked for
  /// there first.
  std::string ownDirectory;
  /// The working directory, for a relative ZEPHALON or PATH entry
  /// (zephalon itself starts in the log's directory).
  std::string workingDirectory;
  /// A run as root works in the log's directory with its owner's rights.
  bool asRoot = false;
};

/// How a rotation ended, and what it prints.
struct RotationOutcome {
  int status = kRotationDone;
  std::string output;  ///< for standard output
  std::string errors;  ///< for standard error
};

RotationOutcome rotateLog(const RotationOptions& options, RotationServices& services);

/// The program: reads the command line, rotates, prints, and returns the
/// exit status.
int rotationMain(int argc, char** argv);

}  // namespace zephalon

#endif  // ZEPHALON_ROTATE_ROTATION_H_
