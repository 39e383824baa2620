#include "filelist/area_list.h"
#include "filelist/file_list_update.h"
#include "filelist/table_sort.h"

namespace zephalon {

void sortDownloadTable(Console&, DownloadTable&) {}
AreaList buildAreaList(const DownloadTable&) { return AreaList(); }
void updateFileLists(RunServices&, DownloadTable&, const AreaList&) {}

}  // namespace zephalon
