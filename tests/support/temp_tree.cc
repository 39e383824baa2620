#include "support/temp_tree.h"

#include "support/scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace zephalon::testing {

TempTree::TempTree() {
  std::string pattern = scratchDirectory() + "/zephalon-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  char* canonical = realpath(pattern.c_str(), nullptr);
  root_ = canonical;
  free(canonical);
}

void TempTree::makeMemoryDirectory(const std::string& relative) {
  std::string pattern = memoryScratchDirectory() + "/zephalon-test-XXXXXX";
  if (memory_.empty() && mkdtemp(pattern.data()) != nullptr) memory_ = pattern;
  if (memory_.empty()) {
    makeDirectory(relative);
    return;
  }
  const std::string target = memory_ + "/" + std::to_string(std::hash<std::string>{}(relative));
  mkdir(target.c_str(), 0755);
  if (symlink(target.c_str(), path(relative).c_str()) != 0) makeDirectory(relative);
}

TempTree::~TempTree() {
  const std::string command = "rm -rf '" + root_ + "' '" + journal() + "'" + (memory_.empty() ? "" : " '" + memory_ + "'");
  if (std::system(command.c_str()) != 0) std::perror("rm");
}

std::string TempTree::path(const std::string& relative) const {
  return relative.empty() ? root_ : root_ + "/" + relative;
}

void TempTree::makeDirectory(const std::string& relative) const {
  std::string partial = root_;
  std::stringstream parts(relative);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    partial += "/" + part;
    mkdir(partial.c_str(), 0755);
  }
}

void TempTree::write(const std::string& relative, const std::string& bytes) const {
  const std::size_t slash = relative.rfind('/');
  if (slash != std::string::npos) makeDirectory(relative.substr(0, slash));
  std::ofstream out(path(relative), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string TempTree::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool TempTree::exists(const std::string& relative) const {
  struct stat info;
  return lstat(path(relative).c_str(), &info) == 0;
}

bool TempTree::setDosAttributes(const std::string& relative, unsigned attributes) const {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", attributes);
  return setxattr(path(relative).c_str(), "user.DOSATTRIB", text, std::char_traits<char>::length(text), 0) == 0;
}

DriveMap TempTree::drives() const {
  DriveMap map;
  map.roots['C'] = root_;
  return map;
}

std::vector<std::string> TempTree::listing(const std::string& relative) const {
  std::vector<std::string> paths;
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    const std::string below = pending.back();
    pending.pop_back();
    DIR* directory = opendir((path(relative) + "/" + below).c_str());
    if (directory == nullptr) continue;
    while (dirent* entry = readdir(directory)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat info;
      const std::string full = path(relative) + "/" + below + name;
      if (lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        paths.push_back(below + name + "/");
        pending.push_back(below + name + "/");
      } else {
        paths.push_back(below + name);
      }
    }
    closedir(directory);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::map<std::string, std::string> stateOf(const std::string& root) {
  std::map<std::string, std::string> state;
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    const std::string below = pending.back();
    pending.pop_back();
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir((root + "/" + below).c_str()), &closedir);
    if (!directory) continue;
    while (dirent* entry = readdir(directory.get())) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string relative = below + name;
      struct stat info;
      if (lstat((root + "/" + relative).c_str(), &info) != 0) continue;
      std::string& text = state[relative];
      text = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) +
             " ino " + std::to_string(info.st_ino) + " size " + std::to_string(info.st_size) + " mtime " +
             std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
      if (S_ISDIR(info.st_mode)) pending.push_back(relative + "/");
      if (!S_ISREG(info.st_mode)) continue;
      const int fd = open((root + "/" + relative).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      char block[4096];
      for (ssize_t n; fd >= 0 && (n = read(fd, block, sizeof block)) > 0;) text.append(block, static_cast<std::size_t>(n));
      if (fd >= 0) close(fd);
    }
  }
  return state;
}

namespace {

// The roots' descriptors stay open as long as a choice is kept.
RealHostFileSystem& rootsHost() {
  static RealHostFileSystem host;
  return host;
}

}  // namespace

LockRootChoice lockRootsNamed(const std::string& named) {
  LockRootChoice choice = chooseLockRoots(rootsHost(), named.c_str(), geteuid());
  if (!choice.error.empty()) throw std::runtime_error(choice.error);
  return choice;
}

LockRootChoice lockRootsFoundIn(const std::string& parent) {
  return chooseLockRoots(rootsHost(), nullptr, geteuid(), parent);
}

ServicesOnTree::ServicesOnTree(const TempTree& tree, FileServiceFlavour flavour, const std::string& workingDirectory,
                               LockRootChoice lockRoots)
    : dos(host, tree.drives(), workingDirectory.empty() ? tree.root() : workingDirectory),
      files(dos, host, flavour, std::move(lockRoots)),
      services{captured.console(), dos, files} {}

}  // namespace zephalon::testing
