#include "MicroDynalite.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "serial.h"

namespace {
// The daemon's standard output is the core's pipe: the serial helpers'
// lines go to the daemon's syslog instead of the suite's console writer.
void to_syslog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsyslog(LOG_ERR, format, args);
    va_end(args);
}
}  // namespace

void ClassMicroDynalite::Open() {
    // Opened without waiting for a carrier that a three-wire line never
    // raises, then made blocking for the write.
    ttyFD.reset(open_serial_port(PortName.c_str(), O_RDWR | O_NONBLOCK));
    oPened = static_cast<bool>(ttyFD);
    if (oPened) fcntl(ttyFD.get(), F_SETFL, 0);
}

int ClassMicroDynalite::Configure() {
    if (!oPened) return -1;
    // 8N1 raw at the speed the settings gave (their constant); a read
    // returns after half a second without data. The line hangs up on close
    // as the device did before: an installer's `stty -hupcl` holds, and the
    // thermostat is not reset by the close that follows each message.
    const SerialLineRecord line{.speed = PortSpeed,
                                .read_timing = SerialReadTiming{0, 5},
                                .hang_up_on_close = std::nullopt};
    if (serial_port_setup(ttyFD.get(), line, to_syslog) != 0) return -1;
    return tcgetattr(ttyFD.get(), &tty) == 0 ? 0 : -1;
}

int ClassMicroDynalite::Write(const dynalite::Message& message) {
    if (!oPened) return -1;
    size_t done = 0;
    while (done < message.size()) {
        const ssize_t n = ::write(ttyFD.get(), message.data() + done, message.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0 ? static_cast<int>(done) : -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}

void ClassMicroDynalite::Close() {
    ttyFD.reset();
    oPened = false;
}
