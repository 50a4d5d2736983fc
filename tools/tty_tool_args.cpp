#include "tty_tool_args.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "tty_tool_console.h"
#include "whole_number.h"

namespace ttytool {

namespace {

struct Number {
    int value = 0;
    int errno_value = 0;  // what strtol would have left in errno: only ERANGE
};

// The tools read their numbers as strtol does (leading digits, anything
// after them ignored); an installer's "9600abc" is 9600.
Number leading_number(const char* text) {
    const NumberRead read = whole_number(text, NumberRule::Leading32);
    Number n;
    n.errno_value = read.fault == NumberFault::Range ? ERANGE : 0;
    if (read.ok()) n.value = static_cast<int>(read.value);
    return n;
}

}  // namespace

std::optional<LineArguments> check_line_arguments(char* const args[6], bool binary_allowed) {
    LineArguments line;
    line.port = args[0];
    struct stat status {};
    if (stat(args[0], &status) != 0) {
        error("main->stat failed for serial port <%s> with error %s", args[0], strerror(errno));
        return std::nullopt;
    }
    line.mode = read_mode(args[1], binary_allowed);

    const Number baud = leading_number(args[2]);
    if (baud.value < 50 || baud.value > 230400) {
        error("main->strtol failed with error %s for baud rate parameter <%s>", strerror(baud.errno_value), args[2]);
        return std::nullopt;
    }

    const Number databits = leading_number(args[3]);
    if (databits.value != 7 && databits.value != 8) {
        error("main->strtol failed with error %s for data bits parameter <%s>", strerror(databits.errno_value),
              args[3]);
        return std::nullopt;
    }

    const Number stopbits = leading_number(args[5]);
    if (stopbits.value != 1 && stopbits.value != 2) {
        error("main->strtol failed with error %s for stop bits parameter <%s>", strerror(stopbits.errno_value),
              args[5]);
        return std::nullopt;
    }

    const char* parity = args[4];
    if (strlen(parity) != 1 || strchr("NnOoEe", parity[0]) == nullptr) {
        error("main error on parity parameter <%s>, out of range [N,O,E]", parity);
        return std::nullopt;
    }
    line.line = read_serial_line(
        {.baud = baud.value, .databits = databits.value, .stopbits = stopbits.value, .parity = parity[0]});
    return line;
}

}  // namespace ttytool
