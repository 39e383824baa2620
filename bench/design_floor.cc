// The design floor of a run: the least I/O that any run keeping the file
// rules must do, and nothing else. It reads the log twice in 64 KiB blocks;
// for every list it reads FILES.BBS, writes files.bak beside it in 512-byte
// writes and flushes it (fdatasync), reads files.bak back and rewrites the
// list from it in 512-byte writes, flushed too. No name lookups, no
// parsing: the names given are host paths, used as they are.
//
// With --journal FILE it also appends one small record per list to FILE and
// flushes it, after files.bak is on the disk and before the list is cut, as
// a run that journals its rewrites must.
//
// With --lock-root DIR every open also does the least work of dosemu2's
// lock directories in DIR (lock_floor.h), in the modes the run opens its
// files in: the log ReadShared, the copy and the read-back ReadDenyAll, the
// writes WriteDenyWrite; a list is held against writers from its copy to
// its rewrite. Without it the floor takes no lock, and in neither case the
// byte markers, which the run takes beside every root and without one.
//
//   design_floor [--journal FILE] [--lock-root DIR] LOG LIST...
//
// Prints the seconds it took (start-up excluded). run_bench.sh times it from
// outside, like the program.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lock_floor.h"

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
constexpr std::size_t kWriteBlock = 512;

[[noreturn]] void fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

int openOrFail(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) fail(path);
  return fd;
}

void closeOrFail(int fd, const std::string& path) {
  if (::close(fd) != 0) fail(path);
}

// The lock directories' work of the floor's opens, when it has a root.
struct Locks {
  LockFloor* floor = nullptr;
  std::string workingDirectory;  // relative names are the tree's, from it

  // The host path a DOS emulator names the file by.
  std::string hostPathOf(std::string path) const {
    while (path.compare(0, 2, "./") == 0) path.erase(0, 2);
    return path.front() == '/' ? path : workingDirectory + "/" + path;
  }
  LockFloor::Claims open(const std::string& path, LockFloor::Mode mode) const {
    return floor == nullptr ? LockFloor::Claims{} : floor->open(hostPathOf(path), mode);
  }
  LockFloor::Claims hold(const std::string& path) const {
    return floor == nullptr ? LockFloor::Claims{} : floor->holdAgainstWriters(hostPathOf(path));
  }
  void close(LockFloor::Claims& claims) const {
    if (floor != nullptr) floor->close(claims);
  }
};

// Reads the whole file in 64 KiB blocks into `bytes`, which is kept from
// one file to the next so that no list costs an allocation of its own.
void readWhole(const std::string& path, std::vector<char>& bytes, std::size_t& size) {
  const int fd = openOrFail(path, O_RDONLY);
  size = 0;
  for (;;) {
    if (bytes.size() < size + kReadBlock) bytes.resize(size + kReadBlock);
    const ssize_t got = ::read(fd, bytes.data() + size, kReadBlock);
    if (got < 0) fail(path);
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  closeOrFail(fd, path);
}

// Reads the log in 64 KiB blocks, keeping none of it.
void readThrough(const std::string& path) {
  const int fd = openOrFail(path, O_RDONLY);
  std::vector<char> block(kReadBlock);
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0) fail(path);
    if (got == 0) break;
  }
  closeOrFail(fd, path);
}

void writeFully(int fd, const char* data, std::size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put <= 0) fail(path);
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

// In 512-byte writes, as a list's writer hands them to the system, under
// the claims of WriteDenyWrite. `held` (the list's hold against writers) is
// given back once those claims are made.
void writeDurably(const std::string& path, const std::vector<char>& bytes, std::size_t size, int flags,
                  const Locks& locks, LockFloor::Claims&& held = {}) {
  LockFloor::Claims claims = locks.open(path, LockFloor::Mode::WriteDenyWrite);
  locks.close(held);
  const int fd = openOrFail(path, O_WRONLY | O_TRUNC | flags);
  for (std::size_t at = 0; at < size; at += kWriteBlock) {
    writeFully(fd, bytes.data() + at, std::min(kWriteBlock, size - at), path);
  }
  if (::fdatasync(fd) != 0) fail(path);
  closeOrFail(fd, path);
  locks.close(claims);
}

std::string besideOf(const std::string& path, const char* name) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

struct Options {
  std::string journal;
  std::string lockRoot;
  std::vector<std::string> files;  // the log, then the lists
};

Options optionsOf(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--journal" || arg == "--lock-root") && i + 1 < argc) {
      (arg == "--journal" ? options.journal : options.lockRoot) = argv[++i];
    } else {
      options.files.push_back(arg);
    }
  }
  return options;
}

// One list: copied to files.bak, flushed, the journal's record flushed,
// files.bak read back and the list rewritten from it, flushed.
void copyAndRewrite(const std::string& list, int journalFd, const Options& options, const Locks& locks,
                    std::vector<char>& bytes) {
  const std::string backup = besideOf(list, "files.bak");
  std::size_t size = 0;
  LockFloor::Claims copy = locks.open(list, LockFloor::Mode::ReadDenyAll);
  readWhole(list, bytes, size);
  LockFloor::Claims hold = locks.hold(list);
  locks.close(copy);
  writeDurably(backup, bytes, size, O_CREAT, locks);
  if (journalFd >= 0) {
    const std::string record = "cut " + list + "\n";
    writeFully(journalFd, record.data(), record.size(), options.journal);
    if (::fdatasync(journalFd) != 0) fail(options.journal);
  }
  LockFloor::Claims readBack = locks.open(backup, LockFloor::Mode::ReadDenyAll);
  readWhole(backup, bytes, size);
  locks.close(readBack);
  writeDurably(list, bytes, size, 0, locks, std::move(hold));
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = optionsOf(argc, argv);
  if (options.files.empty()) {
    std::fprintf(stderr, "usage: design_floor [--journal FILE] [--lock-root DIR] LOG LIST...\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<LockFloor> lockFloor;
  Locks locks;
  if (!options.lockRoot.empty()) {
    lockFloor = std::make_unique<LockFloor>(options.lockRoot);
    locks.floor = lockFloor.get();
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) fail("getcwd");
    locks.workingDirectory = cwd;
    std::free(cwd);
  }
  const int journalFd =
      options.journal.empty() ? -1 : openOrFail(options.journal, O_WRONLY | O_CREAT | O_APPEND);
  const std::string& log = options.files[0];
  for (int pass = 0; pass < 2; ++pass) {
    LockFloor::Claims claims = locks.open(log, LockFloor::Mode::ReadShared);
    readThrough(log);
    locks.close(claims);
  }
  std::vector<char> bytes;
  for (std::size_t k = 1; k < options.files.size(); ++k) {
    copyAndRewrite(options.files[k], journalFd, options, locks, bytes);
  }
  if (journalFd >= 0) closeOrFail(journalFd, options.journal);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.6f\n", took.count());
  return 0;
}
