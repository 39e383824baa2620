#ifndef ZEPHALON_TESTS_SUPPORT_RACE_LEDGER_H_
#define ZEPHALON_TESTS_SUPPORT_RACE_LEDGER_H_

// The ledger of a sharing race: a small file that counts, for every racer
// holding one list at this moment, what it has (read, write, deny-read,
// deny-write, compat). A racer enters what it holds once it holds it and
// leaves before letting go, under the ledger's own flock, and the ledger
// says whether it conflicts with another racer's. Header only, with no
// test framework and nothing of the programs: the dosemu2 stand-in and
// the program's own racer both use it.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace zephalon::testing {

struct LedgerEntry {
  bool read = false;
  bool write = false;
  bool denyRead = false;
  bool denyWrite = false;
  bool compat = false;
};

/// Enters `entry` in the ledger at `path` (or, with `leaving`, takes it out
/// again); true when it conflicts with what others have entered.
inline bool updateLedger(const std::string& path, const LedgerEntry& entry, bool leaving) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
  int counts[5] = {};  // read, write, denyRead, denyWrite, compat
  char text[256] = {};
  if (pread(fd, text, sizeof text - 1, 0) > 0) {
    std::istringstream in(text);
    for (int& count : counts) in >> count;
  }
  bool conflict = false;
  if (!leaving) {
    const int total = counts[0] + counts[1] + counts[2] + counts[3] + counts[4];
    conflict = counts[4] > 0 || (entry.compat && total > 0) || (entry.read && counts[2] > 0) ||
               (entry.write && counts[3] > 0) || (entry.denyRead && counts[0] > 0) ||
               (entry.denyWrite && counts[1] > 0);
  }
  const bool mine[5] = {entry.read, entry.write, entry.denyRead, entry.denyWrite, entry.compat};
  std::string out;
  for (int i = 0; i < 5; ++i) {
    counts[i] += mine[i] ? (leaving ? -1 : 1) : 0;
    out += std::to_string(counts[i]) + (i < 4 ? " " : "\n");
  }
  if (ftruncate(fd, 0) != 0 || pwrite(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) {
    std::perror(path.c_str());
    std::exit(2);
  }
  close(fd);
  return conflict;
}

/// A file's whole content, read through `fd`.
inline std::string contentThrough(int fd) {
  std::string bytes;
  char block[65536];
  off_t offset = 0;
  for (ssize_t n; (n = pread(fd, block, sizeof block, offset)) > 0; offset += n) {
    bytes.append(block, static_cast<std::size_t>(n));
  }
  return bytes;
}

/// The line a racer's upload adds to a list.
inline std::string uploadLine(int cycle, const std::string& tag) {
  char line[64];
  std::snprintf(line, sizeof line, "UP%06d.%s  uploaded", cycle, tag.c_str());
  return line;
}

/// What a racer prints at its end.
inline void printRaceSummary(int held, int refused, int conflicts, int changed, int uploads) {
  std::printf("held %d refused %d conflicts %d changed %d uploads %d\n", held, refused, conflicts, changed, uploads);
}

}  // namespace zephalon::testing

#endif  // ZEPHALON_TESTS_SUPPORT_RACE_LEDGER_H_
