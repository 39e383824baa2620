#ifndef ZEPHALON_LOG_LOG_ANALYSIS_H_
#define ZEPHALON_LOG_LOG_ANALYSIS_H_

// The log analysis phase: two passes over the log, one that counts its
// download lines with a live counter and one that stores their paths in a
// table of exactly that many rows. The BBS may go on appending to the log
// meanwhile; the table keeps the rows counted.

#include <string>
#include <string_view>

#include "base/fingerprint.h"
#include "dos/line_ends.h"
#include "run/download_table.h"
#include "run/run_services.h"

namespace zephalon {

/// The whole phase: counts the download lines with a live counter, creates
/// the table with exactly that many rows, and fills it. A log whose lines
/// end in LF alone is refused once it is counted (kLineFeedOnlyText): the
/// DOS line rules would read it as one line and miss its downloads.
/// `counted`, where given, gets the part of the log that was counted.
DownloadTable buildDownloadTable(RunServices& services, std::string_view logName, FileContent* counted = nullptr);

/// What the counting pass found.
struct LogCount {
  /// The running count. A float because it is printed as BASIC prints a
  /// single (numberText); a log's counts stay far below where a float
  /// stops being exact.
  float downloads = 0;
  LineEndCount lineEnds;  ///< of the whole log, up to its first Ctrl-Z
  std::string dosName;    ///< the log as it was opened
  std::string hostPath;
  FileContent counted;  ///< the log as far as the pass read it
};

/// The counting pass: the running count, shown at a saved cursor place.
LogCount countDownloads(RunServices& services, std::string_view logName);

/// The filling pass: stores each download's path, in log order, in rows
/// 1..n. Reading stops once row n is filled: lines the BBS appended since
/// the count have no row.
void fillDownloadTable(RunServices& services, std::string_view logName, DownloadTable& table);

}  // namespace zephalon

#endif  // ZEPHALON_LOG_LOG_ANALYSIS_H_
