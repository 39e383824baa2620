#ifndef ZEPHALON_FILELIST_FILE_LIST_UPDATE_H_
#define ZEPHALON_FILELIST_FILE_LIST_UPDATE_H_

// The file list phase: for each area, what each line of its FILES.BBS
// becomes, the counters of its downloaded entries raised and a report line
// printed for each download. How a list reaches the disk (its backup, the
// journal's records, the writes, the put-back of a run that ends early) is
// ListRewrites' (rewrite/list_rewrites.h).

#include <string>
#include <string_view>
#include <vector>

#include "filelist/area_list.h"
#include "filelist/file_name_index.h"
#include "run/download_table.h"
#include "run/run_services.h"

namespace zephalon {

/// Where the file list phase puts its lists: rewritten, or, for a dry run
/// (ZEPHALON_DRY_RUN), nowhere: each list is read and its report lines
/// printed as a rewrite would, with no backup made and nothing written.
enum class ListWriting { Rewrite, Nowhere };

/// For every area in list order: rewrites its FILES.BBS with raised
/// counters, or reports a missing list. Returns the lines to tell once the
/// run has finished (uncounted_downloads.h).
std::vector<std::string> updateFileLists(RunServices& services, DownloadTable& table, const AreaList& areas,
                                         ListWriting writing = ListWriting::Rewrite);

/// One line of a list as the rewrite writes it: every row, in table order,
/// whose present name the line (as rebuilt by the rows before) begins with
/// counts it once.
std::string rewriteLine(Console& console, std::string_view line, DownloadTable& table,
                        FileNameIndex& index);

/// Rebuilds a line that the file name of `row` matched, pads that name, and
/// prints the row's report line.
std::string rewriteEntry(Console& console, std::string_view line, DownloadTable& table, int32_t row);

/// The console line for a counted download: fullPath, dots to column 40,
/// the count text.
std::string reportLine(std::string_view fullPath, std::string_view countText);

}  // namespace zephalon

#endif  // ZEPHALON_FILELIST_FILE_LIST_UPDATE_H_
