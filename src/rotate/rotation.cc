/*
 * Takes a log aside, has zephalon count it and files the result. rotationMain reads the command
 * line and gathers the process's surroundings; rotateLog runs one Rotation over them and returns
 * its texts and status. A real run renames the log to its work name under the directory's lock,
 * locks that file, waits until other processes have closed it, runs zephalon on it, and then
 * archives it, keeps it as failed or leaves it, by exit status and report. A dry run chooses the
 * file the same way but renames nothing. Steps that cannot go on throw RotationEnd.
 */
#include "rotate/rotation.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "dos/diagnostics.h"
#include "dos/dos_names.h"
#include "host/clock.h"
#include "host/interruption.h"
#include "host/other_processes.h"
#include "host/output.h"
#include "host/process.h"
#include "rotate/log_directory.h"
#include "rotate/zephalon_report.h"
#include "version.h"

namespace zephalon {
namespace {

constexpr std::string_view kProgramName = "zephalon-rotate";
// In nanoseconds, the unit of monotonicNanoseconds and sleepNanoseconds.
constexpr std::int64_t kSecond = 1'000'000'000;
// The last lines of a failed run's report that a mail shows, each cut to
// this many bytes.
constexpr std::size_t kReportLinesShown = 4;
constexpr std::size_t kReportLineBytes = 200;

// Ends the rotation with `status`; the cause, when there is one, is told
// on standard error. Caught in rotateLog alone.
struct RotationEnd {
  // rotateLog copies it into the outcome, and it becomes the exit status of the process.
  int status;
  // Empty when there is nothing to tell, as for a missing log under --missing-ok; rotateLog then
  // adds no line.
  std::string cause;
};
// Being noreturn, it can stand as the last statement of a function that returns a value, as in
// zephalonProgram. The throw unwinds the locals on its way, which is how takeWorkLog's guard gives
// the directory's lock back.
[[noreturn]] void endRotation(int status, std::string cause) { throw RotationEnd{status, std::move(cause)}; }

// zephalon's statuses when it ended before it counted anything: the work
// log is left for the next run.
bool endedBeforeCounting(int status) { return status == 64 || status == 66 || status == 78; }
// zephalon's status for a log that an earlier run counted whole, and was
// stopped before it could say so: it goes to the archive, as counted.
constexpr int kCountedBefore = 65;

// Takes a negative errno, as LogDirectory returns it: -ENOENT gives the text for ENOENT.
// FinishedProgram::startError is positive and goes to strerror directly.
std::string hostError(int negativeErrno) { return std::strerror(-negativeErrno); }

// The names the rotation uses beside the log.
struct LogNames {
  std::string directory;  // as given
  std::string log;
  std::string work;    // STEM.WRK, the log while it is counted
  std::string failed;  // STEM.WRK.failed, after a failed run
};

// Derives the names from the path's text alone; no file is looked at. For "/bbs/dl.log" the
// directory is "/bbs", the log "dl.log", the work log "dl.wrk" and the failed one "dl.wrk.failed";
// "DL.LOG" gives "DL.WRK", so the new name keeps the case of the old one.
LogNames namesOf(const std::string& path) {
  LogNames names;
  const std::size_t slash = path.rfind('/');
  // A bare name lies in the current directory. A slash at position 0 means the root, where
  // substr(0, 0) would leave an empty path.
  names.directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  names.log = slash == std::string::npos ? path : path.substr(slash + 1);
  // A path that ends in a slash, such as "logs/", leaves an empty name and is refused here.
  if (names.log.empty() || names.log == "." || names.log == "..") {
    endRotation(kRotationNotCounted, path + " names a directory, not a log file; nothing was renamed");
  }
  // Cut at the first dot, so "dl.log.old" has the stem "dl". Without a dot, find gives npos and
  // the whole name is the stem.
  const std::string stem = names.log.substr(0, names.log.find('.'));
  // zephalon is given the work log by its DOS name, in the log's directory.
  names.work = stem + (upperCased(stem) == stem ? ".WRK" : ".wrk");
  if (!isValidShortHostName(names.work)) {
    endRotation(kRotationNotCounted,
                "the log's name must start with a DOS 8.3 name (at most 8 characters before the dot): " + names.log);
  }
  // Compared without regard to case: a log named "DL.wrk" gets the work name "DL.WRK", which may
  // be another file on the host but is the same DOS name.
  if (upperCased(names.log) == upperCased(names.work)) {
    endRotation(kRotationNotCounted, "the log must not be named " + stem + ".WRK, that name is the work log's");
  }
  names.failed = names.work + ".failed";
  return names;
}

// Which file a rotation counts.
enum class LogToCount { FailedLog, WorkLog, Log };

// One object serves one run: its texts only grow. The steps return when the run can go on and
// throw RotationEnd when it cannot, and the texts gathered until then stay in outcome_. warn and
// outcome are public because rotateLog adds the cause and the status after such a throw.
class Rotation {
 public:
  // Only references are kept, so both arguments must outlive the object.
  Rotation(const RotationOptions& options, RotationServices& services) : options_(options), services_(services) {}

