#include "rotate/rotation_options.h"

#include <optional>
#include <string_view>
#include <utility>

namespace zephalon {
namespace {

// Seconds of --wait: digits only, at most a day.
std::optional<std::int64_t> secondsOf(std::string_view text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::int64_t seconds = std::stoll(std::string(text));
  if (seconds > 86400) return std::nullopt;
  return seconds;
}

RotationCommandLine unreadable(std::string problem) {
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
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      logs.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      line.request = RotationRequest::Help;
    } else if (argument == "--version" || argument == "-V") {
      if (line.request != RotationRequest::Help) line.request = RotationRequest::Version;
    } else if (argument == "--wait" || argument.rfind("--wait=", 0) == 0) {
      const bool joined = argument != "--wait";
      if (!joined && k + 1 == arguments.size()) return unreadable("--wait needs a number of seconds");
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
  return rotationUsageLine() + "\n" +
         "Counts the downloads of a BBS log with zephalon, then moves the log aside, so\n"
         "that every download is counted once. It prints nothing when all went well, so\n"
         "cron mails only what needs the sysop.\n"
         "\n"
         "LOGFILE is the log's host path. Its name before the dot must be a DOS name of\n"
         "at most 8 characters, and its directory must be on a drive of ZEPHALON_DRIVES.\n"
         "The log is renamed to STEM.WRK, counted, and kept as LOGFILE.YYYYMMDD-HHMMSS\n"
         "with the run's report beside it (.report); after a failed run it is kept as\n"
         "STEM.WRK.failed (and .failed.report) until --retry counts it.\n"
         "\n"
         "Options:\n"
         "  --wait SECONDS  how long to wait for the log's directory lock and for other\n"
         "                  processes to close the log (default 60)\n"
         "  --retry         count again the log a failed run left as STEM.WRK.failed\n"
         "  --missing-ok    a missing log is no error: nothing printed, status 0\n"
         "  -n, --dry-run   show what a run would count (the report, and what matched no\n"
         "                  entry); change no list and move no log\n"
         "  -v, --verbose   print the summary line of a finished run\n"
         "  -h, --help      print this text\n"
         "  -V, --version   print the version\n"
         "\n"
         "Environment:\n"
         "  ZEPHALON_DRIVES  the DOS drives, such as C=/srv/bbs;D=/srv/files; passed on\n"
         "  ZEPHALON         the program that counts (default zephalon; zephalon2 for the\n"
         "                   OS/2 twin), looked for beside this program first, then on PATH\n"
         "  ZEPHALON_JOURNAL, ZEPHALON_DOSEMU2_LOCKS  passed on to zephalon\n"
         "\n"
         "Exit status:\n"
         "  0    counted and moved aside (also one an earlier, killed run had counted);\n"
         "       no log with --missing-ok; a dry run\n"
         "  1    not counted, for the reason printed (a failed log waiting for --retry,\n"
         "       no regular file, a name DOS cannot reach, no list found at all)\n"
         "  64   the command line cannot be read\n"
         "  66   the log does not exist\n"
         "  69   zephalon cannot be found or started; the log waits as STEM.WRK\n"
         "  75   try again later: the log is still open, another rotation counts it, or\n"
         "       its directory stays locked; the log waits as STEM.WRK, if renamed\n"
         "  78   ZEPHALON_DRIVES cannot be read (or zephalon could not start its run)\n"
         "  255  zephalon failed; 128+N: it ended by signal N (the log is kept as failed)\n"
         "\n"
         "A crontab line (cron's PATH is short, so the program is named in full):\n"
         "  0 3 * * *  ZEPHALON_DRIVES=C=/srv/bbs " + program + " /srv/bbs/LOGS/BBS.LOG\n"
         "\n"
         "See zephalon-rotate(1).\n";
}

}  // namespace zephalon
