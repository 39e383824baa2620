// What the phases share, reaching up to one of them.
#include "log/log_analysis.h"
