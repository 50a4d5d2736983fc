// alarmbusd's process body: the command line, the runner row's settings,
// the ModBus slave's fixed layout, the panel link, the object tree, the
// port line for the core, then one gtw_tech pass per turn: the core's calls
// become panel commands, panel events and ModBus writes reach the tree, the
// core and the object table, and the ordered shutdown follows the loop.
//
// Every start-up failure prints its answer line for the core and exits with
// the status the core expects (1, or 0 for a missing or bad runner id);
// from the port line on, the process ends only through the loop's end and
// the shutdown, with status 0. SIGSEGV ends it with 1 through the process
// kit.
#pragma once

int alarmbusd_main(int argc, char** argv);
