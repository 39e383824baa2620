// A whole run on a fuzzed log and fuzzed lists, in memory. The input is
// cut at "\xFE\xFE" into the log and the lists of C:\A\, C:\B\ and C:\.
// Each log line whose first byte is '1', '2' or '3' becomes a download
// line (BINK of the rest, MAX of the rest, BINK of C:\A\ + the rest); the
// others go in as they are.
//
// After the run: nothing is left open; after a finished run every list
// (whose lines hold no line feed) has as many lines as its backup, every line that begins with no row's
// name is its backup's line byte for byte, and every changed line is a
// row's padded name followed by a well-formed counter field.

#include <unistd.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "console/console.h"
#include "console/redirected_console.h"
#include "control/driver.h"
#include "dos/dos_file_system.h"
#include "files/text_files.h"
#include "run/download_table.h"
#include "log/log_line.h"
#include "support/log_lines.h"
#include "support/memory_host_file_system.h"

using namespace zephalon;

namespace {

std::vector<std::string> partsOf(std::string_view input) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t cut = input.find("\xFE\xFE");
    if (cut == std::string_view::npos || parts.size() == 3) break;
    parts.emplace_back(input.substr(0, cut));
    input.remove_prefix(cut + 2);
  }
  parts.emplace_back(input);
  parts.resize(4);
  return parts;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::vector<std::string> linesOf(TextFiles& files, const std::string& name) {
  std::vector<std::string> lines;
  files.openFile(name, 1, OpenMode::ReadShared);
  while (!files.atEndOfFile(1)) lines.emplace_back(files.readLine(1));
  files.closeChannel(1);
  return lines;
}

bool isField(std::string_view text) {
  if (text.size() < 7 || text[0] != '[' || text[5] != ']' || text[6] != ' ') return false;
  std::size_t i = 1;
  while (i < 5 && text[i] == ' ') ++i;
  if (i < 5 && text[i] == '-') ++i;
  if (i == 5) return false;
  for (; i < 5; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

std::string padded(const std::string& name) { return name.size() >= 13 ? name : name + std::string(13 - name.size(), ' '); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  const std::vector<std::string> parts = partsOf(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string log;
  std::size_t start = 0;
  while (start <= parts[0].size()) {
    std::size_t end = parts[0].find('\n', start);
    if (end == std::string::npos) end = parts[0].size();
    const std::string line = parts[0].substr(start, end - start);
    start = end + 1;
    std::string path;
    if (!line.empty() && line[0] >= '1' && line[0] <= '3') {
      path = (line[0] == '3' ? "C:\\A\\" : "") + line.substr(1);
      log += (line[0] == '2' ? testing::maxDownloadLine(path) : testing::binkDownloadLine(path)) + "\r\n";
    } else {
      log += line + "\r\n";
    }
  }

  testing::MemoryFileSystem host;
  host.makeDirectory("/c");
  host.makeDirectory("/c/A");
  host.makeDirectory("/c/B");
  host.writeFile("/c/BBS.LOG", log);
  const char* const lists[] = {"/c/A/FILES.BBS", "/c/B/FILES.BBS", "/c/FILES.BBS"};
  for (int i = 0; i < 3; ++i) {
    if (!parts[i + 1].empty()) host.writeFile(lists[i], parts[i + 1]);
  }
  DriveMap drives;
  drives.roots['C'] = "/c";

  const int consoleFd = memfd_create("console", 0);
  {
    std::unique_ptr<Console> console = makeRedirectedConsole(consoleFd);
    RunEnvironment environment{host, *console, drives, "/c", -1};
    const bool os2 = size > 0 && (data[0] & 1) != 0;
    const int status = runProgram(os2 ? kZephalon2Flavour : kZephalonFlavour, "BBS.LOG", environment);
    if (host.openDescriptors() != 0) std::abort();
    if (status != 0) {
      if (status != 255) std::abort();
      close(consoleFd);
      return 0;
    }
  }
  close(consoleFd);

  DosFileSystem dos(host, drives, "/c");
  TextFiles files(dos, host, kDosFileServices);
  // Every row's file name, from the log as the reader gives it.
  std::set<std::string> names;
  for (const std::string& line : linesOf(files, "C:\\BBS.LOG")) {
    const LogLineKind kind = classifyLogLine(line);
    if (kind == LogLineKind::NotDownload) continue;
    std::string full(pathText(line, kind));
    for (char& c : full) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    full = trimmed(full);
    names.insert(full.substr(splitDownloadPath(full).nameStart));
  }
  const char* const dirs[] = {"C:\\A\\", "C:\\B\\", "C:\\"};
  for (int i = 0; i < 3; ++i) {
    if (host.file(lists[i]) == nullptr) continue;
    const std::string* backup = host.file(std::string(lists[i]).replace(std::string(lists[i]).size() - 9, 9, "files.bak"));
    if (backup == nullptr) continue;  // an area no download came from
    const std::vector<std::string> before = linesOf(files, std::string(dirs[i]) + "files.bak");
    const std::vector<std::string> after = linesOf(files, std::string(dirs[i]) + "FILES.BBS");
    // A line that holds a line feed can take the next one in when it is
    // read back (a carriage return right after a line feed does not end a
    // line), so written lines read back as themselves only without one.
    bool readsBack = true;
    for (const std::string& line : before) readsBack = readsBack && line.find('\n') == std::string::npos;
    if (!readsBack) continue;
    if (before.size() != after.size()) std::abort();
    for (std::size_t k = 0; k < before.size(); ++k) {
      bool named = false;
      for (const std::string& name : names) {
        if (name.empty()) continue;
        if (before[k].compare(0, name.size(), name) == 0 || before[k].compare(0, 13, padded(name)) == 0) named = true;
      }
      if (!named && after[k] != before[k]) std::abort();
      if (after[k] == before[k]) continue;
      bool counted = false;
      for (const std::string& name : names) {
        const std::string column = padded(name);
        if (after[k].compare(0, column.size(), column) == 0 && isField(std::string_view(after[k]).substr(column.size()))) {
          counted = true;
        }
      }
      if (!counted) std::abort();
    }
  }
  if (host.openDescriptors() != 0) std::abort();
  return 0;
}
