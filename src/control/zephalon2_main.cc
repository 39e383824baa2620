#include "control/driver.h"

int main(int argc, char** argv) { return zephalon::realMain(zephalon::kZephalon2Flavour, argc, argv); }
