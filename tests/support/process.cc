#include "support/process.h"

#include <fcntl.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/dos_lines.h"

#ifndef ZEPHALON_BINARY_DIR
#define ZEPHALON_BINARY_DIR "."
#endif
#ifndef ZEPHALON_TEST_BINARY_DIR
#define ZEPHALON_TEST_BINARY_DIR "."
#endif

namespace zephalon::testing {

std::string programPath(const std::string& name) {
  if (name == "zephalon" || name == "zephalon2") return std::string(ZEPHALON_BINARY_DIR) + "/" + name;
  return std::string(ZEPHALON_TEST_BINARY_DIR) + "/" + name;
}

StartedProcess startProcess(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& workingDirectory,
                            const std::map<std::string, std::string>& environment) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Standard error goes to a file, so neither stream can fill while the
  // other is read.
  char errorsName[] = "/tmp/zephalon-stderr-XXXXXX";
  const int errorsFd = mkostemp(errorsName, O_CLOEXEC);
  if (errorsFd < 0) throw std::runtime_error("mkostemp failed");
  unlink(errorsName);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(errorsFd, STDERR_FILENO);
    if (chdir(workingDirectory.c_str()) != 0) _exit(126);
    std::vector<std::string> storage = {"PATH=/usr/bin:/bin", "LANG=C"};
    // No lock root of the machine's own dosemu2 unless a test names one.
    if (environment.count("ZEPHALON_DOSEMU2_LOCKS") == 0) storage.push_back("ZEPHALON_DOSEMU2_LOCKS=");
    for (const auto& [key, value] : environment) storage.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : storage) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvStorage = {program};
    argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& entry : argvStorage) argv.push_back(entry.data());
    argv.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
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
  for (ssize_t n; (n = pread(started.errors, buffer, sizeof buffer, static_cast<off_t>(result.errors.size()))) > 0;) {
    result.errors.append(buffer, static_cast<std::size_t>(n));
  }
  close(started.errors);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory,
                         const std::map<std::string, std::string>& environment) {
  StartedProcess started = startProcess(program, arguments, workingDirectory, environment);
  return finishProcess(started);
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
