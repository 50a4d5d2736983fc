// Stand-in bus children (see standin_children.h).
#include "standin_children.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "pipe_lines.h"
#include "logging.h"

namespace gwskel {

namespace {

// The launcher leaves SIGTERM ignored in a bus child until its body says otherwise.
void end_on_sigterm(int) { _exit(0); }

void not_built_yet(std::string_view body, const std::string& section, const char* doing) {
    signal(SIGTERM, end_on_sigterm);
    info("[hvrad] %s for section '%s' is not built yet: pid %i %s", std::string(body).c_str(), section.c_str(),
         static_cast<int>(getpid()), doing);
}

}  // namespace

void standin_listener(std::string_view body, const std::string& section, int) {
    not_built_yet(body, section, "holds its pipe and reports nothing");
    for (;;) pause();
}

void standin_speaker(std::string_view body, const std::string& section, int notify_endpoint) {
    not_built_yet(body, section, "drops the commands of its pipe");
    const std::string name(body);
    pipelines::Reassembly lines(65536);
    char bytes[4096];
    for (;;) {
        const ssize_t n = read(notify_endpoint, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(1);
        if (!lines.append(std::string_view(bytes, static_cast<size_t>(n)))) lines.clear();
        while (const auto line = lines.next_line())
            verbose_info("[hvrad] %s for section '%s' drops '%s'", name.c_str(), section.c_str(), line->c_str());
    }
}

}  // namespace gwskel
