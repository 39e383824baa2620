// A stand-in for a DOS program under dosemu2 that opens a file with a DOS
// sharing mode, in either or both of dosemu2's lock schemes. It is written
// from the platform description of the schemes alone and shares no code
// with the programs (only the race's ledger with the other racers), so
// that tests show the two sides meet.
//
//   dosemu2_holder [--bytes] [--root DIR]... MODE FILE
//       Opens FILE, prints "ready" (or "refused" when the sharing rules
//       forbid the open, which then leaves nothing behind) and holds it
//       until standard input ends.
//   dosemu2_holder [--bytes] [--root DIR]... --race CYCLES SEED LEDGER TAG MODES FILE
//       CYCLES times: opens FILE in one of the comma-separated MODES at
//       random, and when that is allowed enters the open in the LEDGER
//       (which counts, for all racers of one scheme, what the holders at
//       that moment have), checks it against the others there, holds it
//       for a moment and lets go. A mode with write access appends the
//       line "UPnnnnnn.TAG  uploaded" (nnnnnn the cycle) in the middle of
//       that moment; a mode that denies writing checks that the file does
//       not change while held.
//       Prints "held H refused R conflicts C changed X uploads U".
//
// MODE is ReadShared, ReadDenyRead, ReadDenyWrite, ReadDenyAll,
// WriteShared, WriteDenyWrite, DenyWrite (no access, others may not
// write) or Compat; Guard takes the guards of an open of FILE and keeps
// them, as a process that hangs in an open (or means harm) would. --bytes
// takes the byte markers of dosemu2 2.0pre9; --root the lock directories
// in DIR.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/race_ledger.h"

using zephalon::testing::contentThrough;
using zephalon::testing::LedgerEntry;
using zephalon::testing::printRaceSummary;
using zephalon::testing::updateLedger;
using zephalon::testing::uploadLine;

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "dosemu2_holder: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

enum Marker { kCompat, kNoncompat, kDenyRead, kDenyWrite, kRead, kWrite, kMarkerCount };
const char* const kSuffix[kMarkerCount] = {"compat", "noncompat", "denyR", "denyW", "R", "W"};

struct Mode {
  const char* name;
  bool read, write, denyRead, denyWrite, compat;
};
const Mode kModes[] = {
    {"ReadShared", true, false, false, false, false},    {"ReadDenyRead", true, false, true, false, false},
    {"ReadDenyWrite", true, false, false, true, false},  {"ReadDenyAll", true, false, true, true, false},
    {"WriteShared", false, true, false, false, false},   {"WriteDenyWrite", false, true, false, true, false},
    {"DenyWrite", false, false, false, true, false},     {"Compat", true, true, false, false, true},
};

const Mode& modeNamed(const std::string& name) {
  for (const Mode& mode : kModes) {
    if (name == mode.name) return mode;
  }
  std::fprintf(stderr, "dosemu2_holder: unknown mode %s\n", name.c_str());
  std::exit(2);
}

// Someone else holding one of these refuses the open.
std::vector<Marker> refusing(const Mode& mode) {
  std::vector<Marker> markers = {kCompat};
  if (mode.compat) markers.push_back(kNoncompat);
  if (mode.read) markers.push_back(kDenyRead);
  if (mode.write) markers.push_back(kDenyWrite);
  if (mode.denyRead) markers.push_back(kRead);
  if (mode.denyWrite) markers.push_back(kWrite);
  return markers;
}

std::vector<Marker> claimed(const Mode& mode) {
  std::vector<Marker> markers = {mode.compat ? kCompat : kNoncompat};
  if (mode.read) markers.push_back(kRead);
  if (mode.write) markers.push_back(kWrite);
  if (mode.denyRead) markers.push_back(kDenyRead);
  if (mode.denyWrite) markers.push_back(kDenyWrite);
  return markers;
}

// --- The byte markers: OFD read locks at 0x100000000 + marker. ---

struct flock markerLock(short type, Marker marker) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0x100000000LL + marker;
  lock.l_len = 1;
  return lock;
}

class ByteScheme {
 public:
  // The guard: flock(LOCK_EX) on the file's directory, waiting.
  void guard(const std::string& file) {
    const std::string directory = file.substr(0, file.rfind('/'));
    guardFd_ = open(directory.empty() ? "/" : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (guardFd_ < 0 || flock(guardFd_, LOCK_EX) != 0) fail("guard of " + directory);
  }
  void unguard() {
    close(guardFd_);
    guardFd_ = -1;
  }
  bool held(int fd, Marker marker) {
    struct flock lock = markerLock(F_WRLCK, marker);
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0) fail("F_OFD_GETLK");
    return lock.l_type != F_UNLCK;
  }
  void claim(int fd, Marker marker) {
    struct flock lock = markerLock(F_RDLCK, marker);
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) fail("F_OFD_SETLK");
  }
  // The markers go with the descriptor.

 private:
  int guardFd_ = -1;
};

