// The HESA EVO serial protocol (see hesaevo_codec.h).
#include "hesaevo_codec.h"

#include <cstdio>

#include "hex_text.h"
#include "line_protocol.h"
#include "whole_number.h"

namespace hevocodec {

namespace {

// A character of the payload; a missing one is no letter at all.
char at(std::string_view text, size_t index) { return index < text.size() ? text[index] : '\0'; }

bool is_fail(std::string_view text) { return lineproto::equals_nocase(text, "&fail"); }

Decoded bound_checks(std::string_view payload, int index, int first, int last, int most, uint8_t status) {
    Decoded d;
    d.status = status;
    if (payload.empty())
        d.fault = DecodeFault::Empty;
    else if (payload.size() >= 3 && is_fail(payload.substr(3)))
        d.fault = DecodeFault::CentralFail;
    else if (index < first || index > last)
        d.fault = DecodeFault::PlantBound;
    else if (index < 0 || index > most)
        d.fault = DecodeFault::PanelBound;
    return d;
}

std::string three_digits(int number) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", number % 256);
    return text;
}

}  // namespace

const Pair* find_pair(char header, char command) {
    for (const Pair& p : kPairs)
        if (p.header == header && p.command == command) return &p;
    return nullptr;
}

bool header_known(char header) {
    for (const Pair& p : kPairs)
        if (p.header == header) return true;
    return false;
}

bool carries_user_code(char header) { return header == 'A'; }

BuiltText build_payload(std::string_view usercode, int number, std::string_view header, std::string_view command,
                        std::string_view value) {
    BuiltText out;
    if (usercode.empty()) {
        out.fault = BuildFault::NoUserCode;
        return out;
    }
    if (header.empty()) {
        out.fault = BuildFault::NoHeader;
        return out;
    }
    if (command.empty()) {
        out.fault = BuildFault::NoCommand;
        return out;
    }
    const Pair* pair = find_pair(header[0], command[0]);
    if (pair == nullptr) {
        out.fault = header_known(header[0]) ? BuildFault::UnsupportedCommand : BuildFault::UnsupportedHeader;
        return out;
    }
    // The number's remainder stays in 0..255 also for a negative number.
    const int nnn = ((number % 256) + 256) % 256;
    out.text = three_digits(nnn);
    switch (pair->shape) {
        case PayloadShape::NumberValueCode: out.text.append(value).append(usercode); break;
        case PayloadShape::NumberCode: out.text.append(usercode); break;
        case PayloadShape::Number: break;
    }
    // The datagram has room for 11 characters; a longer payload would not
    // reach the panel whole, so it is not built at all.
    if (out.text.size() > kMostPayload) {
        out.fault = BuildFault::TooLong;
        out.text.clear();
    }
    return out;
}

BuiltText build_datagram(char header, char command, std::string_view payload) {
    BuiltText out;
    if (find_pair(header, command) == nullptr) {
        out.fault = header_known(header) ? BuildFault::UnsupportedCommand : BuildFault::UnsupportedHeader;
        return out;
    }
    if (payload.size() > kMostPayload) {
        out.fault = BuildFault::TooLong;
        return out;
    }
    out.text.reserve(payload.size() + 3);
    out.text += header;
    out.text += command;
    out.text.append(payload);
    out.text += kCr;
    return out;
}

Split split(std::span<const uint8_t> datagram) {
    Split out;
    const std::string_view text(reinterpret_cast<const char*>(datagram.data()), datagram.size());
    if (text.empty()) {
        out.fault = SplitFault::Empty;
        return out;
    }
    if (text[0] == 'G') {
        if (text.size() < kEventFrame) {
            out.fault = SplitFault::ShortEvent;
            return out;
        }
        out.header = 'G';
        out.payload = std::string(text.substr(1, kEventFrame - 1));
    } else {
        size_t length = text.size();
        if (text.size() >= 10 && is_fail(text.substr(5, 5))) {
            out.central_fail = true;
            length = kZoneFrame;
        }
        if (length < 3 || length > text.size() || text[length - 1] != kCr) {
            out.fault = SplitFault::NoCr;
            return out;
        }
        out.header = text[0];
        out.command = text[1];
        out.payload = std::string(text.substr(2, length - 3));
    }
    out.payloadlen = std::to_string(out.payload.size() % 256);
    return out;
}

