// ttywriter: opens a serial port write-only, sets the line up, sends the
// frame of its command line and ends: status 0 once the whole frame was
// written, 1 after any failure (one message each).
#include "ttywriter_process.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "deadline_io.h"
#include "serial.h"
#include "tty_tool_args.h"
#include "tty_tool_console.h"
#include "unique_fd.h"

namespace ttytool {

namespace {

constexpr const char* kWriterUsage =
    "Usage: ttywriter SERIALPORT [/dev/ttyX] MODE [default HEX, other ASCII] BAUDRATE [from 50 to 230k] DATABITS "
    "[7,8] PARITY [N=None, O=Odd, E=Even] STOPBITS [1,2] Frame [according with MODE: "
    "'0x120x230x340x450x560x0D0x090x0A' for HEX, 'hello\\n\\t\\r' for ASCII]";

}  // namespace

int buildframefromparameters(const char* text, TtyMode mode, std::vector<uint8_t>& frame, size_t& length) {
    const Frame built = build_frame(text, mode);
    switch (built.fault) {
        case FrameFault::Empty:
            error("main->buildframefromparameters incoming frame empty, unsupported");
            return -1;
        case FrameFault::TooLong:
            error("main->buildframefromparameters incoming frame length <%d> is bigger than internal buffer <%d>, "
                  "unsupported",
                  static_cast<int>(strlen(text)), static_cast<int>(kFrameBufferSize));
            return -1;
        case FrameFault::NotHex:
            error("main->buildframefromparameters incoming frame '%s' is no HEX frame of 0xHH groups at character "
                  "<%d>, unsupported",
                  text, static_cast<int>(built.at));
            return -1;
        case FrameFault::None:
            break;
    }
    frame = built.bytes;
    length = frame.size();
    return 0;
}

int ttywriter_main(int argc, char** argv) {
    set_program_name("ttywriter");
    if (argc != 8) {
        error("%s", kWriterUsage);
        return 1;
    }
    const auto line = check_line_arguments(argv + 1, false);
    if (!line) return 1;

    UniqueFd port(open_serial_port(line->port.c_str(), O_WRONLY, error));
    if (!port) {
        error("main->open_serial_port failed for serial port <%s> with error %s", line->port.c_str(),
              strerror(errno));
        return 1;
    }
    if (serial_port_setup(port.get(), line->line, error) != 0) {
        error("main->serial_port_setup failed");
        return 1;
    }

    std::vector<uint8_t> frame;
    size_t length = 0;
    if (buildframefromparameters(argv[7], line->mode, frame, length) != 0) {
        error("main->buildframefromparameters failed, the message will not be sent");
        return 1;
    }
    // A UART driver may take part of a frame per call (a signal, a full
    // transmit buffer): the rest is written too, so the peer never gets a
    // frame cut short while the tool reports success.
    if (!write_whole(port.get(), std::string_view(reinterpret_cast<const char*>(frame.data()), length))) {
        error("main->write failed with error %s, return code is %d", strerror(errno), -1);
        return 1;
    }
    return 0;
}

}  // namespace ttytool
