// Holds a file open in one of the three modes, as a second process would:
//   share_holder ROOT NAME MODE [os2]
// ROOT is mapped as drive C: and is the working directory; MODE is
// ReadShared, ReadDenyRead or WriteDenyWrite. Prints "ready" once the file
// is open, or "error CODE" when the open is refused, then keeps the file
// open until its standard input ends.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/run_error.h"
#include "files/dos_file_system.h"
#include "files/dos_names.h"
#include "files/text_files.h"
#include "host/host_file_system.h"

int main(int argc, char** argv) {
  using namespace zephalon;
  if (argc < 4) {
    std::fprintf(stderr, "usage: share_holder ROOT NAME MODE [os2]\n");
    return 2;
  }
  const std::string root = argv[1];
  OpenMode mode;
  if (std::strcmp(argv[3], "ReadShared") == 0) {
    mode = OpenMode::ReadShared;
  } else if (std::strcmp(argv[3], "ReadDenyRead") == 0) {
    mode = OpenMode::ReadDenyRead;
  } else if (std::strcmp(argv[3], "WriteDenyWrite") == 0) {
    mode = OpenMode::WriteDenyWrite;
  } else {
    std::fprintf(stderr, "share_holder: unknown mode %s\n", argv[3]);
    return 2;
  }
  const bool os2 = argc > 4 && std::strcmp(argv[4], "os2") == 0;

  RealHostFileSystem host;
  DriveMap drives;
  drives.roots['C'] = root;
  DosFileSystem dos(host, drives, root);
  TextFiles files(dos, host, os2 ? kOs2FileServices : kDosFileServices);
  try {
    files.openFile(argv[2], 1, mode);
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
