// The rotation runs the programs as processes: it may use the file
// services, never the programs' own phases.
#include "dos/dos_names.h"
#include "control/driver.h"
