// owngwd: the SCS gateway daemon, started by the core as a script runner.
// Everything is in the library.
#include "ClassOpenWebNet_Gateway.h"
#include "logging.h"

int main(int argc, char** argv) {
    use_colours_on_terminal_only();
    return owngwd_main(argc, argv);
}
