// Memory and string helpers. Allocation failure is not recoverable anywhere in
// the suite: the process leaves one syslog line and raises SIGSEGV, and the
// watchdog restarts whatever ended.
#include "memory.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <syslog.h>
#include <unistd.h>

#include "logging.h"

void* xmalloc(int size) {
    void* p = calloc(1, static_cast<size_t>(size));
    if (p == nullptr) {
        syslog(ghvra_log_facility | LOG_ERR, "xmalloc failed for size=%d, for process %i\n", size,
               static_cast<int>(getpid()));
        raise(SIGSEGV);
    }
    return p;
}

void* xrealloc(void* oldmem, int size) {
    void* p = realloc(oldmem, static_cast<size_t>(size));
    if (p == nullptr && size != 0) {
        syslog(ghvra_log_facility | LOG_ERR, "xrealloc failed for size=%d\n, for process %i\n", size,
               static_cast<int>(getpid()));
        raise(SIGSEGV);
    }
    return p;
}

void xfree(void* mem) { free(mem); }

std::string zstrcpy(const char* src) { return src ? std::string(src) : std::string(); }

std::string zstrncpy(const char* src, size_t length) {
    if (src == nullptr) return {};
    return std::string(src, strnlen(src, length));
}

std::string zstrcat(const char* str1, const char* str2) {
    std::string out = zstrcpy(str1);
    if (str2) out += str2;
    return out;
}

std::optional<std::string> zstrreplace(const char* src, const char* search, const char* replace) {
    const std::string_view text = src ? src : "";
    const std::string_view what = search ? search : "";
    if (text.empty() || what.empty() || text.find(what) == std::string_view::npos) return std::string(text);
    if (replace == nullptr) return std::nullopt;
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
        out.append(text.substr(from, at - from));
        out.append(replace);
        from = at + what.size();
    }
    out.append(text.substr(from));
    return out;
}

std::string zarrcpy(const char* src, size_t len) { return src ? std::string(src, len) : std::string(); }

namespace {

bool is_any(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Shared shape of the two value cutters: drop the key, skip a first run of
// separators, then a second run of blanks, and end the value at a terminator.
bool cut_value(std::string& str, size_t len, const char* fn, std::string_view first_skip,
               std::string_view second_skip, std::string_view terminators) {
    if (str.empty()) {
        error("memory->%s received a null pointer", fn);
        return false;
    }
    if (len > str.size()) {
        error("memory->%s len is greater than string length; returning a null string", fn);
        str.clear();
        return false;
    }
    size_t i = len;
    while (i < str.size() && is_any(str[i], first_skip)) ++i;
    while (i < str.size() && is_any(str[i], second_skip)) ++i;
    size_t end = i;
    while (end < str.size() && !is_any(str[end], terminators)) ++end;
    str = str.substr(i, end - i);
    return true;
}

bool cut_message(std::string& str, size_t len, const char* fn, bool trim_newline) {
    if (str.empty()) {
        error("memory->%s received a null pointer", fn);
        return false;
    }
    if (len > str.size()) {
        error("memory->%s len is greater than string length; returning a null string. str = '%s', len = %d", fn,
              str.c_str(), static_cast<int>(str.size()));
        str.clear();
        return false;
    }
    str.erase(0, len);
    if (trim_newline && !str.empty()) str.pop_back();
    return true;
}

}  // namespace

bool cutparamto(std::string& str, size_t len) {
    return cut_value(str, len, "cutparamto", " \t=", " \t", " \t");
}

bool cutqueryparamto(std::string& str, size_t len) {
    return cut_value(str, len, "cutqueryparamto", std::string_view(" \t'~\x1e", 5), " \t'", " \t'");
}

bool cut_message_to_trim_newline(std::string& str, size_t len) {
    return cut_message(str, len, "cut_message_to_trim_newline", true);
}

bool cut_message_to_preserve_newline(std::string& str, size_t len) {
    return cut_message(str, len, "cut_message_to_preserve_newline", false);
}
