// The design floor of a run: the least I/O that any run keeping the file
// rules must do, and nothing else. It reads the log twice in 64 KiB blocks;
// for every list it reads FILES.BBS, writes files.bak beside it in 512-byte
// writes and flushes it (fdatasync), reads files.bak back and rewrites the
// list from it in 512-byte writes, flushed too. No locks, no name lookups,
// no parsing: the names given are host paths, used as they are.
//
// With --journal FILE it also appends one small record per list to FILE and
// flushes it, after files.bak is on the disk and before the list is cut, as
// a run that journals its rewrites must.
//
//   design_floor [--journal FILE] LOG LIST...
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
#include <string>
#include <vector>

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

// In 512-byte writes, as a list's writer hands them to the system.
void writeDurably(const std::string& path, const std::vector<char>& bytes, std::size_t size, int flags) {
  const int fd = openOrFail(path, O_WRONLY | O_TRUNC | flags);
  for (std::size_t at = 0; at < size; at += kWriteBlock) {
    writeFully(fd, bytes.data() + at, std::min(kWriteBlock, size - at), path);
  }
  if (::fdatasync(fd) != 0) fail(path);
  closeOrFail(fd, path);
}

std::string besideOf(const std::string& path, const char* name) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string journal;
  if (args.size() >= 2 && args[0] == "--journal") {
    journal = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) {
    std::fprintf(stderr, "usage: design_floor [--journal FILE] LOG LIST...\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const int journalFd = journal.empty() ? -1 : openOrFail(journal, O_WRONLY | O_CREAT | O_APPEND);
  for (int pass = 0; pass < 2; ++pass) readThrough(args[0]);
  std::vector<char> bytes;
  std::size_t size = 0;
  for (std::size_t k = 1; k < args.size(); ++k) {
    const std::string& list = args[k];
    const std::string backup = besideOf(list, "files.bak");
    readWhole(list, bytes, size);
    writeDurably(backup, bytes, size, O_CREAT);
    if (journalFd >= 0) {
      const std::string record = "cut " + list + "\n";
      writeFully(journalFd, record.data(), record.size(), journal);
      if (::fdatasync(journalFd) != 0) fail(journal);
    }
    readWhole(backup, bytes, size);
    writeDurably(list, bytes, size, 0);
  }
  if (journalFd >= 0) closeOrFail(journalFd, journal);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.6f\n", took.count());
  return 0;
}
