// haipaneld: the HAI Omni panel's gateway daemon, started by the core as a
// script runner. Everything is in the library.
#include "master.h"

int main(int argc, char** argv) { return haipaneld_main(argc, argv); }
