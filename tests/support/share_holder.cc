#include "support/share_holder.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/process.h"
#include "support/scratch.h"

namespace zephalon::testing {

const char* openModeName(OpenMode mode) {
  switch (mode) {
    case OpenMode::ReadShared:
      return "ReadShared";
    case OpenMode::ReadDenyAll:
      return "ReadDenyAll";
    case OpenMode::WriteDenyWrite:
      return "WriteDenyWrite";
  }
  return "?";
}

HolderProcess::HolderProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment, int uid, int gid) {
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
  std::vector<std::string> environmentStorage = {"PATH=/usr/bin:/bin", "LANG=C"};
  for (const auto& [key, value] : environment) environmentStorage.push_back(key + "=" + value);
  std::vector<std::string> argumentStorage = {program};
  argumentStorage.insert(argumentStorage.end(), arguments.begin(), arguments.end());
  std::vector<char*> envp, argv;
  for (std::string& entry : environmentStorage) envp.push_back(entry.data());
  for (std::string& entry : argumentStorage) argv.push_back(entry.data());
  envp.push_back(nullptr);
  argv.push_back(nullptr);
  const std::string executed = uid >= 0 ? reachableCopyOf(program) : program;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
    if (uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(gid)) != 0 ||
                     setuid(static_cast<uid_t>(uid)) != 0)) {
      _exit(125);
    }
    execve(executed.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  input_ = toChild[1];
  output_ = fromChild[0];
  char byte;
  while (read(output_, &byte, 1) == 1 && byte != '\n') answer_ += byte;
}

HolderProcess::~HolderProcess() {
  // Closing its input tells the holder to let go and end.
  if (input_ >= 0) close(input_);
  if (output_ >= 0) close(output_);
  if (pid_ > 0) {
    int status;
    waitpid(pid_, &status, 0);
  }
}

void HolderProcess::kill() {
  ::kill(pid_, SIGKILL);
  int status;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

ShareHolder::ShareHolder(const TempTree& tree, const std::string& name, const std::string& mode,
                         const std::string& lockRoots)
    : HolderProcess(programPath("share_holder"), {tree.root(), name, mode}, {{"ZEPHALON_DOSEMU2_LOCKS", lockRoots}}) {}

std::vector<std::string> Dosemu2Schemes::arguments() const {
  std::vector<std::string> options;
  if (bytes) options.push_back("--bytes");
  for (const std::string& root : roots) {
    options.push_back("--root");
    options.push_back(root);
  }
  return options;
}

namespace {

std::vector<std::string> holderArguments(const Dosemu2Schemes& schemes, const std::string& mode,
                                         const std::string& hostPath) {
  std::vector<std::string> arguments = schemes.arguments();
  arguments.push_back(mode);
  arguments.push_back(hostPath);
  return arguments;
}

}  // namespace

Dosemu2Holder::Dosemu2Holder(const Dosemu2Schemes& schemes, const std::string& mode, const std::string& hostPath)
    : HolderProcess(programPath("dosemu2_holder"), holderArguments(schemes, mode, hostPath), {}, schemes.uid,
                    schemes.gid) {}

}  // namespace zephalon::testing
