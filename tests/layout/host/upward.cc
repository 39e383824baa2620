#include <unistd.h>

#include "console/console.h"
