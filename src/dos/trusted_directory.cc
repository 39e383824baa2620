#include "dos/trusted_directory.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <new>

namespace zephalon {
namespace {

constexpr int kMostLinks = 40;
constexpr std::uint32_t kSticky = 01000;

bool othersMayWrite(const HostFileInfo& info) { return (info.permissions & 022) != 0; }

void appendComponents(std::deque<std::string>& pending, const std::string& path, bool atFront) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = slash + 1;
  }
  if (atFront) {
    pending.insert(pending.begin(), parts.begin(), parts.end());
  } else {
    pending.insert(pending.end(), parts.begin(), parts.end());
  }
}

// The directories walked so far, from "/": each open, with what it is.
class Walk {
 public:
  explicit Walk(HostFileSystem& host) : host_(host) {}
  ~Walk() {
    for (const Step& step : steps_) host_.close(step.fd);
  }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  void push(int fd, const HostFileInfo& info, const std::string& name) {
    try {
      steps_.push_back(Step{fd, info, path() == "/" ? "/" + name : path() + "/" + name});
    } catch (const std::bad_alloc&) {
      host_.close(fd);
      throw;
    }
  }
  void pop() {
    if (steps_.size() <= 1) return;  // ".." at the root stays there
    host_.close(steps_.back().fd);
    steps_.pop_back();
  }
  void backToRoot() {
    while (steps_.size() > 1) pop();
  }
  int fd() const { return steps_.back().fd; }
  const HostFileInfo& info() const { return steps_.back().info; }
  std::string path() const { return steps_.empty() ? std::string() : steps_.back().path; }
  /// Hands the last directory over as the walk opened it, only to pass
  /// through.
  int release() {
    const int fd = steps_.back().fd;
    steps_.pop_back();
    return fd;
  }

 private:
  struct Step {
    int fd;
    HostFileInfo info;
    std::string path;
  };
  HostFileSystem& host_;
  std::vector<Step> steps_;
};

std::string ownerProblem(const std::string& what, const HostFileInfo& info, uid_t user) {
  if (info.owner != 0 && info.owner != user) {
    return what + " belongs to user " + std::to_string(info.owner) + ", neither to root nor to this account (" +
           std::to_string(user) + ")";
  }
  return what + " may be written by others than its owner";
}

// What one step of the walk found.
struct Step {
  enum Kind { Entered, Link, Missing, Refused } kind;
  std::string text;  // a link's target, or what is wrong
  int error = 0;     // the host's errno behind a refusal, if any
};

Step refused(std::string text, int error = 0) { return Step{Step::Refused, std::move(text), error}; }

// Opens `name` below the walk's last directory, only to pass through it,
// and checks it; `what` names it in a refusal. A directory that may lead
// to a trusted one is entered (pushed on the walk).
Step step(HostFileSystem& host, Walk& walk, const std::string& name, const std::string& what, uid_t user) {
  const int fd = host.openInDirectory(walk.fd(), name, HostOpenMode::DirectoryPath);
  if (fd == -ENOENT) return Step{Step::Missing, "", 0};
  if (fd == -ENOTDIR || fd == -ELOOP) {
    std::string target;
    const int read = host.readLink(walk.fd(), name, target);
    if (read == -ENOMEM) throw std::bad_alloc();
    if (read < 0) return refused(what + " is not a directory");
    // Only a link nobody else could have made is followed.
    if (othersMayWrite(walk.info())) return refused(what + " is a symbolic link in a directory others may write in");
    return Step{Step::Link, std::move(target), 0};
  }
  if (fd < 0) return refused(what + " cannot be reached: " + std::strerror(-fd), -fd);
  HostFileInfo info;
  const int described = host.describe(fd, info);
  if (described < 0 || !info.isDirectory || !mayLeadToTrusted(info, user)) {
    host.close(fd);
    if (described < 0) return refused(what + " cannot be read: " + std::strerror(-described), -described);
    if (!info.isDirectory) return refused(what + " is not a directory");
    return refused(ownerProblem(what, info, user));
  }
  walk.push(fd, info, name);
  return Step{Step::Entered, "", 0};
}