  int run();
  RotationOutcome& outcome() { return outcome_; }
  // Gathers the line instead of printing it; rotationMain writes everything once the rotation is
  // over. File names and zephalon's output may hold unprintable bytes, hence the conversion.
  void warn(std::string_view line) { outcome_.errors += std::string(kProgramName) + ": " + printableAsciiText(line) + "\n"; }

 private:
  void say(std::string_view line) { outcome_.output += std::string(kProgramName) + ": " + printableAsciiText(line) + "\n"; }
  std::optional<std::string> variable(std::string_view name) const;
  DriveMap driveMap();

  LogToCount findLogToCount(LogDirectory& directory, const LogNames& names, const DriveMap& drives);
  void requireDrive(const LogDirectory& directory, const DriveMap& drives);
  void refuseUnlessRegular(const LogDirectory& directory, const std::string& name, const LogEntry& entry,
                           std::string_view consequence);
  [[noreturn]] void endMissing(const LogDirectory& directory, const LogNames& names);
  LogEntry takeWorkLog(LogDirectory& directory, const LogNames& names, const DriveMap& drives);
  template <typename Attempt>
  void waitFor(Attempt attempt, const std::string& whenItDoesNot);

  std::string zephalonProgram(std::string_view consequence);
  FinishedProgram runZephalon(const LogDirectory& directory, const std::string& name, std::string_view consequence);

  int conclude(LogDirectory& directory, const LogNames& names, const std::string& stamp, const FinishedProgram& run,
               const DriveMap& drives);
  void keepFailed(LogDirectory& directory, const LogNames& names, const std::string& stamp, const FinishedProgram& run,
                  const std::string& cause, const std::string& then);
  int archive(LogDirectory& directory, const LogNames& names, const std::string& stamp, const FinishedProgram& run,
              const ZephalonReport& report, const DriveMap& drives);
  void tellFailure(const FinishedProgram& run, const ZephalonReport& report, const std::string& workPath);
  std::string keptReport(LogDirectory& directory, const std::string& name, const FinishedProgram& run);
  int dryRun(LogDirectory& directory, const LogNames& names, const DriveMap& drives);

