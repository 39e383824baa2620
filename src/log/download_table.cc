#include "log/download_table.h"

namespace zephalon {

DownloadTable buildDownloadTable(RunServices&, std::string_view) { return DownloadTable(); }

}  // namespace zephalon
