// The command line of zephalon-rotate: options before or after the log,
// --wait with its seconds, and the lines it cannot read.

#include "rotate/rotation_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zephalon {
namespace {

// Rows for help and version expect an empty log and the default of 60 seconds, even where a log
// was named before --help.
TEST(RotationOptions, ReadsTheOptionsAndTheLog) {
  struct Case {
    std::vector<std::string> arguments;
    RotationRequest request;
    std::string log;
    std::int64_t waitSeconds;
    std::string flags;  // r(etry) m(issing-ok) n (dry run) v(erbose)
  };
  // After "--" a word with leading dashes is the log's name, and so is a lone "-". Help wins over
  // version although it comes second in its row.
  const Case cases[] = {
      {{"/srv/bbs/LOGS/BBS.LOG"}, RotationRequest::Rotate, "/srv/bbs/LOGS/BBS.LOG", 60, ""},
      {{"--wait", "0", "--retry", "L"}, RotationRequest::Rotate, "L", 0, "r"},
      {{"L", "--wait=86400", "--missing-ok"}, RotationRequest::Rotate, "L", 86400, "m"},
      {{"-n", "-v", "L"}, RotationRequest::Rotate, "L", 60, "nv"},
      {{"--dry-run", "--verbose", "--", "--odd name"}, RotationRequest::Rotate, "--odd name", 60, "nv"},
      {{"-"}, RotationRequest::Rotate, "-", 60, ""},
      {{"L", "--help"}, RotationRequest::Help, "", 60, ""},
      {{"--version", "-h"}, RotationRequest::Help, "", 60, ""},
      {{"-V"}, RotationRequest::Version, "", 60, ""},
  };
  for (const Case& c : cases) {
    const RotationCommandLine line = readRotationCommandLine(c.arguments);
    // Takes the first argument as the label, so a row here needs at least one.
    const std::string name = c.arguments[0];
    EXPECT_EQ(line.request, c.request) << name;
    EXPECT_EQ(line.options.log, c.log) << name;
    EXPECT_EQ(line.options.waitSeconds, c.waitSeconds) << name;
    // Built in the fixed order r, m, n, v, whatever the order on the command line; a row's flags
    // must be written in that order.
    const std::string flags = std::string(line.options.retry ? "r" : "") + (line.options.missingOk ? "m" : "") +
                              (line.options.dryRun ? "n" : "") + (line.options.verbose ? "v" : "");
    EXPECT_EQ(flags, c.flags) << name;
  }
}

TEST(RotationOptions, TellsWhatItCannotRead) {
  // 86401 is the first number refused, as 86400 is accepted above. An empty value after "=" is
  // told as a bad number, while --wait as the last word is told as lacking one.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "no log file named"},
      {{"A", "B"}, "more than one log file named"},
      {{"L", "--wait"}, "--wait needs a number of seconds"},
      {{"--wait", "1.5", "L"}, "--wait takes whole seconds, at most 86400, not '1.5'"},
      {{"--wait=86401", "L"}, "--wait takes whole seconds, at most 86400, not '86401'"},
      {{"--wait=", "L"}, "--wait takes whole seconds, at most 86400, not ''"},
      {{"-x", "L"}, "unknown option '-x'"},
  };
  for (const auto& [arguments, problem] : cases) {
    const RotationCommandLine line = readRotationCommandLine(arguments);
    // Labelled by the problem, since the first row has no arguments to name it by.
    EXPECT_EQ(line.request, RotationRequest::Unreadable) << problem;
    EXPECT_EQ(line.problem, problem);
  }
}

}  // namespace
}  // namespace zephalon
