// A phase that reaches over to the other phase, its sibling.
#include "filelist/file_list_update.h"