int number_of(std::string_view payload) {
    int n = 0;
    for (size_t i = 0; i < 3 && i < payload.size() && payload[i] >= '0' && payload[i] <= '9'; ++i)
        n = n * 10 + (payload[i] - '0');
    return n;
}

Decoded decode_zone(std::string_view payload, int index, int first, int last, uint8_t status) {
    Decoded d = bound_checks(payload, index, first, last, kMostZone, status);
    if (d.fault != DecodeFault::None || number_of(payload) != index) return d;
    uint8_t s = static_cast<uint8_t>(status & 0xC0);
    switch (at(payload, 3)) {
        case 'O': s |= 0x01; break;
        case 'T': s |= 0x02; break;
        default: break;
    }
    if (at(payload, 4) == 'A') s |= 0x04;
    if (at(payload, 5) == 'F') s |= 0x08;
    if (at(payload, 7) == 'L') s |= 0x10;
    if (at(payload, 6) == 'S') s |= 0x20;
    d.status = s;
    return d;
}

Decoded decode_area(std::string_view payload, int index, int first, int last, uint8_t status) {
    Decoded d = bound_checks(payload, index, first, last, kMostArea, status);
    if (d.fault != DecodeFault::None || number_of(payload) != index) return d;
    const char arm = at(payload, 3);
    uint8_t s = 0;
    if (arm == 'A' || arm == 'F' || arm == 'I' || arm == 'S') s |= 0x01;
    if (at(payload, 6) == 'O') s |= 0x02;
    if (arm == 'A') s |= 0x04;
    if (arm == 'F') s |= 0x08;
    if (arm == 'S') s |= 0x10;
    if (arm == 'I') s |= 0x20;
    if (at(payload, 5) == 'T') s |= 0x40;
    if (at(payload, 8) == 'A') s |= 0x80;
    d.status = s;
    return d;
}

Event decode_event(std::string_view payload) {
    Event e;
    if (payload.empty()) {
        e.fault = EventFault::Empty;
        return e;
    }
    struct Field {
        size_t from;
        EventFault fault;
        int* into;
    };
    const Field fields[] = {{0, EventFault::Group, &e.group}, {4, EventFault::Number, &e.number},
                            {8, EventFault::Area, &e.area}};
    for (const Field& f : fields) {
        const std::string_view digits = f.from < payload.size() ? payload.substr(f.from, 3) : std::string_view();
        const NumberRead n = whole_number(digits, NumberRule::Digits32);
        if (!n) {
            e.fault = f.fault;
            e.offending = std::string(digits);
            return e;
        }
        *f.into = static_cast<int>(n.value);
    }
    return e;
}

std::string to_hex(std::span<const uint8_t> bytes) {
    return hextext::text(bytes);
}

uint8_t hex_byte(size_t n, std::string_view text) { return static_cast<uint8_t>(hextext::leading_value(text, n)); }

size_t frame_length(uint8_t first, uint8_t second) {
    if (first == 'G') return kEventFrame;
    if (first != 'R') return 0;
    if (second == 'Z') return kZoneFrame;
    if (second == 'A') return kAreaFrame;
    return 0;
}

Framer::Fed Framer::feed(std::span<const uint8_t> bytes) {
    Fed fed;
    if (bytes.size() > kBytes - held_.size()) {
        fed.overflow = true;
        return fed;
    }
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    size_t from = 0;  // bytes before `from` are done with
    for (;;) {
        size_t start = from;
        while (start < held_.size() && held_[start] != 'R' && held_[start] != 'G') ++start;
        if (start + 1 >= held_.size()) break;  // no start letter, or its second byte is still to come
        const size_t length = frame_length(held_[start], held_[start + 1]);
        if (length == 0) {
            // An 'R' that opens nothing is passed over with what came before it.
            from = start + 1;
            continue;
        }
        if (held_.size() - start < length) {
            from = start;  // the frame is still coming
            break;
        }
        fed.frames.emplace_back(held_.begin() + static_cast<std::ptrdiff_t>(start),
                                held_.begin() + static_cast<std::ptrdiff_t>(start + length));
        from = start + length;
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(from));
    return fed;
}

}  // namespace hevocodec
