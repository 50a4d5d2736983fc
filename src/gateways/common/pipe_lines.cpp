// Pipe lines of the gateways (see pipe_lines.h).
#include "pipe_lines.h"

#include <algorithm>

namespace pipelines {

bool Reassembly::append(std::string_view bytes) {
    if (bytes.size() > capacity_ - held()) return false;
    // The consumed head is dropped only when room is needed, so a burst of
    // short lines does not move the buffer at every line.
    if (buffer_.size() + bytes.size() > capacity_) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
    return true;
}

std::optional<std::string> Reassembly::next_line() {
    const size_t nl = buffer_.find('\n', start_);
    if (nl == std::string::npos) return std::nullopt;
    std::string line = buffer_.substr(start_, nl - start_);
    start_ = nl + 1;
    if (start_ == buffer_.size()) clear();
    return line;
}

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    fields.reserve(static_cast<size_t>(std::count(line.begin(), line.end(), '|')) + 1);
    size_t at = 0;
    for (;;) {
        const size_t bar = line.find('|', at);
        if (bar == std::string_view::npos) {
            fields.push_back(line.substr(at));
            return fields;
        }
        fields.push_back(line.substr(at, bar - at));
        at = bar + 1;
    }
}

std::string join_line(const std::vector<std::string_view>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out.push_back('|');
        out.append(fields[i]);
    }
    out.push_back('\n');
    return out;
}

bool SpeakerLines::append(std::string_view bytes) {
    bool whole = true;
    if (skipping_) {
        const size_t end = bytes.find('\n');
        if (end == std::string_view::npos) return false;
        skipping_ = false;
        bytes.remove_prefix(end + 1);
        whole = false;
    }
    if (lines_.append(bytes)) return whole;
    lines_.clear();
    const size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
        skipping_ = true;
    } else {
        bytes.remove_prefix(end + 1);
        // The rest starts a new line and fits: the buffer is empty now.
        lines_.append(bytes);
    }
    return false;
}

}  // namespace pipelines
