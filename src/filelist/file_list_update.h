#ifndef ZEPHALON_FILELIST_FILE_LIST_UPDATE_H_
#define ZEPHALON_FILELIST_FILE_LIST_UPDATE_H_

#include <string>
#include <string_view>

#include "filelist/area_list.h"
#include "log/download_table.h"
#include "services/run_services.h"

namespace zephalon {

/// For every area in list order: keeps FILES.BBS as files.bak and rewrites
/// it with raised counters, or reports a missing list.
void updateFileLists(RunServices& services, DownloadTable& table, const AreaList& areas);

/// Copies dir + "files.bbs" to dir + "files.bak", line by line.
void backUpFileList(RunServices& services, const std::string& dir);

/// Rewrites dir + "files.bbs" from dir + "files.bak".
void rewriteFileList(RunServices& services, const std::string& dir, DownloadTable& table);

/// Rebuilds a line that row k's file name matched, pads that name, and
/// prints the row's report line.
std::string rewriteEntry(Console& console, std::string_view line, DownloadTable& table, int32_t row);

}  // namespace zephalon

#endif  // ZEPHALON_FILELIST_FILE_LIST_UPDATE_H_
