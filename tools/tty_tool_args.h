// The positional command line both serial tools share: port, mode and line
// settings, checked in one order with one message each.
#pragma once

#include <optional>
#include <string>

#include "serial.h"
#include "tty_frame_codec.h"

namespace ttytool {

struct LineArguments {
    std::string port;
    TtyMode mode = TtyMode::Hex;
    // Raw both ways, no flow control. A rate in the range that is no rate of
    // the system is refused when the line is set up, after the port opened.
    SerialLineRead line;
};

// `args` are PORT MODE BAUDRATE DATABITS PARITY STOPBITS. Checks the port's
// existence, the baud rate (50..230400), the data bits (7, 8), the stop bits
// (1, 2) and the parity letter (N, O, E in either case), in that order; the
// first failure writes its message through the error writer and gives none.
// A number is read from its leading digits ("9600abc" is 9600).
std::optional<LineArguments> check_line_arguments(char* const args[6], bool binary_allowed);

}  // namespace ttytool
