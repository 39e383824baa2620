#ifndef ZEPHALON_FILELIST_TABLE_SORT_H_
#define ZEPHALON_FILELIST_TABLE_SORT_H_

#include "log/download_table.h"

namespace zephalon {

class Console;

/// Sorts the rows by fullPath with the diminishing-gap insertion sort,
/// printing one progress dot at a fixed place before every comparison,
/// then "done !".
void sortDownloadTable(Console& console, DownloadTable& table);

}  // namespace zephalon

#endif  // ZEPHALON_FILELIST_TABLE_SORT_H_
