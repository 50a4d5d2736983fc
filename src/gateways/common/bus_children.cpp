// What every gateway's bus children do alike (see bus_children.h).
#include "bus_children.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "logging.h"
#include "pipe_lines.h"
#include "process_kit.h"
#include "serial.h"

namespace buschild {

namespace {

constexpr size_t kPipeBufferBytes = 65536;
constexpr size_t kPipeReadBytes = 4096;

void end_on_sigterm(int) { _exit(0); }
void sigterm_on_sigchld(int) { raise(SIGTERM); }

void install(const std::string& head, const std::string& name, std::span<const prockit::FatalSignal> fatal) {
    prockit::set_identity({head, name});
    if (!prockit::install_fatal_signals(fatal) || !prockit::install_handler(SIGTERM, end_on_sigterm, 0)) fail();
}

// Each whole line of the gateway's pipe, in order, however its reads cut it.
class GatewayLines {
public:
    explicit GatewayLines(const std::string& head) : head_(head), lines_(kPipeBufferBytes) {}

    void take(std::string_view bytes, const std::function<void(const std::string&)>& each) {
        if (!lines_.append(bytes))
            error("%s error: a line longer than the %zu-byte pipe buffer, dropping it", head_.c_str(),
                  kPipeBufferBytes);
        while (const auto line = lines_.next_line()) each(*line);
    }

private:
    const std::string& head_;
    pipelines::SpeakerLines lines_;
};

}  // namespace

void fail() { prockit::end_process(1); }

void install_signals(const std::string& head, const std::string& name, std::string_view abort_cause) {
    const std::string segv = name + " has received a 'Segmentation Fault' signal: check code";
    const std::string abrt =
        name + " has received an 'Abort' signal: check code, probably memory " + std::string(abort_cause);
    const prockit::FatalSignal fatal[] = {{SIGSEGV, segv}, {SIGABRT, abrt}};
    install(head, name, fatal);
}

void install_signals_ending_with_child(const std::string& head, const std::string& name) {
    const std::string segv = name + " has received a 'Segmentation Fault' signal: check code";
    const prockit::FatalSignal fatal[] = {{SIGSEGV, segv}};
    prockit::set_identity({head, name});
    if (!prockit::install_handler(SIGCHLD, sigterm_on_sigchld, 0)) fail();
    install(head, name, fatal);
}

const char* device_or_default(const char* device, const char* fallback) {
    if (device != nullptr) return device;
    warning("No serial_device property defined for this gateway: using default '%s'", fallback);
    return fallback;
}

int open_serial(const char* device, int flags, const SerialLineRead& line) {
    const int fd = open_serial_port(device, flags);
    if (fd < 0) return -1;
    if (serial_port_setup(fd, line) != 0) {
        close_serial_port(fd);
        return -2;
    }
    return fd;
}

bool ReopenedSerialPort::open_step() {
    if (tries.trying != nullptr) tries.trying("%s trying to connect to %s", opener.c_str(), device.c_str());
    const int got = open_serial(device.c_str(), flags, line);
    if (got >= 0) {
        fd.reset(got);
        if (!tries.count_kept) attempts = 0;
        return true;
    }
    if (!quiet()) {
        if (got == -1)
            error("%s open_serial_port failed for device %s (%s)", opener.c_str(), device.c_str(), role);
        else
            error("%s serial_port_setup failed for device %s, fd %d (%s)", opener.c_str(), device.c_str(), got, role);
    }
    std::this_thread::sleep_for(pause);
    attempts = (attempts + 1) % tries.told_every;
    return false;
}

void ReopenedSerialPort::open() {
    while (!open_step()) {
    }
}

bool ReopenedSerialPort::write_in_place(std::span<const uint8_t> bytes, const std::string& head, const char* joint) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0 && (errno == EIO || errno == EBADF)) return false;
    if (n != static_cast<ssize_t>(bytes.size())) {
        error("%s write failed with error '%s'%s%d", head.c_str(), n < 0 ? strerror(errno) : "short write", joint,
              n < 0 ? errno : 0);
        fail();
    }
    return true;
}