// --- The lock directories. ---

struct DirectoryLock {
  std::string kindDirectory, directory, holder;
  int holderFd = -1, directoryFd = -1;
};

class DirectoryScheme {
 public:
  explicit DirectoryScheme(std::string root) : root_(std::move(root)) {}

  // Takes ROOT/KIND/NAME; false when `nonBlocking` and someone holds it in
  // a conflicting way (then nothing is left behind).
  bool take(const std::string& kind, const std::string& name, bool exclusive, bool nonBlocking, DirectoryLock& out) {
    // 1. A temporary directory in the root, 0770.
    std::string temporary = root_ + "/" + name + ".XXXXXX";
    if (mkdtemp(temporary.data()) == nullptr) fail("mkdtemp " + temporary);
    if (chmod(temporary.c_str(), 0770) != 0) fail("chmod " + temporary);
    // 2. Our holder file in it, flocked.
    std::string holder = temporary + "/LCK.." + std::to_string(getpid()) + "_XXXXXX";
    const int holderFd = mkostemp(holder.data(), O_CLOEXEC);
    if (holderFd < 0 || flock(holderFd, LOCK_EX) != 0) fail("holder " + holder);
    const std::string holderName = holder.substr(holder.rfind('/') + 1);
    const std::string kindDirectory = root_ + "/" + kind;
    const std::string directory = kindDirectory + "/" + name;
    for (;;) {
      // 3. The kind's directory.
      if (mkdir(kindDirectory.c_str(), 0775) != 0 && errno != EEXIST) fail("mkdir " + kindDirectory);
      // 4. Into place, or our holder alone into the lock that is there.
      if (rename(temporary.c_str(), directory.c_str()) == 0) break;
      if (errno == EEXIST || errno == ENOTEMPTY) {
        if (rename(holder.c_str(), (directory + "/" + holderName).c_str()) == 0) {
          rmdir(temporary.c_str());
          break;
        }
      }
      if (errno != ENOENT) fail("rename into " + directory);
    }
    holder = directory + "/" + holderName;
    // 5. Stale holders: nobody keeps their flock.
    if (DIR* listing = opendir(directory.c_str())) {
      while (dirent* entry = readdir(listing)) {
        const std::string entryName = entry->d_name;
        if (entryName.compare(0, 5, "LCK..") != 0 || entryName == holderName) continue;
        const std::string path = directory + "/" + entryName;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (flock(fd, LOCK_SH | LOCK_NB) == 0) unlink(path.c_str());
        close(fd);
      }
      closedir(listing);
    }
    // 6. The lock itself.
    const int directoryFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd < 0) fail("open " + directory);
    DirectoryLock lock{kindDirectory, directory, holder, holderFd, directoryFd};
    if (flock(directoryFd, (exclusive ? LOCK_EX : LOCK_SH) | (nonBlocking ? LOCK_NB : 0)) != 0) {
      if (errno != EWOULDBLOCK) fail("flock " + directory);
      release(lock);
      return false;
    }
    out = lock;
    return true;
  }

  void release(DirectoryLock& lock) {
    unlink(lock.holder.c_str());
    close(lock.holderFd);
    rmdir(lock.directory.c_str());
    close(lock.directoryFd);
    rmdir(lock.kindDirectory.c_str());
  }

  bool held(const std::string& name) {
    DirectoryLock probe;
    if (!take("dosemu2_sh", name, true, true, probe)) return true;
    release(probe);
    return false;
  }

 private:
  std::string root_;
};

