#include "log/log_line.h"

#include <cstring>

namespace zephalon {

namespace {

// True when the line holds `literal` starting at 1-based `column`. A line
// that ends first never matches.
bool holdsAt(std::string_view line, std::size_t column, std::string_view literal) {
  const std::size_t start = column - 1;
  return line.size() >= start + literal.size() &&
         std::memcmp(line.data() + start, literal.data(), literal.size()) == 0;
}

constexpr std::size_t kTagColumn = 19;
constexpr std::size_t kMarkerColumn = 24;
constexpr std::size_t kBinkPathColumn = 34;
constexpr std::size_t kMaxPathColumn = 29;

}  // namespace

LogLineKind classifyLogLine(std::string_view line) {
  if (line.empty()) return LogLineKind::NotDownload;
  if (line[0] == '=') {
    return holdsAt(line, kTagColumn, "MAX") && holdsAt(line, kMarkerColumn, "DL-")
               ? LogLineKind::MaxDownload
               : LogLineKind::NotDownload;
  }
  if (line[0] == '+' && holdsAt(line, kTagColumn, "BINK") && holdsAt(line, kMarkerColumn, "Sent-")) {
    return LogLineKind::BinkDownload;
  }
  return LogLineKind::NotDownload;
}

std::string_view pathText(std::string_view line, LogLineKind kind) {
  std::size_t column = 0;
  if (kind == LogLineKind::BinkDownload) column = kBinkPathColumn;
  if (kind == LogLineKind::MaxDownload) column = kMaxPathColumn;
  if (column == 0 || line.size() < column) return std::string_view();
  return line.substr(column - 1);
}

}  // namespace zephalon
