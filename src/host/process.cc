#include "host/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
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

bool processExists(long processId) {
  return processId > 0 && (kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM);
}

void sizeDescriptorTable() {
  // The table grows in powers of two; 512 slots hold the lists of a run
  // and what its opens keep beside them.
  constexpr rlim_t kHighest = 511;
  rlimit limit;
  rlim_t highest = kHighest;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur <= kHighest) highest = limit.rlim_cur - 1;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // The lowest free descriptor from `highest` up, so that one inherited
    // there stays as it is.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(highest));
    if (copy >= 0) {
      close(copy);
      return;
    }
    if (errno != EBADF) return;
  }
}

void allowOpenFilesUpToTheHardLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  // The kernel takes no more than fs.nr_open, a million by default.
  constexpr rlim_t kMostAsked = 1 << 20;
  limit.rlim_cur = limit.rlim_max < kMostAsked ? limit.rlim_max : kMostAsked;
  setrlimit(RLIMIT_NOFILE, &limit);
}

std::string ownProgramDirectory() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || length == static_cast<ssize_t>(sizeof path)) return {};
  const std::string program(path, static_cast<std::size_t>(length));
  const std::size_t slash = program.rfind('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash == 0 ? 1 : slash);
}

std::vector<std::string> processEnvironment() {
  std::vector<std::string> texts;
  for (char** entry = environ; *entry != nullptr; ++entry) texts.emplace_back(*entry);
  return texts;
}

void reportOnStandardError(const std::string& line) { writeOutput(STDERR_FILENO, line + "\n", true); }

}  // namespace zephalon
