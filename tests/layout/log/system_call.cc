#include <cstdlib>

void resolve(const char* name) { free(realpath(name, nullptr)); }
void say() { ::write(1, "x", 1); }
void lockAside(char* pattern) { mkdtemp(pattern); }
