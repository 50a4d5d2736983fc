// lightlinkd: Vivaldi FreeNET audio zones on an RS485 line, started by the
// core as a script runner. Everything is in the library.
#include "lightlinkd_process.h"
#include "logging.h"

int main(int argc, char** argv) {
    use_colours_on_terminal_only();
    return lightlinkd_main(argc, argv);
}
