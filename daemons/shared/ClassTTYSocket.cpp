// The serial socket (see the header).
#include "ClassTTYSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "logging.h"
#include "serial.h"
#include "timed_poll.h"

namespace LIB_TTYSOCKET {

namespace {

// The rates SetSpeed takes; their constants are serial.h's.
constexpr unsigned long kRates[] = {150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

const char* const kNotClosed = "I Do no want change TTY Configuration While Socket isn't closed.";
const char* const kNotOpened = "Communication isn't opened";

}  // namespace

termios LineRecord(const termios& current, speed_t speed, int parity, int dataBits, int stopBits) {
    SerialParity kind = SerialParity::None;
    if (parity == 1) kind = SerialParity::Odd;
    if (parity == 2) kind = SerialParity::Even;
    // Software flow control is off in both modes (see the header); HUPCL
    // stays as the device has it.
    return serial_line_termios(current, {.speed = speed,
                                         .databits = dataBits,
                                         .stopbits = stopBits,
                                         .parity = kind,
                                         .read_timing = SerialReadTiming{0, 10},
                                         .hang_up_on_close = std::nullopt});
}

ClassTTYSocket::ClassTTYSocket(devlink::StopFlag stop) : Stop(stop), Requests(&kernel_line_requests()) {}

ClassTTYSocket::~ClassTTYSocket() { Close(); }

bool ClassTTYSocket::fail(int code, const std::string& text) {
    SetError(code);
    ErrorString(text);
    return false;
}

std::string ClassTTYSocket::errno_text(const char* operation, const char* call) const {
    const int e = errno;
    return std::string("ERROR (-1): in ClassTTYSocket::") + operation + "(): errno: " + std::to_string(e) + "from " +
           call + ": " + strerror(e);
}

bool ClassTTYSocket::SetPort(const char* path) {
    debug("Call To ClassTTYSocket::SetPort(%s)", path ? path : "(null)");
    if (devlink::raised(Stop)) return false;
    if (Status.get() != kClosed) return fail(-1, kNotClosed);
    Port.reset();
    if (path != nullptr) Port = path;
    return true;
}

bool ClassTTYSocket::SetSpeed(unsigned long bitsPerSecond) {
    debug("Call To ClassTTYSocket::SetSpeed(%lu)", bitsPerSecond);
    if (devlink::raised(Stop)) return false;
    if (Status.get() != kClosed) return fail(-1, kNotClosed);
    for (const unsigned long rate : kRates)
        if (rate == bitsPerSecond) {
            Speed = *serial_speed(static_cast<long>(rate));
            return true;
        }
    SetError(-1);
    return false;
}

bool ClassTTYSocket::SetRS485Mode(bool rs485, int rtsMode, int delayBefore, int delayAfter) {
    debug("Call To ClassTTYSocket::SetRS485Mode()");
    if (devlink::raised(Stop)) return false;
    if (Status.get() != kClosed) return fail(-1, "Communication must be closed!");
    RS485 = rs485;
    if (!rs485) return true;
    if (rtsMode >= 1 && rtsMode <= 4)
        RTSMode = rtsMode;
    else if (rtsMode != -1)
        return fail(-1, "Wrong RTSMode");
    if (delayBefore > 0) {
        RTSDelayBefore = delayBefore;
        RTSDelayAfter = delayAfter;
    }
    return true;
}

bool ClassTTYSocket::Open() {
    debug("Call To ClassTTYSocket::Open()");
    if (devlink::raised(Stop)) return false;
    if (Status.get() != kClosed || !Port) {
        SetError(-1);
        return false;
    }
    Line = termios{};
    UniqueFd fd(open_serial_port(Port->c_str(), O_RDWR));
    if (!fd) return fail(-1, errno_text("Open", "open"));
    // Blocking access: the reads wait through select and the line timing.
    fcntl(fd.get(), F_SETFL, 0);
    Descriptor = std::move(fd);
    Status.set(kOpened);
    return true;
}

bool ClassTTYSocket::SetParity(int parity) {
    debug("Call To ClassTTYSocket::SetParity(%d)", parity);
    if (devlink::raised(Stop)) return false;
    const int status = Status.get();
    if (status == kReady || status == kClosed) {
        SetError(-1);
        return false;
    }
    if (parity < 0 || parity > 2) return fail(-1, "Wrong Parity Option.");
    Parity = parity;
    return true;
}

bool ClassTTYSocket::SetBitStop(int stopBits) {
    debug("Call To ClassTTYSocket::SetBitStop(%d)", stopBits);
    if (devlink::raised(Stop)) return false;
    const int status = Status.get();
    if (status == kReady || status == kClosed) {
        SetError(-1);
        return false;
    }
    if (stopBits != 1 && stopBits != 2) return fail(-1, "Wrong STOP Lenght Option.");
    StopBits = stopBits;
    return true;
}

bool ClassTTYSocket::SetBitLenght(int dataBits) {
    debug("Call To ClassTTYSocket::SetBitLenght(%d)", dataBits);
    if (devlink::raised(Stop)) return false;
    const int status = Status.get();
    if (status == kReady || status == kClosed) {
        SetError(-1);
        return false;
    }
    if (dataBits != 7 && dataBits != 8) return fail(-1, "Wrong DATA Lenght Option.");
    DataBits = dataBits;
    return true;
}

bool ClassTTYSocket::Configure(bool skip) {
    debug("Call To ClassTTYSocket::Configure()");
    if (devlink::raised(Stop)) return false;
    if (skip) {
        Status.set(kReady);
        return true;
    }
    if (Speed == 0) return fail(-1, "Missing TTY Speed");
    const int status = Status.get();
    if (status == kReady || status == kClosed) {
        SetError(-1);
        return false;
    }
    const char* const port = Port ? Port->c_str() : "";
    const int fd = Descriptor.get();

    serial_rs485 rs485{};
    if (Requests->GetRS485(fd, rs485) != 0) {
        if (RS485) {
            info("Using Port %s in RS485 Mode", port);
            return fail(-1, "Can't Read RS485 Configuration");
        }
        info("Using Port %s in Default Mode", port);
    } else if (RS485) {
        info("Using Port %s in RS485 Mode", port);
        rs485.flags |= SER_RS485_ENABLED;
        switch (RTSMode) {
            case 3:
                info("Using RTS OFF while Sending");
                rs485.flags |= SER_RS485_RTS_AFTER_SEND;
                rs485.flags &= ~SER_RS485_RTS_ON_SEND;
                break;
            case 4:
                info("Using RTS Always OFF");
                rs485.flags &= ~(SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND);
                break;
            case 1:
                info("Using RTS Always ON");
                rs485.flags |= SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND;
                break;
            default:
                info("Using RTS ON while Sending");
                rs485.flags |= SER_RS485_RTS_ON_SEND;
                rs485.flags &= ~SER_RS485_RTS_AFTER_SEND;
        }
        rs485.delay_rts_before_send = static_cast<uint32_t>(RTSDelayBefore);
        rs485.delay_rts_after_send = static_cast<uint32_t>(RTSDelayAfter);
        if (Requests->SetRS485(fd, rs485) != 0) {
            Status.set(kLineSetupFailed);
            return fail(-1, "Can't Set up RS485");
        }
    } else {
        rs485.flags &= ~SER_RS485_ENABLED;
        if (Requests->SetRS485(fd, rs485) != 0) {
            Status.set(kLineSetupFailed);
            fail(1, "Can't Clear Set up RS485");
        } else {
            info("Using Port %s in RS232 Mode", port);
        }
    }

    if (tcgetattr(fd, &Line) != 0) return fail(-1, errno_text("Configure", "tcgetattr"));
    Line = LineRecord(Line, Speed, Parity, DataBits, StopBits);
    tcflush(fd, TCIFLUSH);
    if (tcsetattr(fd, TCSANOW, &Line) != 0) {
        const std::string text = errno_text("Configure", "tcsetattr");
        Status.set(kConfigurationFailed);
        return fail(-1, text);
    }
    Status.set(kReady);
    return true;
}

bool ClassTTYSocket::SetCharacterTiming(int minimumCharacters, int tenths) {
    debug("Call To ClassTTYSocket::SetCharacterTiming(%d, %d)", minimumCharacters, tenths);
    if (devlink::raised(Stop)) return false;
    if (Status.get() == kClosed) {
        SetError(-1);
        return false;
    }
    termios line{};
    if (tcgetattr(Descriptor.get(), &line) != 0) return fail(-1, errno_text("Configure", "tcgetattr"));
    line.c_cc[VMIN] = static_cast<cc_t>(minimumCharacters);
    line.c_cc[VTIME] = static_cast<cc_t>(tenths);
    if (tcsetattr(Descriptor.get(), TCSANOW, &line) != 0) {
        const std::string text = errno_text("Configure", "tcsetattr");
        Status.set(kConfigurationFailed);
        return fail(-1, text);
    }
    Line = line;
    return true;
}

int ClassTTYSocket::LowRead(int count, void* buffer, long seconds, long microseconds) {
    return read_within(count, buffer, timespec{static_cast<time_t>(seconds), microseconds * 1000});
}

int ClassTTYSocket::LowRead(int count, void* buffer, long milliseconds) {
    // 0: no wait; the line timing of Configure bounds the read itself.
    if (milliseconds == 0) return read_within(count, buffer, std::nullopt);
    return read_within(count, buffer, timespec{static_cast<time_t>(milliseconds / 1000), (milliseconds % 1000) * 1000000});
}

int ClassTTYSocket::read_within(int count, void* buffer, std::optional<timespec> wait) {
    debug("Call To ClassTTYSocket::LowRead()");
    if (devlink::raised(Stop)) return -1;
    if (Status.get() != kReady) {
        fail(-1, kNotOpened);
        return -1;
    }
    const int fd = Descriptor.get();
    if (wait) {
        pollfd p{fd, POLLIN, 0};
        if (timed_ppoll(&p, 1, &*wait, nullptr) == 0) {
            const int e = errno;
            fail(-303, "ERROR (303): select() Fail. (errno() return:" + std::to_string(e) + ": " + strerror(e));
            return -1;
        }
    }
    SetError(0);
    const ssize_t n = read(fd, buffer, static_cast<size_t>(count > 0 ? count : 0));
    if (n < 0) {
        const int e = errno;
        fail(-1, "Error(" + std::to_string(e) + ")calling Read on socket " + std::to_string(fd) + ": " + strerror(e));
        return -1;
    }
    debug("returns %d", static_cast<int>(n));
    return static_cast<int>(n);
}

int ClassTTYSocket::MicroSecondsRead(int count, void* buffer, long seconds, long microseconds) {
    return LowRead(count, buffer, seconds, microseconds);
}

int ClassTTYSocket::Read(int count, void* buffer, long milliseconds) { return LowRead(count, buffer, milliseconds); }

int ClassTTYSocket::LowWrite(int count, const void* bytes) {
    debug("Call To ClassTTYSocket::LowWrite()");
    if (devlink::raised(Stop)) return -1;
    return static_cast<int>(write(Descriptor.get(), bytes, static_cast<size_t>(count > 0 ? count : 0)));
}

int ClassTTYSocket::Write(int count, const void* bytes) { return LowWrite(count, bytes); }

bool ClassTTYSocket::Flush() {
    debug("Call To ClassTTYSocket::Flush()");
    if (devlink::raised(Stop)) return false;
    if (Status.get() != kReady) return fail(-1, kNotOpened);
    char discarded[1024];
    for (;;) {
        pollfd p{Descriptor.get(), POLLIN, 0};
        const int ready = poll(&p, 1, 0);
        if (ready < 0) return false;
        if (ready == 0) return true;
        if (read(Descriptor.get(), discarded, sizeof discarded) <= 0) return false;
    }
}

bool ClassTTYSocket::change_rts(bool raise, const char* name) {
    debug("Call To ClassTTYSocket::%s()", name);
    if (devlink::raised(Stop)) return false;
    int bits = 0;
    if (Requests->GetModemLines(Descriptor.get(), bits) != 0) {
        error("Error %d in ClassTTYSocket::SetRTS() while calling ioctl(...GET...): %s", errno, strerror(errno));
        Status.set(kLineSetupFailed);
        return false;
    }
    bits = raise ? bits | TIOCM_RTS : bits & ~TIOCM_RTS;
    if (Requests->SetModemLines(Descriptor.get(), bits) != 0) {
        error("Error %d in ClassTTYSocket::SetRTS() while calling ioctl(...SET...): %s", errno, strerror(errno));
        Status.set(kLineSetupFailed);
        return false;
    }
    return true;
}

bool ClassTTYSocket::SetRTS() { return change_rts(true, "SetRTS"); }
bool ClassTTYSocket::ClearRTS() { return change_rts(false, "ClearRTS"); }

int ClassTTYSocket::modem_line(int bit, const char* name) {
    debug("Call To ClassTTYSocket::Get%s()", name);
    if (devlink::raised(Stop)) return 0;
    int bits = 0;
    if (Requests->GetModemLines(Descriptor.get(), bits) != 0) {
        error("Error %d in ClassTTYSocket::Set%s() while calling ioctl(...GET...): %s", errno,
              bit == TIOCM_CTS ? "CTS" : "RTS", strerror(errno));
        return 0;
    }
    return (bits & bit) != 0 ? 1 : 0;
}

int ClassTTYSocket::GetRTS() { return modem_line(TIOCM_RTS, "RTS"); }
int ClassTTYSocket::GetCTS() { return modem_line(TIOCM_CTS, "CTS"); }
int ClassTTYSocket::GetDTR() { return modem_line(TIOCM_DTR, "DTR"); }

bool ClassTTYSocket::Close() {
    debug("Call To ClassTTYSocket::Close()");
    Descriptor.reset();
    ClosedOnce = true;
    Status.set(kClosed);
    return true;
}

int ClassTTYSocket::GetFD() {
    const int fd = Descriptor ? Descriptor.get() : (ClosedOnce ? -1 : 0);
    debug("Call To ClassTTYSocket::GetFD(): returns %d", fd);
    return fd;
}

int ClassTTYSocket::GetCommunicationStatus() {
    const int status = devlink::raised(Stop) ? -1 : Status.get();
    debug("Call To ClassTTYSocket::GetCommunicationStatus(), returns: %d", status);
    return status;
}

void ClassTTYSocket::SetCommunicationStatus(int status) {
    debug("Call To ClassTTYSocket::SetCommunicationStatus(%d)", status);
    Status.set(status);
}

void ClassTTYSocket::SetError(int code) {
    debug("Call To ClassTTYSocket::SetError(%d)", code);
    Error.set(code);
}

void ClassTTYSocket::ErrorString(const std::string& text) {
    debug("Call To ClassTTYSocket::ErrorString(\"%s\")", text.c_str());
    Error.set_text(text);
}

int ClassTTYSocket::GetError() {
    const int code = Error.code();
    debug("Call To ClassTTYSocket::GetError(), returns: \"%d\"", code);
    return code;
}

std::string ClassTTYSocket::GetErrorString() {
    std::string text = Error.text();
    debug("Call To ClassTTYSocket::GetErrorString(), returns: \"%s\"", text.c_str());
    return text;
}

}  // namespace LIB_TTYSOCKET
