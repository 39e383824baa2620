// The rewrite of a list, reaching over to the log's phase.
#include "log/log_analysis.h"
