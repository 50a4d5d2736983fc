// lightlinkd: Vivaldi FreeNET audio zones on an RS485 line, started by the
// core as a script runner. Everything is in the library.
#include "lightlinkd_process.h"

int main(int argc, char** argv) { return lightlinkd_main(argc, argv); }
