// ttyreader: opens a serial port read-only, sets the line up and prints each
// byte that arrives in the chosen form, until SIGTERM ends it with status 0.
// Every failure before the loop ends it with status 1; failures inside the
// loop are printed and the loop goes on.
#include "ttyreader_process.h"

#include <fcntl.h>
#include <sys/select.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "self_pipe.h"
#include "serial.h"
#include "tty_frame_codec.h"
#include "tty_tool_args.h"
#include "tty_tool_console.h"
#include "unique_fd.h"

namespace ttytool {

namespace {

constexpr const char* kReaderUsage =
    "Usage: ttyreader SERIALPORT [/dev/ttyX] MODE [default HEX, other ASCII, BINARY] BAUDRATE [from 50 to 230k] "
    "DATABITS [7,8] PARITY [N=None, O=Odd, E=Even] STOPBITS [1,2]";

constexpr int kWaitSeconds = 30;
constexpr size_t kReadSize = 1024;

}  // namespace

int ttyreader_main(int argc, char** argv) {
    set_program_name("ttyreader");
    if (argc != 7) {
        error("%s", kReaderUsage);
        return 1;
    }
    const auto line = check_line_arguments(argv + 1, true);
    if (!line) return 1;

    // SIGTERM only marks itself on the self-pipe; the loop closes the port
    // and ends, so no work runs inside the handler.
    if (!SelfPipe::open()) {
        error("main->sigemptyset error <%s> for term_action", strerror(errno));
        return 1;
    }
    if (!SelfPipe::catch_signal(SIGTERM, 0)) {
        error("main->sigaction error: cannot initialize SIGTERM handler");
        return 1;
    }

    UniqueFd port(open_serial_port(line->port.c_str(), O_RDONLY, error));
    if (!port) {
        error("main->open_serial_port failed for serial port <%s> with error %s", line->port.c_str(),
              strerror(errno));
        return 1;
    }
    if (serial_port_setup(port.get(), line->line, error) != 0) {
        error("main->serial_port_setup failed");
        return 1;
    }

    uint8_t buffer[kReadSize];
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(port.get(), &readable);
        FD_SET(SelfPipe::read_fd(), &readable);
        timeval wait{kWaitSeconds, 0};
        const int ready = select(std::max(port.get(), SelfPipe::read_fd()) + 1, &readable, nullptr, nullptr, &wait);
        if (ready < 0) {
            if (errno != EINTR) error("main->select failed with error '%s'", strerror(errno));
            continue;
        }
        if (ready == 0) continue;
        if (FD_ISSET(SelfPipe::read_fd(), &readable)) {
            for (const int signo : SelfPipe::drain()) {
                if (signo == SIGTERM) {
                    port.reset();
                    std::fflush(stdout);
                    return 0;
                }
            }
        }
        if (!FD_ISSET(port.get(), &readable)) continue;
        const ssize_t n = read(port.get(), buffer, sizeof buffer);
        if (n < 0) {
            error("main->read failed with error %s, return code is %d", strerror(errno), static_cast<int>(n));
            continue;
        }
        const std::string text = format_received({buffer, static_cast<size_t>(n)}, line->mode);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

}  // namespace ttytool
