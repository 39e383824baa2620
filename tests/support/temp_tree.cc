#include "support/temp_tree.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zephalon::testing {

TempTree::TempTree() {
  char pattern[] = "/tmp/zephalon-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  char* canonical = realpath(pattern, nullptr);
  root_ = canonical;
  free(canonical);
}

TempTree::~TempTree() {
  const std::string command = "rm -rf '" + root_ + "' '" + journal() + "'";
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

ServicesOnTree::ServicesOnTree(const TempTree& tree, FileServiceFlavour flavour, const std::string& workingDirectory)
    : dos(host, tree.drives(), workingDirectory.empty() ? tree.root() : workingDirectory),
      files(dos, host, flavour),
      services{captured.console(), dos, files} {}

}  // namespace zephalon::testing
