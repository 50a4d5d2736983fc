// The skeleton's bus children's common part (see bus_child_kit.h).
#include "bus_child_kit.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "logging.h"
#include "pipe_lines.h"
#include "process_kit.h"

namespace gwskel {

namespace {

constexpr size_t kSpeakerBufferBytes = 65536;
constexpr size_t kSpeakerReadBytes = 4096;

void child_end_on_sigterm(int) { _exit(0); }
void sigterm_on_sigchld(int) { raise(SIGTERM); }

}  // namespace

void install_child_signals(const std::string& head, const std::string& name) {
    prockit::set_identity({head, name});
    const std::string segv = name + " has received a 'Segmentation Fault' signal: check code";
    const prockit::FatalSignal fatal[] = {{SIGSEGV, segv}};
    if (!prockit::install_handler(SIGCHLD, sigterm_on_sigchld, 0) || !prockit::install_fatal_signals(fatal) ||
        !prockit::install_handler(SIGTERM, child_end_on_sigterm, 0))
        prockit::end_process(1);
}

bool write_to_gateway(int fd, std::string_view line) {
    while (!line.empty()) {
        const ssize_t n = write(fd, line.data(), line.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        line.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void serve_speaker_lines(int pipe_end, const std::string& head,
                         const std::function<void(const std::string& line)>& speak) {
    pipelines::SpeakerLines lines(kSpeakerBufferBytes);
    char bytes[kSpeakerReadBytes];
    for (;;) {
        const ssize_t n = read(pipe_end, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error("%s read failed with error '%s'", head.c_str(),
                  n < 0 ? strerror(errno) : "end of the pipe: the gateway has closed it");
            prockit::end_process(1);
        }
        if (!lines.append(std::string_view(bytes, static_cast<size_t>(n))))
            error("%s error: a line longer than the %zu-byte pipe buffer, dropping it", head.c_str(),
                  kSpeakerBufferBytes);
        while (const auto line = lines.next_line()) speak(*line);
    }
}

}  // namespace gwskel
