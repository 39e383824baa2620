#include "control/driver.h"

int main(int argc, char** argv) { return zephalon::realMain(zephalon::kZephalonFlavour, argc, argv); }
