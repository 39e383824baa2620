// A DOS-view file that reaches up to the lock schemes.
#include "sharing/sharing.h"
