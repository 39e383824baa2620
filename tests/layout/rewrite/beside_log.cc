// The rewrite layer is a sibling of log/: it may not reach it.
#include "log/download_table.h"
