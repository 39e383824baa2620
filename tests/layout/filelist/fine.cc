// realpath(3) in a comment is no call.
#include <vector>

#include "base/text.h"
#include "run/download_table.h"

// Members named like calls are no calls: host.renameEntry(a, b), host.removeDirectory(d).
inline int entryCount(const std::vector<int>& entries) { return static_cast<int>(entries.size()); }