  const RotationOptions& options_;
  RotationServices& services_;
  RotationOutcome outcome_;
  std::string programName_ = "zephalon";  // as the sysop knows it, for the messages
};

// The first matching entry wins. Testing for '=' right after the name keeps "ZEPHALON" from
// matching "ZEPHALON_DRIVES=...", and the size test keeps that index inside the entry. A variable
// set to nothing gives an empty string, not nullopt.
std::optional<std::string> Rotation::variable(std::string_view name) const {
  for (const std::string& entry : services_.environment) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

// An unset variable is passed on as null, which keeps it apart from an empty one. Every problem is
// told before the run ends, so that the map can be mended in one go.
DriveMap Rotation::driveMap() {
  const std::optional<std::string> text = variable("ZEPHALON_DRIVES");
  // zephalon refuses root a map of the whole system; so does its rotation,
  // before anything is renamed.
  DriveMap drives = parseDriveMap(text ? text->c_str() : nullptr, services_.asRoot);
  if (drives.problems.empty()) return drives;
  for (const std::string& problem : drives.problems) warn(problem);
  endRotation(kRotationDriveMap, "nothing was renamed");
}

// The order matters: names and drive map are settled before the directory is opened, and the
// directory before anything is locked or renamed, so a mistake in the setup ends the run with the
// log where it was.
int Rotation::run() {
  const LogNames names = namesOf(options_.log);
  const DriveMap drives = driveMap();
  LogDirectory directory(services_.host, names.directory, services_.asRoot);
  // A missing directory counts as a missing log, so --missing-ok covers it too; other errors are
  // failures in either case.
  if (directory.openError() == -ENOENT) endMissing(directory, names);
  if (directory.openError() != 0) {
    endRotation(kRotationNotCounted, "cannot open the log's directory " + directory.path() + ": " +
                                         hostError(directory.openError()) + "; nothing was renamed");
  }
  // Branches off before takeWorkLog, which would lock the directory and rename the log.
  if (options_.dryRun) return dryRun(directory, names, drives);
  // Holds the descriptor that the work log was locked through, so it has to stay in scope until
  // conclude has returned.
  const LogEntry work = takeWorkLog(directory, names, drives);
  // A process that had the log open before the rename goes on writing to the same file under its
  // new name. Counting before it closes the file could miss its last lines. The check goes by file
  // identity, which a rename does not change.
  waitFor([&] { return !othersHoldOpen(work.identity()); },
          directory.pathOf(names.work) + " is still open by another process after " +
              std::to_string(options_.waitSeconds) + "s; it stays aside and the next run counts it");
  // Taken once, so that whatever conclude names after this run carries the same stamp.
  const std::string stamp = localTimeStamp();
  const FinishedProgram counted =
      runZephalon(directory, names.work, directory.pathOf(names.work) + " stays and the next run counts it");
  // The work log stays locked until it has been moved aside.
  return conclude(directory, names, stamp, counted, drives);
}

// Reached for a missing directory as well as for a missing log. With --missing-ok both end quietly
// with kRotationDone.
[[noreturn]] void Rotation::endMissing(const LogDirectory& directory, const LogNames& names) {
  if (options_.missingOk) endRotation(kRotationDone, {});
  const std::string log = directory.pathOf(names.log);
  if (directory.openError() == -ENOENT) {
    endRotation(kRotationNoLog, log + " does not exist: there is no directory " + directory.path());
  }
  endRotation(kRotationNoLog, log + " does not exist; nothing was counted (--missing-ok makes a missing log no error)");
}

// Returns only for a regular file that could be opened. `consequence` closes the message and tells
// the sysop what became of the files.
void Rotation::refuseUnlessRegular(const LogDirectory& directory, const std::string& name, const LogEntry& entry,
                                   std::string_view consequence) {
  if (entry.isRegular()) return;
  const std::string path = directory.pathOf(name);
  // The error is tested first because `info` holds something only when it is 0.
  const std::string what = entry.error == -ELOOP    ? "is a symbolic link, not a regular file"
                           : entry.error != 0       ? "cannot be opened (" + hostError(entry.error) + ")"
                           : entry.info.isDirectory ? "is a directory, not a regular file"
                                                    : "is not a regular file";
  endRotation(kRotationNotCounted, path + " " + what + "; " + std::string(consequence));
}

// Which log this night counts: a failed one only when the sysop retries
// it, a work log an earlier run left, or the log. Nothing is renamed here.
LogToCount Rotation::findLogToCount(LogDirectory& directory, const LogNames& names, const DriveMap& drives) {
  const LogEntry failed = directory.entry(names.failed);
  // exists() is false for -ENOENT alone, so a symbolic link or an entry that cannot be opened
  // under this name stops the run as well. Without --retry the run ends here, before the work log
  // or the log is looked at, and the BBS goes on writing to its log.
  if (failed.exists()) {
    const std::string failedPath = directory.pathOf(names.failed);
    if (!options_.retry) {
      endRotation(kRotationNotCounted,
                  failedPath + " is left from a failed run and is not counted again by itself. Check which downloads "
                               "its report showed, then run 'zephalon-rotate --retry " + directory.pathOf(names.log) +
                      "' to count it again, or move it away.");
    }
    // A retry renames the failed log to the work name, and moveEntry does not replace an entry.
    // Asking first gives the sysop a message that names both files.
    if (directory.entry(names.work).exists()) {
      endRotation(kRotationNotCounted,
                  "both " + directory.pathOf(names.work) + " and " + failedPath + " exist; move one of them away");
    }
    refuseUnlessRegular(directory, names.failed, failed, "it stays as it is");
    requireDrive(directory, drives);
    return LogToCount::FailedLog;
  }
  // Goes before the log, which is not even looked at and may be missing. The type of the work log
  // is left to the callers: takeWorkLog and dryRun both call refuseUnlessRegular on it.
  if (directory.entry(names.work).exists()) {
    requireDrive(directory, drives);
    return LogToCount::WorkLog;
  }
  const LogEntry log = directory.entry(names.log);
  // Asked before the type, because a missing log has its own status and may be excused. A symbolic
  // link does exist in this sense and is refused by the next check.
  if (!log.exists()) endMissing(directory, names);
  refuseUnlessRegular(directory, names.log, log, "nothing was renamed");
  // Checked before returning, since takeWorkLog renames the log right after this choice.
  requireDrive(directory, drives);
  return LogToCount::Log;
}

// zephalon places its current directory on the drive whose root holds it;
// elsewhere it would look for the work log somewhere else.
void Rotation::requireDrive(const LogDirectory& directory, const DriveMap& drives) {
  if (dosNameOfHostPath(drives, directory.path()).onDrive) return;
  endRotation(kRotationNotCounted,
              directory.path() + " is on no drive of ZEPHALON_DRIVES (" + driveMapText(drives) + "); nothing was renamed");
}

// Repeats `attempt` until it returns true, and tries at least once even when waitSeconds is 0.
// Otherwise it leaves by RotationEnd: with kRotationTryLater at the deadline, or with a status
// made from the signal. The clock is monotonic, so setting the system time neither shortens nor
// lengthens the wait.
template <typename Attempt>
void Rotation::waitFor(Attempt attempt, const std::string& whenItDoesNot) {
  const std::int64_t deadline = monotonicNanoseconds() + options_.waitSeconds * kSecond;
  // The pauses run 10, 20, 40 ms and so on up to 640 ms, then stay at 1 s: short waits end quickly
  // and long ones cost little.
  std::int64_t pause = kSecond / 100;
  while (!attempt()) {
    // Looked at after each failed attempt, so a signal is noticed within about one pause. The
    // status follows the shell's custom: signal 15 gives 143.
    if (const int signal = pendingInterruption()) {
      endRotation(128 + signal, "stopped by signal " + std::to_string(signal) + " before anything was counted");
    }
    const std::int64_t left = deadline - monotonicNanoseconds();
    if (left <= 0) endRotation(kRotationTryLater, whenItDoesNot);
    // Cut to the time left. With waitSeconds at 1, six pauses add up to 630 ms and the seventh is
    // shortened from 640 ms to about 370 ms.
    sleepNanoseconds(std::min(pause, left));
    pause = std::min(pause * 2, kSecond);
  }
}

// Under the directory's lock: brings the log to count to the work log's
// name, opens it and locks it for the run.
LogEntry Rotation::takeWorkLog(LogDirectory& directory, const LogNames& names, const DriveMap& drives) {
  waitFor([&] { return directory.tryLock(); }, directory.path() + " stays locked by another process after " +
                                                    std::to_string(options_.waitSeconds) + "s; nothing was done");
  // Gives the lock back on every way out of this function, thrown ends included. It is made after
  // the wait has succeeded, so a lock that was not obtained is not released. During the count
  // itself only the lock on the work log is held.
  struct Unlocked {
    LogDirectory& directory;
    ~Unlocked() { directory.unlock(); }
  } unlocked{directory};
  const LogToCount found = findLogToCount(directory, names, drives);
  if (found != LogToCount::WorkLog) {
    const std::string& from = found == LogToCount::FailedLog ? names.failed : names.log;
    // Should an entry with the work name have turned up since the choice was made, this fails with
    // -EEXIST and both files stay as they are.
    const int renamed = directory.moveEntry(from, names.work);
    if (renamed != 0) {
      endRotation(kRotationNotCounted, "cannot rename " + directory.pathOf(from) + " to " + names.work + ": " +
                                           hostError(renamed) + "; nothing was counted");
    }
  }
  const std::string workPath = directory.pathOf(names.work);
  LogEntry work = directory.entry(names.work);
  // Needed for a work log found in place, whose type findLogToCount did not check, and for
  // whatever now bears the name after a rename. It also ensures that the entry was opened before
  // its descriptor is used below.
  refuseUnlessRegular(directory, names.work, work, "it stays as it is");
  const std::string counting = "another zephalon-rotate is counting " + workPath;
  // Tried once and not waited for, because another rotation holds this lock for as long as its
  // count lasts.
  if (services_.host.tryLockFile(work.descriptor->fd(), WholeFileLock::Exclusive) != 0) {
    endRotation(kRotationTryLater, counting);
  }
  // A rotation that held the lock until now has moved that file aside.
  const LogEntry again = directory.entry(names.work);
  // If the move came between the opening and the lock above, the lock is on a file that now has
  // another name. The work name is then free or belongs to a different file, which this run has
  // not locked and must not count.
  if (!again.isRegular() || !(again.identity() == work.identity())) endRotation(kRotationTryLater, counting);
  if (found == LogToCount::WorkLog && options_.verbose) {
    say("counting " + names.work + ", left from an earlier run; " + names.log + " waits for the next run");
  }
  return work;
}

std::string Rotation::zephalonProgram(std::string_view consequence) {
  std::string wanted = variable("ZEPHALON").value_or("zephalon");
  // value_or covers only an unset variable; one set to nothing gets the default here.
  if (wanted.empty()) wanted = "zephalon";
  // For "/opt/bin/zeph" this is "zeph". Without a slash rfind gives npos, and npos + 1 wraps
  // around to 0, so the whole name is taken.
  programName_ = wanted.substr(wanted.rfind('/') + 1);
  // zephalon starts in the log's directory: a relative name is made whole
  // from this process's own.
  const auto whole = [&](const std::string& name) {
    return name.front() == '/' ? name : joinHostPath(services_.workingDirectory, name);
  };
  // A name with a slash is taken as it is, with no search and no test. If it cannot be started,
  // runZephalon tells so.
  if (wanted.find('/') != std::string::npos) return whole(wanted);
  // Beside this program first: an install under /usr/local works under
  // cron's PATH, and a copy never runs another version's zephalon.
  const std::string path = variable("PATH").value_or("/usr/bin:/bin");
  std::vector<std::string> candidates;
  if (!services_.ownDirectory.empty()) candidates.push_back(services_.ownDirectory);
  // Runs up to and including path.size(), so that an empty part at the end is seen too. An empty
  // part means the current directory, as in a shell: "/bin:" gives "/bin" and then this process's
  // working directory.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    candidates.push_back(whole(end == start ? "." : path.substr(start, end - start)));
    start = end + 1;
  }
  for (const std::string& directory : candidates) {
    if (isExecutableFile(directory + "/" + wanted)) return directory + "/" + wanted;
  }
  endRotation(kRotationNoZephalon, "cannot find " + wanted + " beside zephalon-rotate (" + services_.ownDirectory +
                                       ") nor on PATH (" + path + "); " + std::string(consequence));
}

FinishedProgram Rotation::runZephalon(const LogDirectory& directory, const std::string& name,
                                      std::string_view consequence) {
  const std::string program = zephalonProgram(consequence);
  // Only a dry run is given ZEPHALON_DRY_RUN: one left in the sysop's
  // environment would make every night count nothing.
  std::vector<std::string> environment;
  // With position 0, rfind can match only at the start of the entry, which makes this a test for a
  // prefix.
  for (const std::string& entry : services_.environment) {
    if (entry.rfind("ZEPHALON_DRY_RUN=", 0) != 0) environment.push_back(entry);
  }
  if (options_.dryRun) environment.push_back("ZEPHALON_DRY_RUN=1");
  // The start directory is given as a descriptor, so it is the one whose entries were examined
  // even if its path has been renamed since. That is also why the bare entry name is enough as the
  // argument.
  FinishedProgram finished = runToItsEnd(program, {name}, environment, directory.fd());
  // Set when the program did not start at all. A program that ran and failed is returned to the
  // caller, who judges its status.
  if (finished.startError != 0) {
    endRotation(kRotationNoZephalon,
                "cannot start " + program + ": " + std::strerror(finished.startError) + "; " + std::string(consequence));
  }
  return finished;
}

// What a finished report counted, for a summary line.
std::string countsOf(const ZephalonReport& report, std::string_view counted) {
  return quantity(report.downloadsFound, "download", "downloads") + " found, " + std::to_string(report.counted) + " " +
         std::string(counted) + " in " + quantity(report.areas, "area", "areas") + ", " +
         quantity(report.listsNotFound, "list", "lists") + " not found";
}

// The drives of areas whose downloads were not counted, "drive Q:" or
// "drives P: and Q:".
std::string drivesText(const std::string& letters) {
  // "PQR" becomes "drives P:, Q: and R:": the last letter is joined by " and ", the ones between
  // by a comma.
  std::string text = letters.size() == 1 ? "drive " : "drives ";
  for (std::size_t k = 0; k < letters.size(); ++k) {
    if (k > 0) text += k + 1 == letters.size() ? " and " : ", ";
    text += std::string(1, letters[k]) + ":";
  }
  return text;
}

std::string unmappedText(const ZephalonReport& report, const DriveMap& drives) {
  // Both callers ask for this text only when unmappedAreas is above 0, so the choice is between
  // one and several.
  const bool one = report.unmappedAreas == 1;
  return quantity(report.unmappedAreas, "area", "areas") + " of its downloads " + (one ? "is" : "are") + " on " +
         drivesText(report.unmappedDrives) + ", which ZEPHALON_DRIVES does not map (" + driveMapText(drives) +
         "): " + (one ? "its" : "their") + " downloads were not counted";
}

std::string noListText(const ZephalonReport& report, const DriveMap& drives) {
  // Unlike unmappedText, which goes with a run that ends well, this text goes with
  // kRotationNotCounted in both callers.
  return quantity(report.downloadsFound, "download", "downloads") + " found, but not " +
         (report.downloadsFound == 1 ? "its list" : "one of their lists") +
         ": most likely ZEPHALON_DRIVES does not map the BBS's drives (it is " + driveMapText(drives) +
         "); nothing was counted";
}

std::string Rotation::keptReport(LogDirectory& directory, const std::string& name, const FinishedProgram& run) {
  // Writes the file as well as naming it, though it is called in the middle of building messages.
  // A report that cannot be kept changes only the text, not the status: what happens to the log
  // does not depend on it.
  const PlacedName kept = directory.writeToFreeName(name, run.output + run.errors);
  return kept.error == 0 ? directory.pathOf(kept.name) : "(not kept: " + hostError(kept.error) + ")";
}

// For the mail: the end of the report, and zephalon's diagnostics.
void Rotation::tellFailure(const FinishedProgram& run, const ZephalonReport& report, const std::string& workPath) {
  warn(programName_ + " ended with status " + std::to_string(run.exitStatus) + " on " + workPath +
       "; the end of its report:");
  const std::vector<std::string> lines = linesOf(run.output);
  // Starts at the fourth line from the end: with 10 lines k runs from 6 to 9, with 2 lines from 0.
  // Taking the smaller count first keeps the unsigned subtraction from wrapping.
  for (std::size_t k = lines.size() - std::min(lines.size(), kReportLinesShown); k < lines.size(); ++k) {
    const std::string& line = lines[k];
    // Indented and without the program's name, to set quoted lines apart from the rotation's own.
    // The cut comes before the conversion, so the limit counts the bytes zephalon wrote.
    outcome_.errors += "  " + printableAsciiText(line.size() > kReportLineBytes ? line.substr(0, kReportLineBytes) + "..." : line) + "\n";
  }
  for (const std::string& line : report.diagnostics) warn(line);
}

int Rotation::conclude(LogDirectory& directory, const LogNames& names, const std::string& stamp,
                       const FinishedProgram& run, const DriveMap& drives) {
  const ZephalonReport report = readZephalonReport(run.output, run.errors);
  const std::string workPath = directory.pathOf(names.work);
  const std::string failedReport = names.log + "." + stamp + ".failed.report";
  // Has to come before the tests for a non-zero status below, which would keep the log as failed
  // and invite a --retry that counts it twice.
  if (run.exitStatus == kCountedBefore) {
    warn(workPath + " was counted by an earlier run of " + programName_ +
         " that was stopped before it could say so; it is archived without being counted again");
    return archive(directory, names, stamp, run, report, drives);
  }
  if (run.exitStatus != 0 || !report.finished) tellFailure(run, report, workPath);
  // The log keeps its work name here, and findLogToCount picks it up in the next run without
  // --retry.
  if (endedBeforeCounting(run.exitStatus)) {
    warn("nothing was counted; " + workPath + " stays and the next run counts it; report: " +
         keptReport(directory, failedReport, run));
    return run.exitStatus;
  }
  if (run.exitStatus != 0) {
    // The cause is empty because tellFailure has already given the status and the end of the
    // report.
    keepFailed(directory, names, stamp, run, {},
               programName_ + " put every list back as it was; once the cause is mended, 'zephalon-rotate --retry' "
                              "counts it.");
    return run.exitStatus;
  }
  // Status 0 is not enough: without a finished report there is no proof of a count. The status
  // returned must then be the rotation's own, as zephalon's 0 would pass for success.
  if (!report.finished) {
    warn(programName_ + " did not count " + names.work + " (it did not finish); the log stays aside as " + workPath +
         " and the next run counts it");
    return kRotationNotCounted;
  }
  // The run finished, yet not one list was found. Archiving the log would drop its downloads for
  // good, while the failed name makes later runs stop and say so until the sysop retries.
  if (report.noListFound) {
    keepFailed(directory, names, stamp, run, directory.pathOf(names.log) + ": " + noListText(report, drives) + "; ",
               "Once the drive map is mended, 'zephalon-rotate --retry' counts it.");
    return kRotationNotCounted;
  }
  return archive(directory, names, stamp, run, report, drives);
}

// Keeps the work log as failed, for --retry, and the report beside it;
// one line tells the cause, where both are and what then.
void Rotation::keepFailed(LogDirectory& directory, const LogNames& names, const std::string& stamp,
                          const FinishedProgram& run, const std::string& cause, const std::string& then) {
  const std::string workPath = directory.pathOf(names.work);
  const int renamed = directory.moveEntry(names.work, names.failed);
  // After a failed rename the log is still under its work name, and the message has to name the
  // place where it really is.
  const std::string kept = renamed == 0 ? directory.pathOf(names.failed) : workPath;
  warn(cause + "the log is kept as " + kept + ", the report as " +
       keptReport(directory, names.log + "." + stamp + ".failed.report", run) + ". " + then);
}

int Rotation::archive(LogDirectory& directory, const LogNames& names, const std::string& stamp,
                      const FinishedProgram& run, const ZephalonReport& report, const DriveMap& drives) {
  const std::string dated = names.log + "." + stamp;
  // With "dl.log" and a stamp S the name is "dl.log.S", or "dl.log.S.1" if that is taken. The name
  // actually given comes back in archived.name.
  const PlacedName archived = directory.moveToFreeName(names.work, dated);
  if (archived.error != 0) {
    // Left at its name it would be counted again tomorrow; as failed, no
    // run counts it by itself.
    const std::string cannot = directory.pathOf(names.work) + " was counted, but cannot be renamed to " + dated +
                               ": " + hostError(archived.error);
    if (directory.moveEntry(names.work, names.failed) == 0) {
      endRotation(kRotationNotCounted, cannot + "; it is kept as " + directory.pathOf(names.failed) +
                                           ", which must not be retried: move it away by hand");
    }
    endRotation(kRotationNotCounted, cannot + "; move it away by hand, or the next run counts it again");
  }
  // Building this text is what writes the report, so it is done even when neither message below
  // uses it. The report is named after the archived log, not after `dated`, so that "dl.log.S.1"
  // goes with "dl.log.S.1.report".
  const std::string kept = "kept as " + directory.pathOf(archived.name) + ", the report as " +
                           keptReport(directory, archived.name + ".report", run);
  for (const std::string& line : report.worthTelling) warn(line);
  const std::string log = directory.pathOf(names.log);
  // Told on standard error, but the run still ends with kRotationDone: the log now has its archive
  // name, which findLogToCount does not look for.
  if (report.unmappedAreas > 0) warn(log + ": " + unmappedText(report, drives) + "; " + kept);
  if (options_.verbose) say(log + ": " + countsOf(report, "counted") + "; " + kept);
  return kRotationDone;
}

// What a run would count: the same choice of log, and zephalon's report,
// with no list changed, nothing renamed, no report kept.
int Rotation::dryRun(LogDirectory& directory, const LogNames& names, const DriveMap& drives) {
  // No lock is taken, so the choice holds for this moment only; a real rotation may rename the
  // file meanwhile.
  const LogToCount found = findLogToCount(directory, names, drives);
  const std::string& name = found == LogToCount::FailedLog ? names.failed
                            : found == LogToCount::WorkLog ? names.work
                                                           : names.log;
  refuseUnlessRegular(directory, name, directory.entry(name), "nothing was changed");
  // A real run counts under the work name, so "download.log.1" is fine there as "download.wrk".
  // Here nothing may be renamed, and zephalon would be given the name as it stands.
  if (!isValidShortHostName(name)) {
    endRotation(kRotationNotCounted, "a dry run counts " + name + " under its own name, which is no DOS 8.3 name; "
                                     "nothing was changed");
  }
  const FinishedProgram run = runZephalon(directory, name, "nothing was changed");
  const ZephalonReport report = readZephalonReport(run.output, run.errors);
  // The whole report goes to standard output without the program's name before each line, since it
  // is what a dry run is asked for.
  for (const std::string& line : linesOf(run.output)) outcome_.output += printableAsciiText(line) + "\n";
  for (const std::string& line : report.diagnostics) warn(line);
  const std::string log = directory.pathOf(names.log);
  if (run.exitStatus != 0 || !report.finished) {
    warn(programName_ + " ended with status " + std::to_string(run.exitStatus) + " on " + directory.pathOf(name) +
         "; nothing was changed");
    // zephalon's own status is passed on. A 0 with an unfinished report becomes
    // kRotationNotCounted, so that it does not look like success.
    return run.exitStatus != 0 ? run.exitStatus : kRotationNotCounted;
  }
  say(log + ": a dry run over " + name + ": " + countsOf(report, "would be counted") + "; nothing was changed");
  if (report.noListFound) {
    warn(log + ": " + noListText(report, drives));
    return kRotationNotCounted;
  }
  if (report.unmappedAreas > 0) warn(log + ": " + unmappedText(report, drives));
  return kRotationDone;
}

}  // namespace

RotationOutcome rotateLog(const RotationOptions& options, RotationServices& services) {
  // Made outside the try block, so that the handler still reaches the texts gathered before the
  // throw.
  Rotation rotation(options, services);
  try {
    rotation.outcome().status = rotation.run();
  } catch (const RotationEnd& end) {
    if (!end.cause.empty()) rotation.warn(end.cause);
    rotation.outcome().status = end.status;
  }
  // outcome() returns a reference, so without the move the texts would be copied.
  return std::move(rotation.outcome());
}

int rotationMain(int argc, char** argv) {
  // Comes first, so that a signal during a later wait is found by pendingInterruption and the run
  // ends with its message and status.
  installInterruptionHandlers();
  const RotationCommandLine line = readRotationCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (line.request) {
    case RotationRequest::Help:
      writeOutput(kStandardOutput, rotationHelpText(ownProgramDirectory()), true);
      return kRotationDone;
    case RotationRequest::Version:
      writeOutput(kStandardOutput, std::string(kProgramName) + " " + kVersion + "\n", true);
      return kRotationDone;
    case RotationRequest::Unreadable:
      writeOutput(kStandardError,
                  std::string(kProgramName) + ": " + printableAsciiText(line.problem) + "\n" + rotationUsageLine() + "\n",
                  true);
      return kRotationUsage;
    case RotationRequest::Rotate:
      break;
  }
  RealHostFileSystem host;
  // The last value makes it a run as root, judged by the effective user id; it governs the drive
  // map check and whose rights the directory is worked with.
  RotationServices services{host, processEnvironment(), ownProgramDirectory(), hostWorkingDirectory(),
                            effectiveUserId() == 0};
  try {
    const RotationOutcome outcome = rotateLog(line.options, services);
    writeOutput(kStandardOutput, outcome.output, true);
    writeOutput(kStandardError, outcome.errors, true);
    return outcome.status;
  } catch (const std::bad_alloc&) {
    // The texts gathered so far are lost with the outcome, so this fixed line is all that is told.
    writeOutput(kStandardError, std::string(kProgramName) + ": out of memory; nothing more was done\n", true);
    return kRotationNotCounted;
  }
}

}  // namespace zephalon
