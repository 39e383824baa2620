/*
 * Hands the command line to rotationMain and returns its status.
 */
#include "rotate/rotation.h"

int main(int argc, char** argv) { return zephalon::rotationMain(argc, argv); }
