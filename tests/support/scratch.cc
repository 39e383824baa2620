#include "support/scratch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace zephalon::testing {
namespace {

std::string absoluteDirectoryIn(const char* variable, const char* otherwise) {
  const char* value = std::getenv(variable);
  struct stat info;
  if (value != nullptr && value[0] == '/' && stat(value, &info) == 0 && S_ISDIR(info.st_mode)) return value;
  return otherwise;
}

// Removed only by the process that made it: a forked child that happens
// to run the exit handlers must not take it from its parent.
struct ProcessScratch {
  ProcessScratch() {
    std::string pattern = scratchDirectory() + "/zephalon-process-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chmod(pattern.c_str(), 0711) != 0) {
      throw std::runtime_error("cannot make a directory in " + scratchDirectory());
    }
    path = pattern;
  }
  ~ProcessScratch() {
    if (getpid() != owner) return;
    const std::string command = "rm -rf -- '" + path + "'";
    if (std::system(command.c_str()) != 0) {
      // Nothing more to do at exit.
    }
  }
  std::string path;
  pid_t owner = getpid();
};

}  // namespace

std::string scratchDirectory() { return absoluteDirectoryIn("TMPDIR", "/tmp"); }

std::string memoryScratchDirectory() { return absoluteDirectoryIn("ZEPHALON_TEST_MEMORY", "/dev/shm"); }

const std::string& processDirectory() {
  static const ProcessScratch scratch;
  return scratch.path;
}

std::string reachableCopyOf(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, std::string> copies;
  const std::lock_guard<std::mutex> lock(mutex);
  const auto found = copies.find(path);
  if (found != copies.end()) return found->second;
  const std::string copy = processDirectory() + "/program-" + std::to_string(copies.size()) + "-" +
                           path.substr(path.rfind('/') + 1);
  {
    std::ifstream in(path, std::ios::binary);
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    if (!in || !out) throw std::runtime_error("cannot copy " + path);
  }
  if (chmod(copy.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + copy + " executable");
  copies.emplace(path, copy);
  return copy;
}

}  // namespace zephalon::testing
