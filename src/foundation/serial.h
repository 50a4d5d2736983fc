// Serial device nodes of the gateways that talk RS-232/RS-485: open, apply a
// complete line setting from a communication section's properties, close,
// and report the modem control lines for diagnostics.
#pragma once

#include <termios.h>

#include <optional>

// Where the serial functions write their error lines: the suite's log
// (`error`) unless a program gives its own writer. The serial tools print
// on their console, where the installer who runs them reads.
using SerialErrorWriter = void (*)(const char* format, ...);

// Opens the device node with `RWflag` plus O_NOCTTY; the descriptor, or -1
// with errno telling why. Without a writer no line is written (callers log
// with their own text); with one, the failure is also written through it.
int open_serial_port(const char* serialportname, int RWflag, SerialErrorWriter writer = nullptr);
// Closes the descriptor; always 0.
int close_serial_port(int serialportfd);
// Applies baud rate, data bits (7/8), stop bits (1/2), parity letter (E/O/N,
// either case) and the four flags ("on" only when exactly 1), discarding
// unread input. 0, or -1 after one error line (through `writer`, else the
// log) with the device's settings left as they were.
int serial_port_setup(int serialportfd, int baud, int databits, int stopbits, char parity, int hw_control,
                      int sw_control, int raw_input, int raw_output, SerialErrorWriter writer = nullptr);
// Bit set of the modem control lines (TIOCMGET), each line also logged; -1
// when the descriptor is no terminal; 0 when only the lines cannot be read.
int serial_port_modemstatus(int serialportfd);

// A whole line setting in the system's terms, whoever opens the line: the
// gateways through serial_port_setup, the daemons beside hvrad with their
// own sockets. Each opener checks its own values and writes its own lines;
// what the terminal is then set to is built in one place.
enum class SerialParity { None, Odd, Even };
// How a read waits: VMIN characters, VTIME tenths of a second.
struct SerialReadTiming {
    cc_t minimum;
    cc_t tenths;
};
struct SerialLineRecord {
    speed_t speed;
    int databits = 8;  // 7, else 8
    int stopbits = 1;  // 2, else 1
    SerialParity parity = SerialParity::None;
    bool hardware_flow = false;  // RTS/CTS
    bool software_flow = false;  // XON/XOFF, restart on any character
    bool raw_input = true;       // no canonical mode, echo or signals
    bool raw_output = true;      // no output processing
    // Absent: the device's own VMIN and VTIME stay.
    std::optional<SerialReadTiming> read_timing;
    // Absent: HUPCL stays as the device has it, so that an installer's
    // `stty -hupcl` holds and a device that resets when DTR drops is not
    // reset at each close.
    std::optional<bool> hang_up_on_close;
};
// `current` set to `line`. Pure: the device is not touched. A speed the
// system does not know leaves the speeds as `current` has them (the caller
// that must tell reads them back).
termios serial_line_termios(const termios& current, const SerialLineRecord& line);

// The terminal settings serial_port_setup would apply to a device whose
// settings are `current`, or the error line that refuses the arguments.
// Pure: the device is not touched.
struct SerialLineSettings {
    termios settings{};
    const char* refusal = nullptr;
};
SerialLineSettings serial_line_settings(const termios& current, int baud, int databits, int stopbits, char parity,
                                        int hw_control, int sw_control, int raw_input, int raw_output);
