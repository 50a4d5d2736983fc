// Serial device nodes of the gateways that talk RS-232/RS-485: open, apply a
// complete line setting from a communication section's properties, close,
// and report the modem control lines for diagnostics.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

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
// Bit set of the modem control lines (TIOCMGET), each line also logged; -1
// when the descriptor is no terminal; 0 when only the lines cannot be read.
int serial_port_modemstatus(int serialportfd);

// The system's line speeds: a rate in bits per second (0 is the hang-up
// rate) to the terminal's constant; none for a rate it does not know. The one
// table of them: each reader of a rate (a section, a command line, a
// daemon's setting) turns it into its constant here, once, where it reads it.
// Faster rates exist on some UARTs but the devices do not use them, so they
// stay unknown.
std::optional<speed_t> serial_speed(long bits_per_second);

// A whole line setting in the system's terms, whoever opens the line: the
// gateways and the serial tools through serial_port_setup, the daemons
// beside hvrad with their own sockets. Each opener checks its own values and
// writes its own lines; what the terminal is then set to is built in one
// place.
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
    std::optional<SerialReadTiming> read_timing = std::nullopt;
    // The gateways' and the tools' lines hang up on close. Absent: HUPCL
    // stays as the device has it, so that an installer's `stty -hupcl`
    // holds and a device that resets when DTR drops is not reset at each
    // close (the daemons' lines).
    std::optional<bool> hang_up_on_close = true;
};
// `current` set to `line`. Pure: the device is not touched. A speed the
// system does not know leaves the speeds as `current` has them (the caller
// that must tell reads them back).
termios serial_line_termios(const termios& current, const SerialLineRecord& line);

// A line as a section's properties or a command line give it, the device
// beside it: the rate in bits per second, data bits (7/8), stop bits (1/2),
// the parity letter (E/O/N, either case) and the two flow controls ("on"
// only when exactly 1).
struct SerialInfo {
    std::string device{};
    int baud = 0;
    int databits = 8;
    int stopbits = 1;
    char parity = 'N';
    int hwcontrol = 0;
    int swcontrol = 0;
};
// Its line, raw both ways. Read once: the record, or the error line that refuses the
// first value the system does not take (the rate first). The refusal is
// written when the line is set up, after the device has shown it is a
// terminal, so that a device that is none is told as such whatever the
// values. Pure.
struct SerialLineRead {
    SerialLineRead() = default;
    // A line the program fixes itself: nothing to refuse.
    SerialLineRead(const SerialLineRecord& fixed) : line(fixed) {}  // NOLINT: implicit on purpose
    SerialLineRecord line{.speed = B0};
    const char* refusal = nullptr;
};
SerialLineRead read_serial_line(const SerialInfo& given);

// Applies `line` (its refusal, when it has one, is the error line),
// discarding unread input. 0, or -1 after one error line (through `writer`,
// else the log) with the device's settings left as they were.
int serial_port_setup(int serialportfd, const SerialLineRead& line, SerialErrorWriter writer = nullptr);
