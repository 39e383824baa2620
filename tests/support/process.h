#ifndef ZEPHALON_TESTS_SUPPORT_PROCESS_H_
#define ZEPHALON_TESTS_SUPPORT_PROCESS_H_

// Runs the real programs for end-to-end tests, with a fixed environment
// and standard output and standard error each redirected to a pipe.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace zephalon::testing {

struct ProcessResult {
  std::string output;  ///< everything written to standard output
  std::string errors;  ///< everything written to standard error
  int exitStatus = -1; ///< exit code, or -1 when killed by a signal
  int signal = 0;      ///< the signal that ended it, or 0
  bool timedOut = false;  ///< killed (SIGKILL) when its deadline passed
};

/// How a process is started, beyond its program and arguments.
struct ProcessOptions {
  /// Runs it as this user and group (the caller being root); -1 keeps ours.
  int uid = -1;
  int gid = -1;
  /// RLIMIT_FSIZE in bytes, -1 for none: a write past it fails as a full
  /// disk would (EFBIG, with SIGXFSZ ignored).
  long fileSizeLimit = -1;
  /// The soft RLIMIT_NOFILE, -1 to keep ours; the hard one stays.
  long openFileLimit = -1;
  /// A seccomp filter makes openat2(2) fail with ENOSYS, as on a kernel
  /// before 5.6 (see seccompAvailable()).
  bool withoutOpenat2 = false;
  /// runProcess kills it (SIGKILL) after this many seconds; 0 for never.
  double deadlineSeconds = 0;
};

/// True when this machine can take openat2 away from a process
/// (ProcessOptions::withoutOpenat2).
bool seccompAvailable();

/// Path of a built program ("zephalon", "zephalon2", "zephalon-rotate", or
/// a test helper).
std::string programPath(const std::string& name);

/// The journal directory a test run uses unless it names one: beside the
/// tree of drive C: (TempTree::journal()), or else in the test process's
/// own directory, so runs of one test share it and tests running at once
/// never meet.
std::string journalFor(const std::map<std::string, std::string>& environment);

/// Runs `program` with `arguments` in `workingDirectory`; as another
/// account (ProcessOptions::uid), a copy of it that account can reach is
/// run under its own name. The environment
/// holds only PATH, LANG=C, ZEPHALON_JOURNAL (journalFor, unless given) and
/// `environment`; TERM is not set unless given, and ZEPHALON_DOSEMU2_LOCKS
/// is empty (no lock root) unless given.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory,
                         const std::map<std::string, std::string>& environment = {},
                         const ProcessOptions& options = {});

/// Starts `program` as runProcess does, with its standard output on
/// `outputFd` (and standard error on `errorFd`, unless -1), and returns at
/// once with its process id.
pid_t startProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingDirectory, const std::map<std::string, std::string>& environment,
                   int outputFd, int errorFd = -1, const ProcessOptions& options = {});

/// A program started by startWatchedProcess: its process id, and where its
/// standard output (a pipe) and standard error (a file) are read.
struct StartedProcess {
  pid_t pid;
  int output;
  int errors;
};

/// Starts what runProcess runs, without waiting for it.
StartedProcess startWatchedProcess(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::string& workingDirectory,
                                   const std::map<std::string, std::string>& environment = {});
/// Reads its output to the end and waits for it to end.
ProcessResult finishProcess(StartedProcess& started);

/// `text` as one word of a shell command line, quoted.
std::string shellQuoted(const std::string& text);

/// The banner both programs print first, as redirected output (CR LF).
std::string bannerOf(const std::string& program);

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_PROCESS_H_
