// Holds a file open in one of the channel modes, or with a hold against
// writers, through the program's own file services, as a second run would:
//   share_holder ROOT NAME MODE [os2]
// ROOT is mapped as drive C: and is the working directory; MODE is
// ReadShared, ReadDenyAll, WriteDenyWrite or Hold. The lock roots are
// those a run would take (ZEPHALON_DOSEMU2_LOCKS). Prints "ready" once the
// file is open, or "error CODE" when the open is refused, then keeps the
// file open until its standard input ends.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/run_error.h"
#include "files/dos_file_system.h"
#include "files/dos_names.h"
#include "files/lock_roots.h"
#include "files/text_files.h"
#include "host/host_file_system.h"

int main(int argc, char** argv) {
  using namespace zephalon;
  if (argc < 4) {
    std::fprintf(stderr, "usage: share_holder ROOT NAME MODE [os2]\n");
    return 2;
  }
  const std::string root = argv[1];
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
  const bool os2 = argc > 4 && std::strcmp(argv[4], "os2") == 0;

  RealHostFileSystem host;
  const LockRootChoice locks = chooseLockRoots(host, std::getenv("ZEPHALON_DOSEMU2_LOCKS"), geteuid());
  if (!locks.error.empty()) {
    std::fprintf(stderr, "share_holder: %s\n", locks.error.c_str());
    return 2;
  }
  DriveMap drives;
  drives.roots['C'] = root;
  DosFileSystem dos(host, drives, root);
  TextFiles files(dos, host, os2 ? kOs2FileServices : kDosFileServices, locks.roots);
  try {
    if (hold) {
      files.holdAgainstWriters(argv[2]);
    } else {
      files.openFile(argv[2], 1, mode);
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
  files.closeAllChannels();
  return 0;
}
