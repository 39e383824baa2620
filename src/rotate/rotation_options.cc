/*
 * Turns the argument list into a request with its options, and builds the usage and help texts.
 * One pass over the arguments fills a RotationCommandLine. A fault in an option ends that pass at
 * once, while a request for help or the version is only noted and the pass goes on. The number of
 * logs is checked after the pass, and only for a command line that asks for a rotation.
 */
#include "rotate/rotation_options.h"

#include <optional>
#include <string_view>
#include <utility>

namespace zephalon {
namespace {

// Seconds of --wait: digits only, at most a day.
std::optional<std::int64_t> secondsOf(std::string_view text) {
  // The length is checked before std::stoll, which throws on a number too large for it; five
  // digits always fit. Leading zeros count towards the length, so "00060" gives 60 while "000060"
  // is refused.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::int64_t seconds = std::stoll(std::string(text));
  // Five digits reach 99999, so 86401 to 99999 pass the test above and are refused here.
  if (seconds > 86400) return std::nullopt;
  return seconds;
}

RotationCommandLine unreadable(std::string problem) {
  // A fresh line drops whatever options were read before the fault; the result holds their
  // defaults.
  RotationCommandLine line;
  line.request = RotationRequest::Unreadable;
  line.problem = std::move(problem);
  return line;
}

}  // namespace

RotationCommandLine readRotationCommandLine(const std::vector<std::string>& arguments) {
  RotationCommandLine line;
  RotationOptions& options = line.options;
  std::vector<std::string> logs;
  bool optionsEnded = false;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const std::string& argument = arguments[k];
    // An empty argument and a lone "-" count as log names. After "--" everything does, which is
    // how a log whose name begins with "-" can be given.
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      logs.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      line.request = RotationRequest::Help;
    } else if (argument == "--version" || argument == "-V") {
      // Help wins in either order: "-h -V" and "-V -h" both ask for Help. An option at fault later
      // in the line still makes it Unreadable.
      if (line.request != RotationRequest::Help) line.request = RotationRequest::Version;
    } else if (argument == "--wait" || argument.rfind("--wait=", 0) == 0) {
      const bool joined = argument != "--wait";
      // This test has to come before ++k below, which would otherwise step past the last argument.
      if (!joined && k + 1 == arguments.size()) return unreadable("--wait needs a number of seconds");
      // "--wait=30" gives "30", and "--wait=" an empty text, which secondsOf refuses. The separate
      // form takes the next argument whatever it looks like, so "--wait --retry" is refused with
      // '--retry' as the number. When --wait is repeated, the last one counts.
      const std::string text = joined ? argument.substr(7) : arguments[++k];
      const std::optional<std::int64_t> seconds = secondsOf(text);
      if (!seconds) return unreadable("--wait takes whole seconds, at most 86400, not '" + text + "'");
      options.waitSeconds = *seconds;
    } else if (argument == "--retry") {
      options.retry = true;
    } else if (argument == "--missing-ok") {
      options.missingOk = true;
    } else if (argument == "--dry-run" || argument == "-n") {
      options.dryRun = true;
    } else if (argument == "--verbose" || argument == "-v") {
      options.verbose = true;
    } else {
      return unreadable("unknown option '" + argument + "'");
    }
  }
  // Help and Version leave before the logs are counted, so they need no log and do not mind
  // several.
  if (line.request != RotationRequest::Rotate) return line;
  if (logs.size() != 1) return unreadable(logs.empty() ? "no log file named" : "more than one log file named");
  options.log = logs[0];
  return line;
}

std::string rotationUsageLine() {
  return "Usage: zephalon-rotate [--wait SECONDS] [--retry] [--missing-ok] [--dry-run] [--verbose] LOGFILE";
}

std::string rotationHelpText(const std::string& ownDirectory) {
  const std::string program = (ownDirectory.empty() ? std::string("/usr/bin") : ownDirectory) + "/zephalon-rotate";
  // The default of 60 seconds and the exit statuses are written out here as plain text: a change
  // to RotationOptions or RotationStatus has to be made here too.
  return rotationUsageLine() + "\n" +
         "Counts a BBS log with zephalon, then moves it aside (LOGFILE.YYYYMMDD-HHMMSS,\n"
         "with a .report), so that each download is counted once; quiet if all went well.\n"
         "LOGFILE is the log's host path, in a directory on a drive of ZEPHALON_DRIVES.\n"
         "\n"
         "Options:\n"
         "  --wait SECONDS  for the log's directory lock and its writers (default 60)\n"
         "  --retry         count again the log a failed run left as STEM.WRK.failed\n"
         "  --missing-ok    a missing log is no error: nothing printed, status 0\n"
         "  -n, --dry-run   show what a run would count; change no list, move no log\n"
         "  -v, --verbose   print the summary line of a finished run\n"
         "  -h, --help      this text; -V, --version: the version\n"
         "\n"
         "Environment:\n"
         "  ZEPHALON_DRIVES   the DOS drives, such as C=/srv/bbs;D=/srv/files\n"
         "  ZEPHALON          the program that counts: zephalon, zephalon2 or a path\n"
         "  PATH              where it is looked for, after this program's own directory\n"
         "  ZEPHALON_DRY_RUN  never passed on; --dry-run sets it\n"
         "  ZEPHALON_JOURNAL and every other variable: passed on to zephalon\n"
         "\n"
         "Exit status:\n"
         "  0    counted and moved aside; a missing log with --missing-ok; a dry run\n"
         "  1    not counted, for the reason printed (a failed log waits for --retry)\n"
         "  64   the command line cannot be read, or zephalon's own 64 (the log waits)\n"
         "  66   the log does not exist, or zephalon's own 66 (the log waits)\n"
         "  69   zephalon cannot be found or started; the log waits as STEM.WRK\n"
         "  75   try again later: the log is open or locked, or another rotation has it\n"
         "  78   ZEPHALON_DRIVES cannot be read, or zephalon's own 78 (the log waits)\n"
         "  255  zephalon failed; 128+N: it ended by signal N (the log is kept as failed)\n"
         "\n"
         "A crontab line (cron's PATH is short, so the program is named in full):\n"
         "  0 3 * * *  ZEPHALON_DRIVES=C=/srv/bbs " + program + " /srv/bbs/LOGS/BBS.LOG\n"
         "See zephalon-rotate(1).\n";
}

}  // namespace zephalon
