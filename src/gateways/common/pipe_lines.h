// The lines between a gateway and its children: "|"-separated fields ended by
// a line feed. A listener's pipe delivers bytes as the kernel hands them over,
// so a line may arrive split over two reads or several lines in one; each
// listener pipe has its own reassembly buffer, so that a partial line of one
// listener is never glued to another listener's. Pure: no I/O, no logging.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pipelines {

class Reassembly {
public:
    explicit Reassembly(size_t capacity) : capacity_(capacity) {}

    // Appends what one read brought; false, leaving the buffer as it was,
    // when it would no longer fit beside the unfinished line held.
    bool append(std::string_view bytes);
    // The next complete line without its line feed; none while only an
    // unfinished line (or nothing) is held.
    std::optional<std::string> next_line();
    size_t held() const { return buffer_.size() - start_; }
    void clear() {
        buffer_.clear();
        start_ = 0;
    }

private:
    size_t capacity_;
    std::string buffer_;
    size_t start_ = 0;  // first byte not yet taken as a line
};

// The lines of a speaker's pipe, in a buffer of fixed size. A line that
// would outgrow it is dropped whole: what is held of it now, and whatever of
// it is still to come up to its line feed.
class SpeakerLines {
public:
    explicit SpeakerLines(size_t capacity) : lines_(capacity) {}
    // False when the bytes continued a line too long to keep (logged by the caller).
    bool append(std::string_view bytes);
    std::optional<std::string> next_line() { return lines_.next_line(); }

private:
    Reassembly lines_;
    bool skipping_ = false;
};

// The fields of one line (its line feed already cut): split at every "|";
// an empty text is one empty field.
std::vector<std::string_view> split_fields(std::string_view line);

// The fields joined by "|" and ended by a line feed: one line to a speaker.
std::string join_line(const std::vector<std::string_view>& fields);

}  // namespace pipelines
