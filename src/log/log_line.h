#ifndef ZEPHALON_LOG_LOG_LINE_H_
#define ZEPHALON_LOG_LOG_LINE_H_

// Recognising the download lines of a BBS log. Two dialects record a file
// sent to a caller, each by a fixed first character and two fixed texts at
// fixed columns; every other line is ignored.

#include <string_view>

namespace zephalon {

enum class LogLineKind { BinkDownload, MaxDownload, NotDownload };

/// The kind of a log line. Never fails, whatever the line holds.
LogLineKind classifyLogLine(std::string_view line);

/// The raw path text of a download line (column 34 on for BINK, 29 on for
/// MAX), empty when the line ends before it. No case change, no trimming.
std::string_view pathText(std::string_view line, LogLineKind kind);

}  // namespace zephalon

#endif  // ZEPHALON_LOG_LOG_LINE_H_
