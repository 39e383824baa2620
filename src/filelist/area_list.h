#ifndef ZEPHALON_FILELIST_AREA_LIST_H_
#define ZEPHALON_FILELIST_AREA_LIST_H_

// The file areas of a run, in the order the sorted table meets them: one
// entry per run of rows in the same directory. A directory can come twice
// when a subdirectory's files sort between its own; the rewrite then skips
// the list it has already done.

#include <string>
#include <vector>

#include "run/download_table.h"

namespace zephalon {

/// The area directories of the sorted table: one entry per run of rows
/// with equal areaDir, in table order.
using AreaList = std::vector<std::string>;

AreaList buildAreaList(const DownloadTable& table);

}  // namespace zephalon

#endif  // ZEPHALON_FILELIST_AREA_LIST_H_
