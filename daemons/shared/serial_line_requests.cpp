/*
 * Hands each request straight to ioctl and returns its result, through one shared object built on
 * first use.
 */
#include "serial_line_requests.h"

#include <sys/ioctl.h>

namespace LIB_TTYSOCKET {

int SerialLineRequests::GetRS485(int fd, serial_rs485& settings) { return ioctl(fd, TIOCGRS485, &settings); }

int SerialLineRequests::SetRS485(int fd, const serial_rs485& settings) {
    // The kernel writes the settings it applied back through this pointer, so the caller's const
    // record needs a copy.
    serial_rs485 copy = settings;
    return ioctl(fd, TIOCSRS485, &copy);
}

int SerialLineRequests::GetModemLines(int fd, int& bits) { return ioctl(fd, TIOCMGET, &bits); }

int SerialLineRequests::SetModemLines(int fd, int bits) { return ioctl(fd, TIOCMSET, &bits); }

SerialLineRequests& kernel_line_requests() {
    static SerialLineRequests requests;
    return requests;
}

}  // namespace LIB_TTYSOCKET
