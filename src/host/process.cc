#include "host/process.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace zephalon {

static_assert(kStandardOutput == STDOUT_FILENO);
static_assert(kStandardError == STDERR_FILENO);

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::string hostWorkingDirectory() {
  const std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  return cwd ? std::string(cwd.get()) : std::string("/");
}

long processId() { return static_cast<long>(getpid()); }

unsigned effectiveUserId() { return static_cast<unsigned>(geteuid()); }

}  // namespace zephalon
