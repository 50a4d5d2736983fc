// The children of the answer-checked panels (see panel_children.h).
#include "panel_children.h"

namespace panelkids {

namespace {

constexpr size_t kLineBufferBytes = 65536;
// The panel takes a frame at a time: at most about six a second.
constexpr std::chrono::milliseconds kSendPace{150};

}  // namespace

std::string pipe_line(std::string_view word, char a, char b, char c, std::string_view d, std::string_view e) {
    std::string line(word);
    for (const char ch : {a, b, c}) {
        line += '|';
        line += ch;
    }
    line.append("|").append(d).append("|").append(e).append("\n");
    return line;
}

int speak_lines(std::span<const char> bytes, SpeakerLines& lines, const char* head,
                const std::function<Sent(char type, char command, const std::string& payload)>& send) {
    // The bytes up to the first zero byte (a pipe read into a cleared buffer).
    const std::string_view added =
        bytes.empty() ? std::string_view() : std::string_view(bytes.data(), strnlen(bytes.data(), bytes.size()));
    if (lines.text.size() + added.size() > kLineBufferBytes) {
        // Lines are short and come one at a time; a buffer this full holds no line worth keeping.
        error("%s error: line buffer overflow, %zu bytes dropped", head, lines.text.size() - lines.consumed);
        lines = {};
    }
    lines.text.append(added);
    for (;;) {
        const size_t end = lines.text.find('\n', lines.consumed);
        if (end == std::string::npos) break;
        const std::string_view line(lines.text.data() + lines.consumed, end - lines.consumed);
        std::string_view fields[4];
        size_t count = 0;
        size_t at = 0;
        while (count < 4 && at <= line.size()) {
            const size_t bar = count < 3 ? line.find('|', at) : std::string_view::npos;
            const size_t stop = bar == std::string_view::npos ? line.size() : bar;
            fields[count++] = line.substr(at, stop - at);
            if (bar == std::string_view::npos) break;
            at = bar + 1;
        }
        static constexpr const char* kNames[] = {"Request", "Type", "Command", "Payload"};
        size_t missing = 0;
        while (missing < 4 && missing < count && !fields[missing].empty()) ++missing;
        if (missing < 4) {
            error("%s strtok failed parsing '%s' tag", head, kNames[missing]);
            lines.consumed = end + 1;
            continue;
        }
        const Sent sent = send(fields[1][0], fields[2][0], std::string(fields[3]));
        if (sent == Sent::DeviceFailed) return -1;
        if (sent == Sent::Sent) std::this_thread::sleep_for(kSendPace);
        lines.consumed = end + 1;
    }
    if (lines.consumed == lines.text.size()) lines = {};
    return 0;
}

namespace detail {

const char* serial_device(const Family& family, const gwskel::Section& gateway, const char* missing_line) {
    const char* device = gwskel::property_byname(gateway, family.device_property);
    if (device != nullptr) return device;
    error(missing_line, family.default_device);
    return family.default_device;
}

void write_or_end(int pipe_end, const std::string& line, const std::string& head, int device) {
    if (buschild::write_line(pipe_end, line)) return;
    error("%s write failed with error %s", head.c_str(), strerror(errno));
    if (device >= 0) close(device);
    prockit::end_process(1);
}

std::string link_line(std::string_view word) { return pipe_line(word, '0', '0', '0', "0", "NO-VALUE"); }

void end_on_link(int link) {
    shutdown(link, SHUT_RDWR);
    close(link);
    prockit::end_process(1);
}

std::string body_head(const Family& family, const char* body) {
    return std::string(family.file) + "->perform_module_" + family.lower + body;
}

std::string child_name(const Family& family, const char* kind) { return std::string(family.upper) + kind; }

void log_overflow(const Family& family, const std::string& head, const char* link, size_t capacity, size_t fill,
                  ssize_t n) {
    error("%s buffer overflow reading the current datagram from %s %s interface - (%d-%d)=%d<%d", head.c_str(),
          family.lower, link, static_cast<int>(capacity), static_cast<int>(fill), static_cast<int>(capacity - fill),
          static_cast<int>(n));
}

}  // namespace detail

}  // namespace panelkids
