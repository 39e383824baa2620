#ifndef ZEPHALON_FILELIST_TABLE_SORT_H_
#define ZEPHALON_FILELIST_TABLE_SORT_H_

// The sorting phase. Its progress dots are part of the output, one for
// every comparison the diminishing-gap insertion sort makes, so the sort
// must make exactly those comparisons; only their cost is ours to choose.

#include "run/download_table.h"

namespace zephalon {

class Console;

/// Sorts the rows by fullPath with the diminishing-gap insertion sort,
/// printing one progress dot at a fixed place before every comparison,
/// then "done !". The paths are ranked once first (equal paths, equal
/// ranks), so each of the many comparisons compares two numbers with the
/// outcome the texts would give, and the rows move once at the end.
void sortDownloadTable(Console& console, DownloadTable& table);

}  // namespace zephalon

#endif  // ZEPHALON_FILELIST_TABLE_SORT_H_
