/*
 * Turns the text that /proc gives for a process into values, with nothing kept between calls.
 * proc_stat reads a stat line into a stack buffer and hands it to parse_proc_stat, which needs no
 * live process and works on any such text. processes walks the numeric names in /proc and sends
 * each through proc_stat. A process can vanish at any step, so failures come back as an empty
 * result, not as an error.
 */
#include "proc_stat.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "unique_fd.h"

namespace prockit {

namespace {

// The text of /proc/<pid>/stat into `text`, its length or -1. One read(): a
// stream would throw when the process ends between the open and the read
// (the read then fails with ESRCH).
ssize_t read_stat(pid_t pid, char* text, size_t size) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    return fd ? read(fd.get(), text, size) : -1;
}

void skip_blanks(std::string_view& text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

// A number that ends the text or a blank follows.
std::optional<pid_t> next_number(std::string_view& text) {
    skip_blanks(text);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so the check on `end` refuses
    // "12x" where it would otherwise yield 12. On failure only the leading blanks are gone from
    // `text`.
    if (ec != std::errc() || (end != text.data() + text.size() && *end != ' ')) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return static_cast<pid_t>(value);
}

}  // namespace

std::optional<ProcStat> proc_stat(pid_t pid) {
    // A line longer than the buffer is cut, which does no harm here: the fields wanted stand at
    // its front.
    char text[512];
    const ssize_t n = read_stat(pid, text, sizeof text);
    if (n <= 0) return std::nullopt;
    return parse_proc_stat(std::string_view(text, static_cast<size_t>(n)));
}

std::string proc_stat_text(pid_t pid) {
    char text[1024];
    const ssize_t n = read_stat(pid, text, sizeof text);
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
    // "pid (comm) state ppid pgrp session ...": the fields after the name
    // start behind its last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    // For "42 (a) b) S 1 42 40 0" the head is "42 (a) b" and the rest " S 1 42 40 0"; a search for
    // the first ')' would take "b" as the state.
    std::string_view head = text.substr(0, close);
    std::string_view rest = text.substr(close + 1);
    const auto pid = next_number(head);
    skip_blanks(rest);
    if (!pid || rest.empty()) return std::nullopt;
    ProcStat stat;
    stat.pid = *pid;
    stat.state = rest.front();
    rest.remove_prefix(1);
    const auto ppid = next_number(rest);
    // Each number is read only if the one before it was, so a set `session` proves that all three
    // can be dereferenced below.
    const auto pgrp = ppid ? next_number(rest) : std::nullopt;
    const auto session = pgrp ? next_number(rest) : std::nullopt;
    if (!session) return std::nullopt;
    stat.ppid = *ppid;
    stat.pgrp = *pgrp;
    stat.session = *session;
    return stat;
}

std::vector<ProcStat> processes() {
    std::vector<ProcStat> table;
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc) return table;
    while (const dirent* entry = readdir(proc.get())) {
        pid_t pid = 0;
        const char* name = entry->d_name;
        const char* end = name + strlen(name);
        const auto [stop, ec] = std::from_chars(name, end, pid);
        // Skips names such as "self" and any that only begin with digits.
        if (ec != std::errc() || stop != end || pid <= 0) continue;
        if (const auto stat = proc_stat(pid)) table.push_back(*stat);
    }
    return table;
}

std::vector<std::string> proc_arguments(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/cmdline", static_cast<int>(pid));
    const UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd) return {};
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd.get(), buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    std::vector<std::string> args;
    size_t start = 0;
    // "ls\0-l\0" gives "ls" (start 0, at 2) and "-l" (start 3, at 5). An empty argument is kept as
    // an empty string; bytes after the last NUL are dropped.
    for (size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', start)) {
        args.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    return args;
}

}  // namespace prockit
