// The line reader on any bytes: every line comes back without NULs, a
// carriage return inside a line only right after a line feed, never longer
// than the longest line, and in all no more bytes than the file holds; a
// file without any line-end, NUL or Ctrl-Z byte is one line, itself.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/run_error.h"
#include "dos/dos_file_system.h"
#include "dos/dos_names.h"
#include "files/text_files.h"
#include "support/memory_host_file_system.h"

using namespace zephalon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  testing::MemoryFileSystem host;
  host.makeDirectory("/c");
  host.writeFile("/c/IN.TXT", bytes);
  DriveMap drives;
  drives.roots['C'] = "/c";
  DosFileSystem dos(host, drives, "/c");
  for (const bool os2 : {false, true}) {
    TextFiles files(dos, host, os2 ? kOs2FileServices : kDosFileServices);
    files.openFile("C:\\IN.TXT", 1, OpenMode::ReadDenyAll);
    std::size_t total = 0;
    int lines = 0;
    std::string only;
    try {
      while (!files.atEndOfFile(1)) {
        const std::string_view line = files.readLine(1);
        if (line.size() > 32766) std::abort();
        for (std::size_t i = 0; i < line.size(); ++i) {
          if (line[i] == '\0' || line[i] == '\x1A') std::abort();
          if (line[i] == '\r' && (i == 0 || line[i - 1] != '\n')) std::abort();
        }
        total += line.size();
        if (total > size) std::abort();
        if (++lines == 1) only = std::string(line);
      }
    } catch (const RunError& error) {
      if (error.code != kIllegalFunctionCall) std::abort();
      files.closeChannel(1);
      continue;
    }
    files.closeChannel(1);
    if (!bytes.empty() && bytes.find_first_of(std::string("\r\n\x1A\0", 4)) == std::string::npos && size <= 32766) {
      if (lines != 1 || only != bytes) std::abort();
    }
    if (host.openDescriptors() != 0) std::abort();
  }
  return 0;
}
