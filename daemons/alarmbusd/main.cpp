// alarmbusd: one El.Mo. alarm panel and its ModBus slave, started by the
// core as a script runner. Everything is in the library.
#include "alarmbusd_process.h"
#include "logging.h"

int main(int argc, char** argv) {
    use_colours_on_terminal_only();
    return alarmbusd_main(argc, argv);
}
