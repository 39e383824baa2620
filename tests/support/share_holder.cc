#include "support/share_holder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/process.h"

namespace zephalon::testing {

const char* openModeName(OpenMode mode) {
  switch (mode) {
    case OpenMode::ReadShared:
      return "ReadShared";
    case OpenMode::ReadDenyRead:
      return "ReadDenyRead";
    case OpenMode::WriteDenyWrite:
      return "WriteDenyWrite";
  }
  return "?";
}

ShareHolder::ShareHolder(const TempTree& tree, const std::string& name, const std::string& mode) {
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) ADD_FAILURE() << "pipe";
  const std::string program = programPath("share_holder");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
    execl(program.c_str(), program.c_str(), tree.root().c_str(), name.c_str(), mode.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  input_ = toChild[1];
  output_ = fromChild[0];
  char byte;
  while (read(output_, &byte, 1) == 1 && byte != '\n') answer_ += byte;
}

ShareHolder::~ShareHolder() {
  // Closing its input tells the holder to let go and end.
  close(input_);
  close(output_);
  int status;
  waitpid(pid_, &status, 0);
}

}  // namespace zephalon::testing
