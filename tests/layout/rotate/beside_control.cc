// The rotation runs the programs as processes: it may use the file
// services, never the programs' own phases.
#include "files/dos_names.h"
#include "control/driver.h"
