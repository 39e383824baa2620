// Holds a file through the program's own file services, as a second run
// would:
//   share_holder ROOT NAME MODE [os2]
//       ROOT is mapped as drive C: and is the working directory; MODE is
//       ReadShared, ReadDenyAll, WriteDenyWrite or Hold. Prints "ready"
//       once the file is open, or "error CODE" when the open is refused,
//       then keeps the file open until its standard input ends.
//   share_holder --race CYCLES SEED LEDGER TAG ROOT NAME [os2]
//       A racer like dosemu2_holder's, with the program's ways of having
//       a list: ReadShared, ReadDenyAll, Hold, and a rewrite (a hold, then
//       a WriteDenyWrite channel that writes the list back with the upload
//       line added).
// The lock roots are those a run would take (ZEPHALON_DOSEMU2_LOCKS).

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "base/run_error.h"
#include "dos/dos_file_system.h"
#include "dos/dos_names.h"
#include "sharing/lock_roots.h"
#include "files/text_files.h"
#include "host/host_file_system.h"
#include "support/race_ledger.h"

namespace {

using namespace zephalon;
using testing::LedgerEntry;

struct Services {
  Services(const std::string& root, bool os2, LockRootChoice roots)
      : dos(host, driveMapOf(root), root), files(dos, host, os2 ? kOs2FileServices : kDosFileServices, std::move(roots)) {}
  static DriveMap driveMapOf(const std::string& root) {
    DriveMap drives;
    drives.roots['C'] = root;
    return drives;
  }
  RealHostFileSystem host;
  DosFileSystem dos;
  TextFiles files;
};

std::string contentOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const std::string bytes = fd >= 0 ? testing::contentThrough(fd) : "";
  if (fd >= 0) close(fd);
  return bytes;
}

int race(Services& services, int cycles, unsigned seed, const std::string& ledger, const std::string& tag,
         const std::string& name) {
  TextFiles& files = services.files;
  const std::string hostPath = services.dos.locate(name).hostPath;
  std::mt19937 random(seed);
  int held = 0, refused = 0, conflicts = 0, changed = 0, uploads = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    int way = static_cast<int>(random() % 4);  // ReadShared, ReadDenyAll, Hold, rewrite
    const LedgerEntry entries[] = {{true, false, false, false, false},
                                   {true, false, true, true, false},
                                   {false, false, false, true, false},
                                   {false, true, false, true, false}};
    HoldId hold;
    std::string before;
    try {
      if (way == 0 || way == 1) {
        files.openFile(name, 1, way == 0 ? OpenMode::ReadShared : OpenMode::ReadDenyAll);
      } else {
        hold = files.holdAgainstWriters(name);
        before = contentOf(hostPath);
        if (way == 3) files.openFile(name, 2, OpenMode::WriteDenyWrite);
      }
    } catch (const RunError& error) {
      if (error.code != kPermissionDenied) return 3;
      files.closeAllChannels();
      ++refused;
      usleep(static_cast<useconds_t>(random() % 2000));
      continue;
    }
    ++held;
    if (testing::updateLedger(ledger, entries[way], false)) ++conflicts;
    if (way == 1) before = contentOf(hostPath);
    usleep(static_cast<useconds_t>(random() % 2000));
    if (way == 3) {
      // The list written back whole, its lines as they were, and one more.
      std::string rest = before;
      for (std::size_t end; (end = rest.find("\r\n")) != std::string::npos; rest.erase(0, end + 2)) {
        files.writeLine(2, rest.substr(0, end));
      }
      files.writeLine(2, testing::uploadLine(cycle, tag));
      // Out of the ledger before the channel lets go: the hold stays.
      testing::updateLedger(ledger, entries[way], true);
      testing::updateLedger(ledger, entries[2], false);
      files.closeChannel(2);
      ++uploads;
      way = 2;
      before = contentOf(hostPath);
    }
    usleep(static_cast<useconds_t>(random() % 2000));
    if (way != 0 && contentOf(hostPath) != before) ++changed;
    testing::updateLedger(ledger, entries[way], true);
    files.closeAllChannels();
  }
  testing::printRaceSummary(held, refused, conflicts, changed, uploads);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool racing = argc >= 8 && std::strcmp(argv[1], "--race") == 0;
  if (argc < 4 || (std::strcmp(argv[1], "--race") == 0 && !racing)) {
    std::fprintf(stderr, "usage: share_holder ROOT NAME MODE [os2] | --race CYCLES SEED LEDGER TAG ROOT NAME [os2]\n");
    return 2;
  }
  const int first = racing ? 6 : 1;  // ROOT, NAME
  const bool os2 = argc > first + (racing ? 2 : 3) && std::strcmp(argv[argc - 1], "os2") == 0;

  RealHostFileSystem host;
  const LockRootChoice locks = chooseLockRoots(host, std::getenv("ZEPHALON_DOSEMU2_LOCKS"), geteuid());
  if (!locks.error.empty()) {
    std::fprintf(stderr, "share_holder: %s\n", locks.error.c_str());
    return 2;
  }
  Services services(argv[first], os2, locks);
  if (racing) {
    return race(services, std::atoi(argv[2]), static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)), argv[4],
                argv[5], argv[first + 1]);
  }

  const std::string modeName = argv[3];
  const bool hold = modeName == "Hold";
  OpenMode mode = OpenMode::ReadShared;
  if (modeName == "ReadDenyAll") {
    mode = OpenMode::ReadDenyAll;
  } else if (modeName == "WriteDenyWrite") {
    mode = OpenMode::WriteDenyWrite;
  } else if (modeName != "ReadShared" && !hold) {
    std::fprintf(stderr, "share_holder: unknown mode %s\n", argv[3]);
    return 2;
  }
  try {
    if (hold) {
      services.files.holdAgainstWriters(argv[2]);
    } else {
      services.files.openFile(argv[2], 1, mode);
    }
  } catch (const RunError& error) {
    std::printf("error %d\n", error.code);
    return 3;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  services.files.closeAllChannels();
  return 0;
}
