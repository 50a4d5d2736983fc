// huebridged: Philips Hue lights behind one bridge, started by the core as a
// script runner. Everything is in the library.
#include "huebridged_process.h"
#include "logging.h"

int main(int argc, char** argv) {
    use_colours_on_terminal_only();
    return huebridged_main(argc, argv);
}
