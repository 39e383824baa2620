// A console file that reaches over to files/.
#include "files/text_files.h"
