// haipaneld: the HAI Omni panel's gateway daemon, started by the core as a
// script runner. Everything is in the library.
#include "master.h"
#include "logging.h"

int main(int argc, char** argv) {
    use_colours_on_terminal_only();
    return haipaneld_main(argc, argv);
}