void ReopenedSerialPort::restore_after_write(const std::string& write_head, const std::function<void(int)>& lost) {
    const int cause = errno;
    lose();
    if (cause != EINTR && cause != EIO && cause != EBADF && cause != ENOSPC && cause != EPIPE) {
        error("%s write with error %s - exiting with failure", write_head.c_str(), strerror(cause));
        fail();
    }
    if (lost)
        lost(cause);
    else
        error("%s write failed with error '%s' - trying to restore serial communication", write_head.c_str(),
              strerror(cause));
    if (tries.in_place) {
        open_step();
        return;
    }
    std::this_thread::sleep_for(pause);
    open();
}

int open_serial_line(const std::string& head, const char* device, const SerialLineRead& line, int flags) {
    const int fd = open_serial(device, flags, line);
    if (fd == -1) {
        error("%s open_serial_port failed", head.c_str());
        fail();
    }
    if (fd == -2) {
        error("%s serial_port_setup failed", head.c_str());
        fail();
    }
    return fd;
}

LinkEnds serial_line_ends(int fd, bool end_fails) {
    LinkEnds ends;
    ends.failed_call = "read failed";
    ends.quote_cause = true;
    ends.failing = [fd] { close_serial_port(fd); };
    ends.end_fails = end_fails;
    ends.empty_read_is_quiet = !end_fails;
    return ends;
}