// Opens "/" as the walk's first directory, and checks it.
Step enterRoot(HostFileSystem& host, Walk& walk, uid_t user) {
  const int root = host.open("/", HostOpenMode::DirectoryNoFollow);
  if (root < 0) return refused(std::string("/ cannot be opened: ") + std::strerror(-root), -root);
  HostFileInfo info;
  const int described = host.describe(root, info);
  if (described < 0 || !mayLeadToTrusted(info, user)) {
    host.close(root);
    if (described < 0) return refused(std::string("/ cannot be read: ") + std::strerror(-described), -described);
    return refused("/ may be written by others than root");
  }
  walk.push(root, info, "");
  return Step{Step::Entered, "", 0};
}

TrustedDirectory refusal(std::string problem, int error = 0) {
  TrustedDirectory trusted;
  trusted.problem = std::move(problem);
  trusted.error = error;
  return trusted;
}

}  // namespace

bool mayLeadToTrusted(const HostFileInfo& info, uid_t user) {
  if (info.owner != 0 && info.owner != user) return false;
  return !othersMayWrite(info) || (info.owner == 0 && (info.permissions & kSticky) != 0);
}

TrustedDirectory openTrustedDirectory(HostFileSystem& host, const std::string& path, uid_t user) {
  if (path.empty() || path[0] != '/') return refusal("\"" + path + "\" is not an absolute path");
  Walk walk(host);
  const Step root = enterRoot(host, walk, user);
  if (root.kind == Step::Refused) return refusal(root.text, root.error);
  TrustedDirectory trusted;
  std::deque<std::string> pending;
  appendComponents(pending, path, false);
  for (int links = 0; !pending.empty();) {
    const std::string name = pending.front();
    pending.pop_front();
    if (name == "..") {
      walk.pop();
      continue;
    }
    // The directory itself is "it"; a directory on its way is named.
    const std::string what = pending.empty() ? "it" : (walk.path() == "/" ? "/" : walk.path() + "/") + name;
    const Step taken = step(host, walk, name, what, user);
    if (taken.kind == Step::Refused) return refusal(taken.text, taken.error);
    if (taken.kind == Step::Missing) {
      trusted.missing.push_back(name);
      for (const std::string& rest : pending) {
        if (rest == "..") return refusal(walk.path() + ": \"..\" after a directory that does not exist");
        trusted.missing.push_back(rest);
      }
      break;
    }
    if (taken.kind != Step::Link) continue;
    if (++links > kMostLinks) return refusal(path + " has too many symbolic links on its way");
    if (taken.text[0] == '/') walk.backToRoot();
    appendComponents(pending, taken.text, true);
  }
  // What is missing is made later, below the directory passed through
  // last; the directory itself is opened for its entries.
  const int fd = trusted.missing.empty() ? host.openInDirectory(walk.fd(), ".", HostOpenMode::Directory) : walk.release();
  if (fd < 0) return refusal(std::string("it cannot be opened: ") + std::strerror(-fd), -fd);
  trusted.directory = std::make_shared<const HostDescriptor>(host, fd);
  return trusted;
}

int makeTrustedDirectory(HostFileSystem& host, TrustedDirectory& trusted, uid_t user) {
  while (!trusted.missing.empty()) {
    const std::string& name = trusted.missing.front();
    const int parent = trusted.fd();
    // The parent is synced through a descriptor that may read it.
    const HostDescriptor synced(host, host.openInDirectory(parent, ".", HostOpenMode::Directory));
    if (synced.fd() < 0) return synced.fd();
    const int made = host.makeDirectory(parent, name, 0700);
    if (made < 0 && made != -EEXIST) return made;
    // The new entry reaches the disk before anything is put in it.
    const int flushed = host.sync(synced.fd());
    if (flushed < 0) return flushed;
    const int fd = host.openInDirectory(parent, name, HostOpenMode::Directory);
    if (fd < 0) return fd == -ENOTDIR ? -ELOOP : fd;
    auto opened = std::make_shared<const HostDescriptor>(host, fd);
    HostFileInfo info;
    const int described = host.describe(fd, info);
    if (described < 0) return described;
    // One made meanwhile by someone else is trusted as one found would be.
    if (!info.isDirectory || !mayLeadToTrusted(info, user) || othersMayWrite(info)) {
      return -EACCES;
    }
    trusted.directory = std::move(opened);
    trusted.missing.erase(trusted.missing.begin());
  }
  return 0;
}

}  // namespace zephalon