std::string lockNameOf(const std::string& path) {
  std::string name = path;
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

// One open of the file in both chosen schemes.
class Open {
 public:
  Open(bool bytes, std::vector<DirectoryScheme>& roots, const std::string& file)
      : bytes_(bytes), roots_(roots), file_(file), name_(lockNameOf(file)) {}

  bool take(const Mode& mode) {
    fd_ = open(file_.c_str(), (mode.write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd_ < 0) fail("open " + file_);
    ByteScheme byteScheme;
    std::vector<DirectoryLock> guards(roots_.size());
    if (bytes_) byteScheme.guard(file_);
    for (std::size_t r = 0; r < roots_.size(); ++r) roots_[r].take("dosemu2_ex", name_, true, false, guards[r]);
    bool refused = false;
    for (Marker marker : refusing(mode)) {
      if (bytes_ && byteScheme.held(fd_, marker)) refused = true;
      for (DirectoryScheme& root : roots_) {
        if (root.held(name_ + "." + kSuffix[marker])) refused = true;
      }
    }
    if (!refused) {
      for (Marker marker : claimed(mode)) {
        if (bytes_) byteScheme.claim(fd_, marker);
        for (std::size_t r = 0; r < roots_.size(); ++r) claimShared(r, name_ + "." + kSuffix[marker]);
      }
      for (std::size_t r = 0; r < roots_.size(); ++r) claimShared(r, name_);
    }
    for (std::size_t r = 0; r < roots_.size(); ++r) roots_[r].release(guards[r]);
    if (bytes_) byteScheme.unguard();
    if (refused) {
      close(fd_);
      fd_ = -1;
    }
    return !refused;
  }

  void release() {
    for (auto& [root, lock] : claims_) roots_[root].release(lock);
    claims_.clear();
    close(fd_);
    fd_ = -1;
  }

  int fd() const { return fd_; }

 private:
  void claimShared(std::size_t root, const std::string& name) {
    DirectoryLock lock;
    // Under the guard nobody holds a marker exclusively for long.
    roots_[root].take("dosemu2_sh", name, false, false, lock);
    claims_.emplace_back(root, lock);
  }

  bool bytes_;
  std::vector<DirectoryScheme>& roots_;
  std::string file_, name_;
  int fd_ = -1;
  std::vector<std::pair<std::size_t, DirectoryLock>> claims_;
};

int race(bool bytes, std::vector<DirectoryScheme>& roots, int cycles, unsigned seed, const std::string& ledger,
         const std::string& tag, const std::string& modeList, const std::string& file) {
  std::vector<const Mode*> modes;
  std::stringstream list(modeList);
  for (std::string name; std::getline(list, name, ',');) modes.push_back(&modeNamed(name));
  std::mt19937 random(seed);
  int held = 0, refused = 0, conflicts = 0, changed = 0, uploads = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    const Mode& mode = *modes[random() % modes.size()];
    Open open(bytes, roots, file);
    if (!open.take(mode)) {
      ++refused;
      usleep(static_cast<useconds_t>(random() % 2000));
      continue;
    }
    ++held;
    const LedgerEntry entry{mode.read, mode.write, mode.denyRead, mode.denyWrite, mode.compat};
    if (updateLedger(ledger, entry, false)) ++conflicts;
    const std::string before = mode.denyWrite ? contentThrough(open.fd()) : "";
    // A BBS writes its upload entry some time after it opened the list.
    usleep(static_cast<useconds_t>(random() % 2000));
    if (mode.write) {
      // Appended in one step: two holders may both write (WriteShared),
      // and a seek to the end then a write would let one overwrite the
      // other's line.
      const std::string line = uploadLine(cycle, tag) + "\r\n";
      const int flags = fcntl(open.fd(), F_GETFL);
      if (flags < 0 || fcntl(open.fd(), F_SETFL, flags | O_APPEND) != 0) fail("upload");
      if (write(open.fd(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) fail("upload");
      ++uploads;
    }
    usleep(static_cast<useconds_t>(random() % 2000));
    if (mode.denyWrite && !mode.write && contentThrough(open.fd()) != before) ++changed;
    updateLedger(ledger, entry, true);
    open.release();
  }
  printRaceSummary(held, refused, conflicts, changed, uploads);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool bytes = false;
  std::vector<DirectoryScheme> roots;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--bytes") {
      bytes = true;
    } else if (option == "--root" && i + 1 < argc) {
      roots.emplace_back(argv[++i]);
    } else {
      break;
    }
  }
  if (i + 7 == argc && std::string(argv[i]) == "--race") {
    return race(bytes, roots, std::atoi(argv[i + 1]), static_cast<unsigned>(std::strtoul(argv[i + 2], nullptr, 10)),
                argv[i + 3], argv[i + 4], argv[i + 5], argv[i + 6]);
  }
  if (i + 2 != argc) {
    std::fprintf(stderr, "usage: dosemu2_holder [--bytes] [--root DIR]... MODE FILE\n");
    return 2;
  }
  const std::string file = argv[i + 1];
  if (std::string(argv[i]) == "Guard") {
    ByteScheme byteScheme;
    if (bytes) byteScheme.guard(file);
    std::vector<DirectoryLock> guards(roots.size());
    for (std::size_t r = 0; r < roots.size(); ++r) roots[r].take("dosemu2_ex", lockNameOf(file), true, false, guards[r]);
    std::printf("ready\n");
    std::fflush(stdout);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    for (std::size_t r = 0; r < roots.size(); ++r) roots[r].release(guards[r]);
    return 0;
  }
  Open open(bytes, roots, file);
  std::printf(open.take(modeNamed(argv[i])) ? "ready\n" : "refused\n");
  std::fflush(stdout);
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  if (open.fd() >= 0) open.release();
  return 0;
}
