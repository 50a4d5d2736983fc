// Serial port helpers. A line is read into its record once (read_serial_line,
// or a record the program fixes) and applied in one tcsetattr, so a refused
// value can never leave a device half configured. The terminal record itself
// is built by serial_line_termios alone, for these helpers and for the
// daemons' serial sockets alike; the speeds come from the one table here.
#include "serial.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "logging.h"

namespace {

struct BaudRate {
    int bits_per_second;
    speed_t speed;
};

constexpr std::array<BaudRate, 19> kBaudRates{{
    {0, B0},         {50, B50},       {75, B75},         {110, B110},       {134, B134},
    {150, B150},     {200, B200},     {300, B300},       {600, B600},       {1200, B1200},
    {1800, B1800},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
}};

template <typename Flags>
void set_if(Flags& flags, Flags bits, bool on) {
    if (on)
        flags |= bits;
    else
        flags &= ~bits;
}

const char* const kNoTerminal =
    "utility->serial_port_setup error: tcgetattr failed while getting current options on serial device '%d' with "
    "error '%s'";

}  // namespace

std::optional<speed_t> serial_speed(long bits_per_second) {
    for (const BaudRate& r : kBaudRates)
        if (r.bits_per_second == bits_per_second) return r.speed;
    return std::nullopt;
}

termios serial_line_termios(const termios& current, const SerialLineRecord& line) {
    termios t = current;
    cfsetispeed(&t, line.speed);
    cfsetospeed(&t, line.speed);

    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    t.c_cflag |= line.databits == 7 ? CS7 : CS8;
    const bool parity = line.parity != SerialParity::None;
    set_if<tcflag_t>(t.c_cflag, PARENB, parity);
    set_if<tcflag_t>(t.c_iflag, INPCK, parity);
    // Without parity PARODD keeps the device's value: it has no effect then.
    if (parity) set_if<tcflag_t>(t.c_cflag, PARODD, line.parity == SerialParity::Odd);
    set_if<tcflag_t>(t.c_cflag, CSTOPB, line.stopbits == 2);

    set_if<tcflag_t>(t.c_cflag, CRTSCTS, line.hardware_flow);
    set_if<tcflag_t>(t.c_iflag, IXON | IXOFF | IXANY, line.software_flow);
    // A raw line clears every local and output mode, not only the ones that
    // act by themselves: what is left (IEXTEN, ECHOK, ONLCR ...) acts only
    // beside canonical mode, echo or output processing, and a reader of the
    // settings then sees a plainly raw line.
    if (line.raw_input)
        t.c_lflag = 0;
    else
        t.c_lflag |= ICANON | ECHO | ECHOE | ISIG;
    if (line.raw_output)
        t.c_oflag = 0;
    else
        t.c_oflag |= OPOST;

    // A CR or LF from a device is data, not a line end to translate or drop;
    // a break is ignored rather than turned into a signal or a NUL byte.
    t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    t.c_iflag |= IGNBRK;
    t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | IUCLC);
    t.c_cflag |= CREAD | CLOCAL;
    if (line.hang_up_on_close) set_if<tcflag_t>(t.c_cflag, HUPCL, *line.hang_up_on_close);
    if (line.read_timing) {
        t.c_cc[VMIN] = line.read_timing->minimum;
        t.c_cc[VTIME] = line.read_timing->tenths;
    }
    return t;
}

SerialLineRead read_serial_line(const SerialInfo& given) {
    SerialLineRead out;
    const std::optional<speed_t> speed = serial_speed(given.baud);
    if (!speed) {
        out.refusal = "utility->serial_port_setup error unsupported baud rate";
        return out;
    }
    if (given.databits != 7 && given.databits != 8) {
        out.refusal = "utility->serial_port_setup error unsupported data size";
        return out;
    }
    SerialParity letter;
    switch (given.parity) {
        case 'E':
        case 'e':
            letter = SerialParity::Even;
            break;
        case 'O':
        case 'o':
            letter = SerialParity::Odd;
            break;
        case 'N':
        case 'n':
            letter = SerialParity::None;
            break;
        default:
            out.refusal = "utility->serial_port_setup error unsupported parity";
            return out;
    }
    if (given.stopbits != 1 && given.stopbits != 2) {
        out.refusal = "utility->serial_port_setup error unsupported stop bits";
        return out;
    }
    // The control characters (VMIN and VTIME too) keep the device's values.
    out.line = {.speed = *speed,
                .databits = given.databits,
                .stopbits = given.stopbits,
                .parity = letter,
                .hardware_flow = given.hwcontrol == 1,
                .software_flow = given.swcontrol == 1};
    return out;
}

int open_serial_port(const char* serialportname, int RWflag, SerialErrorWriter writer) {
    errno = 0;
    const int fd = open(serialportname, RWflag | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && writer != nullptr) {
        const int open_errno = errno;
        writer("utility->serial_port_setup error while opening device '%s' with error %s", serialportname,
               strerror(open_errno));
        errno = open_errno;  // the caller's line names the same cause
    }
    return fd;
}

int close_serial_port(int serialportfd) {
    close(serialportfd);
    return 0;
}

int serial_port_setup(int serialportfd, const SerialLineRead& line, SerialErrorWriter writer) {
    if (writer == nullptr) writer = error;
    termios current{};
    if (tcgetattr(serialportfd, &current) != 0) {
        writer(kNoTerminal, serialportfd, strerror(errno));
        return -1;
    }
    if (line.refusal != nullptr) {
        writer("%s", line.refusal);
        return -1;
    }
    const termios wanted = serial_line_termios(current, line.line);
    if (cfgetispeed(&wanted) != line.line.speed || cfgetospeed(&wanted) != line.line.speed) {
        writer("%s", "utility->serial_port_setup error while setting baud rate");
        return -1;
    }
    tcflush(serialportfd, TCIFLUSH);
    if (tcsetattr(serialportfd, TCSANOW, &wanted) != 0) {
        writer(
            "utility->serial_port_setup error: tcsetattr failed while getting current options on serial device "
            "'%d' with error '%s'",
            serialportfd, strerror(errno));
        return -1;
    }
    return 0;
}

int serial_port_modemstatus(int serialportfd) {
    termios current{};
    if (tcgetattr(serialportfd, &current) != 0) {
        error(kNoTerminal, serialportfd, strerror(errno));
        return -1;
    }
    int lines = 0;
    // A pseudo-terminal or a UART without modem lines refuses the read: all low.
    if (ioctl(serialportfd, TIOCMGET, &lines) != 0) lines = 0;
    constexpr std::array<std::pair<const char*, int>, 6> kLines{{
        {"CTS %d", TIOCM_CTS},
        {"RNG %d", TIOCM_RNG},
        {"DSR %d", TIOCM_DSR},
        {"CAR %d", TIOCM_CAR},
        {"DTR %d", TIOCM_DTR},
        {"RTS %d", TIOCM_RTS},
    }};
    for (const auto& [format, bit] : kLines) info(format, lines & bit);
    return lines;
}
