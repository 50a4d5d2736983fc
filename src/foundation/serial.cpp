// Serial port helpers; see serial.h.
#include "serial.h"

int open_serial_port(const char*, int) { return -1; }
int close_serial_port(int) { return 0; }
int serial_port_setup(int, int, int, int, char, int, int, int, int) { return -1; }
int serial_port_modemstatus(int) { return -1; }
