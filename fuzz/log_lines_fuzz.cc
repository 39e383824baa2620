// Log line recognition and the path split on any line: the kind follows
// from the fixed columns alone, the path text is the rest of the line from
// its column, and a stored path splits into a directory ending with its
// last backslash and a name without one, which put back together give it.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "run/download_table.h"
#include "log/log_line.h"

using namespace zephalon;

namespace {

bool at(std::string_view line, std::size_t column, std::string_view text) {
  return line.size() >= column - 1 + text.size() && line.substr(column - 1, text.size()) == text;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const LogLineKind kind = classifyLogLine(line);
  const bool max = !line.empty() && line[0] == '=' && at(line, 19, "MAX") && at(line, 24, "DL-");
  const bool bink = !line.empty() && line[0] == '+' && at(line, 19, "BINK") && at(line, 24, "Sent-");
  const LogLineKind expected = max ? LogLineKind::MaxDownload : bink ? LogLineKind::BinkDownload : LogLineKind::NotDownload;
  if (kind != expected) std::abort();
  if (kind == LogLineKind::NotDownload) return 0;

  const std::size_t column = kind == LogLineKind::BinkDownload ? 34 : 29;
  const std::string_view path = pathText(line, kind);
  if (path != (line.size() >= column ? line.substr(column - 1) : std::string_view())) std::abort();
  if (path.size() > 32767) return 0;

  std::string normal(path);
  for (char& c : normal) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const std::string fullPath(trimmed(normal));
  DownloadTable table(1);
  table.storeFullPath(1, fullPath);
  const std::string_view name = table.fileName(1);
  const std::string_view area = table.areaDir(1);
  if (table.fullPath(1) != fullPath) std::abort();
  if (name.find('\\') != std::string_view::npos) std::abort();
  if (fullPath.size() < name.size() || fullPath.compare(fullPath.size() - name.size(), name.size(), name) != 0) {
    std::abort();
  }
  if (std::string(area) + std::string(trimmed(name)) != fullPath) std::abort();
  const std::size_t slash = fullPath.rfind('\\');
  if (slash == std::string::npos ? !area.empty() : area.substr(0, slash + 1) != fullPath.substr(0, slash + 1)) {
    std::abort();
  }
  table.padFileName(1);
  const std::string_view padded = table.fileName(1);
  if (padded.size() < 13 || padded.substr(0, name.size()) != name) std::abort();
  if (padded.size() > 13 && padded.size() != name.size()) std::abort();
  return 0;
}
