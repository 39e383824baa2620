#include "host/other_processes.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <utility>

#include "host/interruption.h"

namespace zephalon {
namespace {

using Directory = std::unique_ptr<DIR, int (*)(DIR*)>;

Directory openDirectory(const std::string& path) { return Directory(opendir(path.c_str()), &closedir); }

bool isProcessNumber(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads both streams of the program until it has closed them, passing on
// the first signal that asks this process to end. The pause between looks
// at that signal is short: a signal that arrives just before poll begins
// does not end the poll.
struct Streams {
  std::string output;
  std::string errors;
};
Streams readUntilClosed(pid_t program, int outputFd, int errorsFd) {
  pollfd streams[2] = {{outputFd, POLLIN, 0}, {errorsFd, POLLIN, 0}};
  Streams taken;
  std::string* texts[2] = {&taken.output, &taken.errors};
  bool passedOn = false;
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (!passedOn && pendingInterruption() != 0) {
      kill(program, pendingInterruption());
      passedOn = true;
    }
    if (poll(streams, 2, passedOn ? -1 : 100) < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      if (streams[k].fd < 0 || streams[k].revents == 0) continue;
      const ssize_t n = read(streams[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[k]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(streams[k].fd);
        streams[k].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& stream : streams) {
    if (stream.fd >= 0) close(stream.fd);
  }
  return taken;
}

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void becomeProgram(const std::string& program, char** argv, char** envp, int outputFd, int errorsFd,
                                int directoryFd, int startedFd) {
  int error = 0;
  if (dup2(outputFd, STDOUT_FILENO) < 0 || dup2(errorsFd, STDERR_FILENO) < 0 || fchdir(directoryFd) != 0) {
    error = errno;
  } else {
    execve(program.c_str(), argv, envp);
    error = errno;
  }
  // The parent learns why through the pipe that exec would have closed.
  if (write(startedFd, &error, sizeof error) < 0) _exit(127);
  _exit(127);
}

int exitStatusOf(int status) { return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status); }

int waitForProgram(pid_t program) {
  int status = 0;
  while (waitpid(program, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exitStatusOf(status);
}

}  // namespace

FinishedProgram runToItsEnd(const std::string& program, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment, int directoryFd) {
  // Everything the child needs is made before the fork.
  std::vector<std::string> argvTexts{program};
  argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envpTexts = environment;
  std::vector<char*> argv = pointersTo(argvTexts);
  std::vector<char*> envp = pointersTo(envpTexts);
  FinishedProgram finished;
  int output[2] = {-1, -1};
  int errors[2] = {-1, -1};
  int started[2] = {-1, -1};
  if (pipe2(output, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0 || pipe2(started, O_CLOEXEC) != 0) {
    finished.startError = errno;
    for (int fd : {output[0], output[1], errors[0], errors[1], started[0], started[1]}) {
      if (fd >= 0) close(fd);
    }
    return finished;
  }
  const pid_t pid = fork();
  if (pid == 0) becomeProgram(program, argv.data(), envp.data(), output[1], errors[1], directoryFd, started[1]);
  if (pid < 0) finished.startError = errno;
  for (int fd : {output[1], errors[1], started[1]}) close(fd);
  int error = 0;
  ssize_t told = 0;
  if (pid > 0) {
    do {
      told = read(started[0], &error, sizeof error);
    } while (told < 0 && errno == EINTR);
  }
  close(started[0]);
  if (pid > 0 && told == static_cast<ssize_t>(sizeof error)) finished.startError = error;
  if (pid > 0 && finished.startError == 0) {
    Streams taken = readUntilClosed(pid, output[0], errors[0]);
    finished.output = std::move(taken.output);
    finished.errors = std::move(taken.errors);
  } else {
    close(output[0]);
    close(errors[0]);
  }
  if (pid > 0) finished.exitStatus = waitForProgram(pid);
  return finished;
}

bool isExecutableFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

namespace {

bool someDescriptorLeadsTo(const HostFileIdentity& file) {
  const Directory processes = openDirectory("/proc");
  if (!processes) return false;
  const std::string self = std::to_string(getpid());
  while (dirent* process = readdir(processes.get())) {
    if (!isProcessNumber(process->d_name) || self == process->d_name) continue;
    const std::string descriptors = std::string("/proc/") + process->d_name + "/fd";
    // Another user's process, or one that ended meanwhile: not seen.
    const Directory listed = openDirectory(descriptors);
    if (!listed) continue;
    while (dirent* descriptor = readdir(listed.get())) {
      if (!isProcessNumber(descriptor->d_name)) continue;
      struct stat info;
      const std::string link = descriptors + "/" + descriptor->d_name;
      if (::stat(link.c_str(), &info) == 0 && info.st_dev == file.device && info.st_ino == file.inode) return true;
    }
  }
  return false;
}

// A line of /proc/locks: "1: OFDLCK ADVISORY READ -1 fe:00:1234 0 EOF",
// with "->" after the number for a lock that waits.
bool lockLineHolds(const char* line, const HostFileIdentity& file) {
  char kind[16];
  unsigned major = 0;
  unsigned minor = 0;
  unsigned long long inode = 0;
  const char* rest = std::strchr(line, ':');
  if (rest == nullptr) return false;
  ++rest;
  while (*rest == ' ') ++rest;
  if (std::strncmp(rest, "->", 2) == 0) rest += 2;
  if (std::sscanf(rest, "%15s %*s %*s %*s %x:%x:%llu", kind, &major, &minor, &inode) != 4) return false;
  return std::strcmp(kind, "FLOCK") != 0 && inode == file.inode && major == ::major(file.device) &&
         minor == ::minor(file.device);
}

bool someLockHolds(const HostFileIdentity& file) {
  const std::unique_ptr<FILE, int (*)(FILE*)> locks(fopen("/proc/locks", "re"), &fclose);
  if (!locks) return false;
  char line[512];
  while (fgets(line, sizeof line, locks.get()) != nullptr) {
    if (lockLineHolds(line, file)) return true;
  }
  return false;
}

}  // namespace

bool othersHoldOpen(const HostFileIdentity& file) { return someDescriptorLeadsTo(file) || someLockHolds(file); }

}  // namespace zephalon