void read_link(const std::string& head, size_t bytes, const std::function<ssize_t(uint8_t*, size_t)>& read,
               const std::function<void(std::span<const uint8_t>)>& take, const LinkEnds& ends) {
    std::vector<uint8_t> buffer(bytes);
    for (;;) {
        const ssize_t n = read(buffer.data(), buffer.size());
        if (n > 0) {
            take(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
            continue;
        }
        const int cause = n == 0 ? 0 : errno;
        if (n == 0 && ends.empty_read_is_quiet) continue;
        if (ends.reopen) {
            if (cause == EINTR && !ends.reopenable(cause)) continue;
            ends.drop();
            if (!ends.reopenable(cause)) {
                if (ends.cause_number)
                    error("%s read with error %s - %d", head.c_str(), strerror(cause), cause);
                else
                    error("%s read with error %s - exiting with failure", head.c_str(), strerror(cause));
                fail();
            }
            if (ends.lost)
                ends.lost(cause);
            else if (n < 0)
                error("%s read with error %s - trying to restore serial communication", head.c_str(), strerror(cause));
            else if (ends.restore_names_cause)
                error("%s the peer has performed an unexpected shutdown - trying to restore serial communication "
                      "(error %s)",
                      head.c_str(), strerror(cause));
            else
                error("%s the peer has performed an unexpected shutdown - trying to restore serial communication",
                      head.c_str());
            ends.reopen();
            continue;
        }
        if (cause == EINTR) continue;
        if (n < 0 || ends.end_fails) {
            const char* text = n < 0 ? strerror(cause) : ends.end_text;
            if (ends.cause_number)
                error("%s %s with error %s - %d", head.c_str(), ends.failed_call, text, cause);
            else
                error(ends.quote_cause ? "%s %s with error '%s'" : "%s %s with error %s", head.c_str(),
                      ends.failed_call, text);
            ends.failing();
            fail();
        }
        if (ends.shutdown_timestamp)
            error("%s the peer has performed an unexpected shutdown (timestamp %d)", head.c_str(),
                  static_cast<int>(time(nullptr)));
        else if (ends.shutdown_is_error)
            error("%s the peer has performed an unexpected shutdown", head.c_str());
        else
            warning("%s the peer has performed an unexpected shutdown", head.c_str());
        ends.closed();
    }
}

void listen_restoring(int pipe_end, ReopenedSerialPort& port, const RestoringListener& listener) {
    const auto tell = [&](const std::string& line) {
        if (write_line(pipe_end, line)) return;
        error("%s write failed with error %s", listener.head.c_str(), strerror(errno));
        port.lose();
        fail();
    };
    const auto open = [&] {
        port.open();
        if (listener.opened) listener.opened();
        tell(listener.ok_line);
    };
    const auto restore = [&](bool after_pause) {
        port.lose();
        tell(listener.error_line);
        if (after_pause && !port.tries.in_place) std::this_thread::sleep_for(port.pause);
        open();
    };
    open();
    LinkEnds ends;
    ends.reopen = [&] { restore(true); };
    ends.drop = [&port] { port.lose(); };
    if (port.tries.in_place) {
        ends.reopenable = [](int cause) { return cause == 0 || cause == EIO; };
        ends.cause_number = true;
    } else {
        ends.reopenable = [](int cause) { return cause == 0 || cause == EINTR || cause == EIO || cause == EBADF; };
    }
    ends.lost = listener.lost;
    ends.restore_names_cause = listener.restore_names_cause;
    const auto read_port = [&port](uint8_t* into, size_t room) { return ::read(port.fd.get(), into, room); };
    read_link(listener.head, listener.read_bytes, read_port, [&](std::span<const uint8_t> bytes) {
        switch (listener.take(bytes)) {
            case Took::Kept: return;
            case Took::Overflowed: return restore(true);
            case Took::Failed: return restore(false);
        }
    }, ends);
}

void speak_restoring(int pipe_end, ReopenedSerialPort& port, const RestoringSpeaker& speaker) {
    if (port.tries.in_place)
        port.open_step();
    else
        port.open();
    LinkEnds ends;
    ends.failed_call = "read failed";
    ends.quote_cause = speaker.quote_cause;
    ends.end_fails = true;
    ends.end_text = speaker.end_text;
    ends.failing = [&port] { port.lose(); };
    const auto read_pipe = [&](uint8_t* into, size_t room) {
        return ::read(pipe_end, into, speaker.room ? std::min(room, speaker.room()) : room);
    };
    GatewayLines lines(speaker.head);
    read_link(speaker.head, kPipeReadBytes, read_pipe, [&](std::span<const uint8_t> bytes) {
        std::span<const char> fresh(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (speaker.speak_line) {
            lines.take({fresh.data(), fresh.size()}, [&](const std::string& line) {
                if (!speaker.speak_line(line)) port.restore_after_write(speaker.write_head, speaker.lost);
            });
            return;
        }
        while (!speaker.speak(fresh)) {
            port.restore_after_write(speaker.write_head, speaker.lost);
            if (!speaker.again_at_once) return;
            fresh = {};
        }
    }, ends);
}

bool write_line(int fd, std::string_view line) {
    while (!line.empty()) {
        const ssize_t n = write(fd, line.data(), line.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        line.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void serve_lines(int pipe_end, const std::string& head, const std::function<void(const std::string&)>& take,
                 std::string_view received) {
    GatewayLines lines(head);
    char bytes[kPipeReadBytes];
    for (;;) {
        const ssize_t n = read(pipe_end, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error("%s read failed with error '%s'", head.c_str(), strerror(errno));
            fail();
        }
        if (n == 0) {
            error("%s read failed with error 'end of the pipe: the gateway has closed it'", head.c_str());
            fail();
        }
        const std::string_view read_bytes(bytes, static_cast<size_t>(n));
        if (!received.empty())
            debug("%s %.*s '%s'", head.c_str(), static_cast<int>(received.size()), received.data(),
                  std::string(read_bytes).c_str());
        lines.take(read_bytes, take);
    }
}

std::vector<std::string> take_fields(const std::string& head, std::string_view line,
                                     std::span<const LineField> fields) {
    std::vector<std::string> out;
    for (size_t i = 0; i < fields.size(); ++i) {
        const bool last = i + 1 == fields.size();
        const size_t bar = last ? std::string_view::npos : line.find('|');
        const std::string_view field = line.substr(0, bar);
        if (field.empty()) {
            error("%s %s failed parsing '%.*s' tag", head.c_str(), fields[i].strtok_line ? "strtok" : "read",
                  static_cast<int>(fields[i].name.size()), fields[i].name.data());
            fail();
        }
        out.emplace_back(field);
        line = bar == std::string_view::npos ? std::string_view() : line.substr(bar + 1);
    }
    return out;
}

}  // namespace buschild
