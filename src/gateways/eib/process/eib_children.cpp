// What every EIB gateway child does alike (see eib_children.h).
#include "eib_children.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "pipe_lines.h"
#include "process_kit.h"
#include "logging.h"

namespace eibchild {

namespace {

constexpr size_t kPipeBufferBytes = 65536;
constexpr size_t kPipeReadBytes = 4096;

void end_on_sigterm(int) { _exit(0); }

Command take_apart(const std::string& head, const std::string& line) {
    const std::vector<std::string_view> fields = pipelines::split_fields(line);
    constexpr const char* kNames[] = {"Request", "DestinationGroupAddress", "EISType"};
    for (size_t i = 0; i < 3; ++i) {
        if (i >= fields.size() || fields[i].empty()) {
            error("%s read failed parsing '%s' tag", head.c_str(), kNames[i]);
            fail();
        }
    }
    const size_t payload_at = fields[0].size() + fields[1].size() + fields[2].size() + 3;
    if (fields.size() < 4 || payload_at >= line.size()) {
        error("%s strtok failed parsing 'Payload' tag", head.c_str());
        fail();
    }
    return {std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), line.substr(payload_at)};
}

}  // namespace

void fail() { prockit::end_process(1); }

void install_signals(const std::string& head, const std::string& name, std::string_view abort_cause) {
    prockit::set_identity({head, name});
    const std::string segv = name + " has received a 'Segmentation Fault' signal: check code";
    const std::string abrt =
        name + " has received an 'Abort' signal: check code, probably memory " + std::string(abort_cause);
    const prockit::FatalSignal fatal[] = {{SIGSEGV, segv}, {SIGABRT, abrt}};
    if (!prockit::install_fatal_signals(fatal) || !prockit::install_handler(SIGTERM, end_on_sigterm, 0)) fail();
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

void serve_commands(int pipe_end, const std::string& head, const std::function<void(const Command&)>& speak) {
    pipelines::SpeakerLines lines(kPipeBufferBytes);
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
        const std::string_view received(bytes, static_cast<size_t>(n));
        debug("%s Incoming request to send from EIBgateway '%s'", head.c_str(), std::string(received).c_str());
        if (!lines.append(received))
            error("%s error: a line longer than the %zu-byte pipe buffer, dropping it", head.c_str(),
                  kPipeBufferBytes);
        while (const auto line = lines.next_line()) speak(take_apart(head, *line));
    }
}

}  // namespace eibchild
