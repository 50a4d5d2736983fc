// The TECHNOLIFEdom children's stream cutting (see technolifedom_stream.h).
#include "technolifedom_stream.h"

#include <algorithm>
#include <cstring>

namespace tldom {

void ListenerBuffer::append(std::span<const uint8_t> bytes) {
    const size_t count = std::min(bytes.size(), kBytes - fill_);
    std::memcpy(bytes_.data() + fill_, bytes.data(), count);
    fill_ += count;
}

ListenerBuffer::Step ListenerBuffer::next() {
    Step step;
    size_t p = scan_;
    while (p < fill_ && !is_start_byte(bytes_[p])) ++p;
    if (p == fill_) {
        if (mode_ == Mode::Serial) clear();
        return step;
    }
    scan_ = p;
    if (fill_ - p < kDatagramBytes) {
        step.kind = Step::Kind::Partial;
        step.length = static_cast<int>(fill_ - p);
        step.at = p;
        step.end = fill_;
        return step;
    }
    step.kind = Step::Kind::Taken;
    std::memcpy(step.datagram.data(), bytes_.data() + p, kDatagramBytes);
    scan_ = p + kDatagramBytes;
    if (scan_ == fill_) clear();
    return step;
}

SpeakerText::Next SpeakerText::next() {
    Next out;
    const size_t feed = text_.find('\n');
    if (feed == std::string::npos) return out;
    std::string_view line(text_.data(), feed);
    for (size_t i = 0; i < kFields; ++i) {
        const bool last = i + 1 == kFields;
        const size_t bar = last ? std::string_view::npos : line.find('|');
        const std::string_view field = line.substr(0, bar);
        if (field.empty()) {
            out.kind = Next::Kind::Missing;
            out.missing = kFieldNames[i];
            text_.clear();
            return out;
        }
        out.fields[i] = std::string(field);
        line = bar == std::string_view::npos ? std::string_view() : line.substr(bar + 1);
    }
    out.kind = Next::Kind::Line;
    text_.erase(0, feed + 1);
    return out;
}

}  // namespace tldom
