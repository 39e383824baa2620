// realpath(3) in a comment is no call.
#include <vector>

#include "base/text.h"
#include "log/download_table.h"
