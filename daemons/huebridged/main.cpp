// huebridged: Philips Hue lights behind one bridge, started by the core as a
// script runner. Everything is in the library.
#include "huebridged_process.h"

int main(int argc, char** argv) { return huebridged_main(argc, argv); }
