#include "log/log_analysis.h"

#include <new>
#include <string>

#include "base/run_error.h"
#include "base/text.h"
#include "console/console.h"
#include "dos/diagnostics.h"
#include "files/text_files.h"
#include "log/log_line.h"

namespace zephalon {
namespace {

constexpr int kLogChannel = 1;

}  // namespace

LogCount countDownloads(RunServices& services, std::string_view logName) {
  TextFiles& files = services.files;
  Console& console = services.console;
  // The sysop named the log: it is read with the run's own rights.
  files.openFile(logName, kLogChannel, OpenMode::ReadShared, OpenRights::Own);
  console.printText("Analyzing ");
  console.printText(logName);
  console.printText("....");
  const int counterRow = console.cursorRow();
  const int counterColumn = console.cursorColumn();
  LogCount count;
  while (!files.atEndOfFile(kLogChannel)) {
    if (classifyLogLine(files.readLine(kLogChannel)) == LogLineKind::NotDownload) continue;
    count.downloads += 1;
    console.moveCursor(counterRow, counterColumn);
    console.printNumber(count.downloads);
  }
  count.lineEnds = files.lineEnds(kLogChannel);
  count.counted = files.contentOf(kLogChannel);
  try {
    count.dosName = files.dosNameOf(kLogChannel);
    count.hostPath = files.hostPathOf(kLogChannel);
  } catch (const std::bad_alloc&) {
    raiseRunError(kOutOfStringSpace);
  }
  files.closeChannel(kLogChannel);
  return count;
}

void fillDownloadTable(RunServices& services, std::string_view logName, DownloadTable& table) {
  TextFiles& files = services.files;
  files.openFile(logName, kLogChannel, OpenMode::ReadShared, OpenRights::Own);
  files.leaveLineEndsUncounted(kLogChannel);  // counted by the counting pass
  services.console.printText("Sorting...");
  const int32_t rows = table.size();
  int32_t row = 0;
  std::string normalised;
  // Lines the BBS appended after the counting pass have no row; the pass
  // stops reading once every row is filled.
  while (row < rows && !files.atEndOfFile(kLogChannel)) {
    const std::string_view line = files.readLine(kLogChannel);
    const LogLineKind kind = classifyLogLine(line);
    if (kind == LogLineKind::NotDownload) continue;
    ++row;
    const std::string_view path = trimmedBlanks(pathText(line, kind));
    try {
      normalised.assign(path);
    } catch (const std::bad_alloc&) {
      raiseRunError(kOutOfStringSpace);
    }
    upperCaseInPlace(normalised);
    table.storeFullPath(row, normalised);
  }
  files.closeChannel(kLogChannel);
}

DownloadTable buildDownloadTable(RunServices& services, std::string_view logName, FileContent* counted) {
  const LogCount count = countDownloads(services, logName);
  if (counted != nullptr) *counted = count.counted;
  // The count is whole and far below the float's exact range; a count too
  // large for the table is refused by the table itself.
  const int32_t rows = count.downloads > static_cast<float>(kStringSpaceRows) ? kStringSpaceRows + 1
                                                                               : static_cast<int32_t>(count.downloads);
  if (rows > kMaxDownloadRows) noteTooManyDownloads(logName, static_cast<int64_t>(count.downloads), kMaxDownloadRows);
  DownloadTable table(rows);
  // Refused after the capacity checks and before anything is stored or
  // any list is touched.
  if (count.lineEnds.lineFeedsOnly()) {
    noteLineFeedOnlyLog(count.dosName, count.hostPath, count.lineEnds);
    raiseRunError(kLineFeedOnlyText);
  }
  services.console.printLine("downloads found. ");
  fillDownloadTable(services, logName, table);
  return table;
}

}  // namespace zephalon
