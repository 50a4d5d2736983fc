// The kernel requests of a serial line that a pseudo-terminal does not know
// (it answers ENOTTY): the RS485 record and the modem-control lines. The
// serial socket makes them through this seam, so that a test can stand in
// for the driver of a real RS485 port and record what was asked.
#pragma once

#include <linux/serial.h>

namespace LIB_TTYSOCKET {

class SerialLineRequests {
public:
    virtual ~SerialLineRequests() = default;
    // Each as its ioctl: 0, or -1 with errno.
    virtual int GetRS485(int fd, serial_rs485& settings);
    virtual int SetRS485(int fd, const serial_rs485& settings);
    virtual int GetModemLines(int fd, int& bits);
    virtual int SetModemLines(int fd, int bits);
};

// The requests as the kernel answers them.
SerialLineRequests& kernel_line_requests();

}  // namespace LIB_TTYSOCKET
