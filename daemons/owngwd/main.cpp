// owngwd: the SCS gateway daemon, started by the core as a script runner.
// Everything is in the library.
#include "ClassOpenWebNet_Gateway.h"

int main(int argc, char** argv) { return owngwd_main(argc, argv); }
