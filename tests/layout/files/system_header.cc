#include <cstring>
#include <fcntl.h>
