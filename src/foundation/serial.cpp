// Serial port helpers. The line setting is computed apart from the device
// (serial_line_settings) and applied in one tcsetattr, so a refused argument
// can never leave a device half configured.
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

// 0 is the hang-up rate. Faster rates exist on some UARTs but the gateways'
// devices do not use them, so they stay refused.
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

SerialLineSettings serial_line_settings(const termios& current, int baud, int databits, int stopbits, char parity,
                                        int hw_control, int sw_control, int raw_input, int raw_output) {
    SerialLineSettings out;
    termios& t = out.settings;
    t = current;

    const BaudRate* rate = nullptr;
    for (const auto& r : kBaudRates)
        if (r.bits_per_second == baud) rate = &r;
    if (rate == nullptr) {
        out.refusal = "utility->serial_port_setup error unsupported baud rate";
        return out;
    }
    if (cfsetispeed(&t, rate->speed) != 0 || cfsetospeed(&t, rate->speed) != 0) {
        out.refusal = "utility->serial_port_setup error while setting baud rate";
        return out;
    }

    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    if (databits == 7)
        t.c_cflag |= CS7;
    else if (databits == 8)
        t.c_cflag |= CS8;
    else {
        out.refusal = "utility->serial_port_setup error unsupported data size";
        return out;
    }

    switch (parity) {
        case 'E':
        case 'e':
            t.c_cflag |= PARENB;
            t.c_cflag &= ~static_cast<tcflag_t>(PARODD);
            t.c_iflag |= INPCK;
            break;
        case 'O':
        case 'o':
            t.c_cflag |= PARENB | PARODD;
            t.c_iflag |= INPCK;
            break;
        case 'N':
        case 'n':
            t.c_cflag &= ~static_cast<tcflag_t>(PARENB);
            t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
            break;
        default:
            out.refusal = "utility->serial_port_setup error unsupported parity";
            return out;
    }

    if (stopbits != 1 && stopbits != 2) {
        out.refusal = "utility->serial_port_setup error unsupported stop bits";
        return out;
    }
    set_if<tcflag_t>(t.c_cflag, CSTOPB, stopbits == 2);

    set_if<tcflag_t>(t.c_cflag, CRTSCTS, hw_control == 1);
    set_if<tcflag_t>(t.c_iflag, IXON | IXOFF | IXANY, sw_control == 1);
    set_if<tcflag_t>(t.c_oflag, OPOST, raw_output != 1);
    set_if<tcflag_t>(t.c_lflag, ICANON | ECHO | ECHOE | ISIG, raw_input != 1);

    // A CR or LF from a device is data, not a line end to translate; a break
    // is ignored rather than turned into a signal or a NUL byte.
    t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    t.c_iflag |= IGNBRK;
    t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | IUCLC);
    t.c_cflag |= CREAD | CLOCAL | HUPCL;
    // c_cc (VMIN, VTIME included) keeps the device's values.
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

int serial_port_setup(int serialportfd, int baud, int databits, int stopbits, char parity, int hw_control,
                      int sw_control, int raw_input, int raw_output, SerialErrorWriter writer) {
    if (writer == nullptr) writer = error;
    termios current{};
    if (tcgetattr(serialportfd, &current) != 0) {
        writer(kNoTerminal, serialportfd, strerror(errno));
        return -1;
    }
    const SerialLineSettings wanted =
        serial_line_settings(current, baud, databits, stopbits, parity, hw_control, sw_control, raw_input, raw_output);
    if (wanted.refusal != nullptr) {
        writer("%s", wanted.refusal);
        return -1;
    }
    tcflush(serialportfd, TCIFLUSH);
    if (tcsetattr(serialportfd, TCSANOW, &wanted.settings) != 0) {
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
