#include "host/process.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "host/output.h"

namespace zephalon {

static_assert(kStandardOutput == STDOUT_FILENO);
static_assert(kStandardError == STDERR_FILENO);

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::string hostWorkingDirectory() {
  const std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  return cwd ? std::string(cwd.get()) : std::string("/");
}

pid_t currentProcessId() { return getpid(); }

uid_t effectiveUserId() { return geteuid(); }

void reportOnStandardError(const std::string& line) { writeOutput(STDERR_FILENO, line + "\n", true); }

}  // namespace zephalon
