#include "filelist/area_list.h"

namespace zephalon {

AreaList buildAreaList(const DownloadTable& table) {
  // The list grows past 255 entries rather than leave an area uncounted.
  AreaList areas;
  for (int32_t k = 1; k <= table.size(); ++k) {
    const std::string_view dir = table.areaDir(k);
    if (k == 1 || dir != table.areaDir(k - 1)) areas.emplace_back(dir);
  }
  return areas;
}

}  // namespace zephalon
