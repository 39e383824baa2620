#include "support/process.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "support/dos_lines.h"
#include "support/scratch.h"

#ifndef ZEPHALON_BINARY_DIR
#define ZEPHALON_BINARY_DIR "."
#endif
#ifndef ZEPHALON_TEST_BINARY_DIR
#define ZEPHALON_TEST_BINARY_DIR "."
#endif

namespace zephalon::testing {

std::string programPath(const std::string& name) {
  if (name == "zephalon" || name == "zephalon2" || name == "zephalon-rotate") {
    return std::string(ZEPHALON_BINARY_DIR) + "/" + name;
  }
  return std::string(ZEPHALON_TEST_BINARY_DIR) + "/" + name;
}

namespace {

#if defined(__x86_64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kAuditArch = 0;
#endif

// A filter that answers openat2 with ENOSYS and lets every other call by.
bool refuseOpenat2() {
  if (kAuditArch == 0) return false;
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

}  // namespace

bool seccompAvailable() {
  if (kAuditArch == 0) return false;
  const pid_t child = fork();
  if (child == 0) _exit(refuseOpenat2() && syscall(SYS_openat2, -1, "", nullptr, 0) < 0 && errno == ENOSYS ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string journalFor(const std::map<std::string, std::string>& environment) {
  const auto drives = environment.find("ZEPHALON_DRIVES");
  if (drives != environment.end() && drives->second.compare(0, 2, "C=") == 0) {
    const std::string root = drives->second.substr(2, drives->second.find(';') - 2);
    return root + ".journal";
  }
  return processDirectory() + "/journal";
}

pid_t startProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingDirectory, const std::map<std::string, std::string>& environment,
                   int outputFd, int errorFd, const ProcessOptions& options) {
  // Everything the child needs is made before the fork: tests start
  // processes from several threads, and a child of a threaded process may
  // not allocate (another thread may have held the allocator's lock).
  std::vector<std::string> storage = {"PATH=/usr/bin:/bin", "LANG=C"};
  // No lock root of the machine's own dosemu2 unless a test names one.
  if (environment.count("ZEPHALON_DOSEMU2_LOCKS") == 0) storage.push_back("ZEPHALON_DOSEMU2_LOCKS=");
  for (const auto& [key, value] : environment) storage.push_back(key + "=" + value);
  if (environment.count("ZEPHALON_JOURNAL") == 0) storage.push_back("ZEPHALON_JOURNAL=" + journalFor(environment));
  std::vector<char*> envp;
  for (auto& entry : storage) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Another account may not reach the build (a clone in root's home).
  const std::string executed = options.uid >= 0 ? reachableCopyOf(program) : program;
  std::vector<std::string> argvStorage = {program};
  argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& entry : argvStorage) argv.push_back(entry.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid != 0) return pid;
  dup2(outputFd, STDOUT_FILENO);
  if (errorFd >= 0) dup2(errorFd, STDERR_FILENO);
  if (options.fileSizeLimit >= 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  }
  if (options.openFileLimit >= 0) {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
    limit.rlim_cur = static_cast<rlim_t>(options.openFileLimit);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
  }
  if (options.gid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.gid)) != 0)) _exit(125);
  if (options.uid >= 0 && setuid(static_cast<uid_t>(options.uid)) != 0) _exit(125);
  if (options.withoutOpenat2 && !refuseOpenat2()) _exit(125);
  if (chdir(workingDirectory.c_str()) != 0) _exit(126);
  execve(executed.c_str(), argv.data(), envp.data());
  _exit(127);
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory,
                         const std::map<std::string, std::string>& environment, const ProcessOptions& options) {
  int outputPipe[2];
  int errorPipe[2];
  if (pipe2(outputPipe, O_CLOEXEC) != 0 || pipe2(errorPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid =
      startProcess(program, arguments, workingDirectory, environment, outputPipe[1], errorPipe[1], options);
  close(outputPipe[1]);
  close(errorPipe[1]);
  ProcessResult result;
  // Both pipes are drained together, so a child that fills one while the
  // other is read never waits.
  pollfd streams[2] = {{outputPipe[0], POLLIN, 0}, {errorPipe[0], POLLIN, 0}};
  std::string* texts[2] = {&result.output, &result.errors};
  char buffer[65536];
  int open = 2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.deadlineSeconds);
  while (open > 0) {
    int timeout = -1;
    if (options.deadlineSeconds > 0 && !result.timedOut) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        kill(pid, SIGKILL);
        result.timedOut = true;
      } else {
        timeout = static_cast<int>(left.count()) + 1;
      }
    }
    if (poll(streams, 2, timeout) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      const ssize_t n = read(streams[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      close(streams[i].fd);
      streams[i].fd = -1;
      --open;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

StartedProcess startWatchedProcess(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::string& workingDirectory,
                                   const std::map<std::string, std::string>& environment) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Standard error goes to a file, so neither stream can fill while the
  // other is read.
  std::string errorsName = processDirectory() + "/stderr-XXXXXX";
  const int errorsFd = mkostemp(errorsName.data(), O_CLOEXEC);
  if (errorsFd < 0) throw std::runtime_error("mkostemp failed");
  unlink(errorsName.c_str());
  const pid_t pid = startProcess(program, arguments, workingDirectory, environment, pipeFds[1], errorsFd);
  close(pipeFds[1]);
  return StartedProcess{pid, pipeFds[0], errorsFd};
}

ProcessResult finishProcess(StartedProcess& started) {
  ProcessResult result;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(started.output, buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(started.output);
  int status = 0;
  waitpid(started.pid, &status, 0);
  for (off_t offset = 0;;) {
    const ssize_t n = pread(started.errors, buffer, sizeof buffer, offset);
    if (n <= 0) break;
    result.errors.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  close(started.errors);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string bannerOf(const std::string& program) {
  const std::string title = program == "zephalon2" ? "ZEPHALON 1.1 for OS/2" : "ZEPHALON 1.1";
  return crlf(title +
              " - written by the ZEPHALON team, for BBS sysops\n"
              "Net: no FidoNet node yet; reports go to the project's issue tracker\n"
              "Phone: no BBS line to dial, sorry; the modem retired long ago\n"
              "Free software, no warranty. Count your downloads, not your chickens.\n"
              "\n\n");
}

}  // namespace zephalon::testing
