// The Vivaldi frames and their texts (see vivaldi_codec.h).
#include "vivaldi_codec.h"

#include <algorithm>
#include <cstdio>

#include "hex_text.h"

namespace vivaldi {

namespace {

// Builds the frames sent towards the central, turns them into hexadecimal text and back, and cuts
// the central's byte stream into checked answers. On the way out, set_frame or short_frame makes a
// frame, speaker_line writes it as text, and build reads that text in the speaker. On the way in,
// FrameReader::feed appends bytes to its buffer and takes complete answers off the front. That
// buffer is the one piece of state kept between calls.
uint8_t low_byte(long value) { return static_cast<uint8_t>(static_cast<unsigned long>(value) & 0xFFu); }

long clamped(long value, long low, long high) { return std::clamp(value, low, high); }

// A fraction cut toward zero, held within the range of a long first so that
// no value the client sends makes the conversion undefined.
long cut(double value) {
    // Written as a negated comparison so that NaN, which fails any comparison, lands here too. In
    // set_frame such a track then clamps to 1.
    if (!(value > -1e9)) return -1000000000L;
    if (value > 1e9) return 1000000000L;
    return static_cast<long>(value);
}

struct Field {
    size_t byte;
    size_t at;  // its characters in the text
    std::string_view name;
};

// Character offsets are twice the byte offsets. Bytes 12, 13 and 17 to 22 are not listed, so they
// stay 0 whatever the text holds there. The order decides which field is reported when several are
// bad.
constexpr Field kSetFields[] = {
    {4, 8, "RC20 Number"},        {5, 10, "WriteFlagBit(High)"}, {6, 12, "WriteFlagBit(Low)"},
    {7, 14, "RC20 On/Off"},       {8, 16, "RC20 Volume"},        {9, 18, "RC20 High"},
    {10, 20, "RC20 Low"},         {11, 22, "RC20 Channel"},      {14, 28, "RC20 Cd"},
    {15, 30, "RC20 Track"},       {16, 32, "RC20 Tuner"},        {23, 46, "chksum"},
};

std::string_view short_field_name(int command) {
    switch (command) {
        case kRead: return "RC20 Number";
        case kScene: return "Scene Number";
        case kRecordIr:
        case kPlayIr: return "IRCode Number";
        default: return "bitflag";
    }
}

std::string piece_text(std::string_view text, size_t at) {
    // substr throws when the start lies beyond the end, so a text that is too short gives an empty
    // piece instead.
    if (at >= text.size()) return "";
    return std::string(text.substr(at, 2));
}

}  // namespace

uint8_t checksum(std::span<const uint8_t> bytes) {
    uint8_t x = 0;
    for (const uint8_t b : bytes) x ^= b;
    return x;
}

// Answers carry command bytes from 0x81 up and get no length here; hex_of relies on that to print
// them whole.
std::optional<size_t> frame_length(uint8_t command) {
    switch (command) {
        case kSet: return kFrameBytes;
        case kRead:
        case kScene:
        case kRecordIr:
        case kPlayIr:
        case kStatusPoll: return kShortFrameBytes;
        default: return std::nullopt;
    }
}

Frame short_frame(int central, Command command, int value) {
    Frame f{};
    f[0] = low_byte(central);
    f[1] = command;
    f[2] = 0;
    f[3] = 1;
    f[4] = low_byte(value);
    // Covers the five bytes before it, so it must be set last. Central 1, kRead and value 5 give 1
    // ^ 2 ^ 0 ^ 1 ^ 5 = 7.
    f[5] = checksum(std::span(f).first(5));
    return f;
}

int tuner_step(double mhz) {
    // The narrowing to float matters: 87.6 MHz gives slightly less than 1 in double, which would
    // be cut to 0, while float rounds it to 1.
    const float step = static_cast<float>((mhz - 87.5) * 10.0);
    // Catches NaN as well as frequencies at or below 87.5.
    if (!(step > 0)) return 0;
    if (step > 205) return 205;
    return static_cast<int>(step);
}

std::string tuner_text(int step) {
    char text[32];
    std::snprintf(text, sizeof text, "%3.1f", 87.5 + step / 10.0);
    return text;
}

Frame set_frame(const SetRequest& r) {
    Frame f{};
    f[0] = low_byte(r.central);
    f[1] = kSet;
    f[2] = 0;
    // The payload length: 24 bytes less the 4 of the header and the checksum.
    f[3] = 19;
    f[4] = low_byte(r.rc20);
    uint8_t flags_high = 0;
    uint8_t flags_low = 0;
    // A value that is absent leaves both its flag bit and its byte at 0. On/off 1 with volume 60
    // gives flags_low 0x03, byte 7 = 1 and byte 8 = 30. The divisions cut: a high of 33 becomes 6.
    if (r.onoff) flags_low |= 0x01, f[7] = low_byte(*r.onoff);
    if (r.volume) flags_low |= 0x02, f[8] = low_byte(*r.volume / 2);
    if (r.high) flags_low |= 0x04, f[9] = low_byte(*r.high / 5);
    if (r.low) flags_low |= 0x08, f[10] = low_byte(*r.low / 5);
    if (r.channel) flags_low |= 0x10, f[11] = low_byte(*r.channel);
    if (r.cd) flags_low |= 0x80, f[14] = low_byte(clamped(*r.cd, 1, 102));
    if (r.track) {
        const long track = clamped(cut(*r.track), 1, 102);
        // The central takes track 100 only without its write flag.
        if (track != 100) flags_high |= 0x01;
        f[15] = low_byte(track);
    }
    if (r.tuner) flags_high |= 0x02, f[16] = low_byte(tuner_step(*r.tuner));
    f[5] = flags_high;
    f[6] = flags_low;
    // Must follow the flags, as it covers bytes 0 to 22.
    f[23] = checksum(std::span(f).first(23));
    return f;
}

std::string hex_of(std::span<const uint8_t> frame, size_t count) {
    size_t n = count;
    if (frame.size() > 1) {
        // A ring slot is 24 bytes long whatever it holds. The command byte trims it, so a read
        // frame gives 12 characters instead of 48.
        if (const std::optional<size_t> length = frame_length(frame[1])) n = std::min(count, *length);
    }
    n = std::min(n, frame.size());
    return hextext::text(frame.first(n));
}

std::string speaker_line(std::span<const uint8_t> frame) {
    return "SETRAWVALUE|" + hex_of(frame, frame.size()) + "\n";
}

Built build(std::string_view text) {
    Built out;
    // Reads one byte of the text into the frame. On failure it notes the field and its piece, and
    // build returns at once with ok still false.
    auto take = [&](size_t byte, size_t at, std::string_view name) {
        // Every field starts at an even character: the byte at / 2.
        const std::optional<uint8_t> b = hextext::byte_at(text, at / 2);
        if (!b) {
            out.field = name;
            out.piece = piece_text(text, at);
            return false;
        }
        out.frame[byte] = *b;
        return true;
    };
    if (!take(0, 0, "central number")) return out;
    if (!take(1, 2, "command")) return out;
    out.command = out.frame[1];
    // The checksum is copied from the text like any other field, not calculated anew, and
    // characters after the last field are ignored.
    if (out.command == kSet) {
        out.frame[2] = 0;
        out.frame[3] = 19;
        for (const Field& field : kSetFields)
            if (!take(field.byte, field.at, field.name)) return out;
        out.length = kFrameBytes;
    } else if (frame_length(out.frame[1])) {
        out.frame[2] = 0;
        out.frame[3] = 1;
        if (!take(4, 8, short_field_name(out.command))) return out;
        if (!take(5, 10, "chksum")) return out;
        out.length = kShortFrameBytes;
    } else {
        // Clears the address and command already taken; the field stays empty, which marks the
        // refusal as an unknown command.
        out.frame = Frame{};
        return out;
    }
    out.ok = true;
    return out;
}

// ---- Answers -------------------------------------------------------------------------------------

std::vector<Answer> FrameReader::feed(std::span<const uint8_t> bytes) {
    std::vector<Answer> out;
    // At most 44 bytes remain after a call, one less than the longest answer, so parts of 1024
    // bytes stay well below the limit.
    if (buffer_.size() + bytes.size() > kReceiveBytes) {
        Answer a;
        a.kind = Answer::Kind::Overflow;
        a.frame = buffer_;
        buffer_.clear();
        out.push_back(std::move(a));
        return out;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    size_t start = 0;
    // Clearing the buffer leaves the spans rest and frame dangling, so callers copy what they need
    // into the answer first and return right after.
    auto discard = [&](Answer a) {
        buffer_.clear();
        start = 0;
        out.push_back(std::move(a));
    };
    // Two bytes are the minimum, because the command is the second one.
    while (buffer_.size() - start >= 2) {
        const std::span<const uint8_t> rest = std::span<const uint8_t>(buffer_).subspan(start);
        Answer a;
        a.command = rest[1];
        size_t need = 0;
        int lenl = 0;
        switch (a.command) {
            case 0x81:
            case 0x83:
            case 0x84:
            // The size needed is the payload length plus 5, for the 4 header bytes and the
            // checksum: 1 + 5 = 6, 17 + 5 = 22, and for a status 21 or 45.
            case 0x85: need = 6, lenl = 1; break;
            case 0x82: need = 22, lenl = 17; break;
            case 0x89:
                need = 21;
                // A status counts as stereo until 21 bytes are there. With 30 bytes of a mono one,
                // the need rises to 45 and the answer is TooShort.
                if (rest.size() >= 21 && rest[2] == 0 && rest[3] == 40) need = 45, a.mono = true;
                lenl = a.mono ? 40 : 16;
                break;
            default:
                // Without a known length there is no telling where the next answer starts, so all
                // held bytes go.
                a.kind = Answer::Kind::Unsupported;
                a.frame.assign(rest.begin(), rest.end());
                discard(std::move(a));
                return out;
        }
        if (rest.size() < need) {
            a.kind = Answer::Kind::TooShort;
            out.push_back(std::move(a));
            break;
        }
        const std::span<const uint8_t> frame = rest.first(need);
        a.frame.assign(frame.begin(), frame.end());
        a.got = rest[2];
        a.want = rest[3];
        if (rest[2] != 0 || (a.command == 0x89 ? (rest[3] != 16 && rest[3] != 40) : rest[3] != lenl)) {
            a.kind = Answer::Kind::BadLength;
            discard(std::move(a));
            return out;
        }
        const uint8_t calculated = checksum(frame.first(need - 1));
        if (frame[need - 1] != calculated) {
            a.kind = Answer::Kind::BadChecksum;
            a.got = frame[need - 1];
            a.want = calculated;
            discard(std::move(a));
            return out;
        }
        if (a.command == 0x82) {
            Rc20Values& v = a.values;
            // The order is that of the members of Rc20Values. Bytes 10, 11 and 15 to 20 are
            // checksummed but not read.
            v = {frame[4], frame[5], frame[6], frame[7], frame[8], frame[9], frame[12], frame[13], frame[14]};
            if (v.rc20 < 1 || v.rc20 > kMaxRc20) {
                a.kind = Answer::Kind::OutOfRange;
                a.field = "RC20 command number";
                a.value = v.rc20;
                a.top = kMaxRc20;
                discard(std::move(a));
                return out;
            }
            // Only upper bounds are needed, since an unsigned byte cannot be below 0. The first
            // value out of range is the one reported.
            const struct {
                std::string_view name;
                int value;
                int top;
            } checks[] = {{"on/off", v.onoff, 1}, {"volume", v.volume, 255}, {"high", v.high, 20},
                          {"low", v.low, 20},     {"channel", v.channel, 16}, {"cd", v.cd, 102},
                          {"track", v.track, 102}, {"tuner", v.tuner, 205}};
            bool in_range = true;
            for (const auto& c : checks) {
                if (c.value <= c.top) continue;
                a.kind = Answer::Kind::OutOfRange;
                a.field = c.name;
                a.value = c.value;
                a.top = c.top;
                in_range = false;
                break;
            }
            if (!in_range) {
                discard(std::move(a));
                return out;
            }
            a.kind = Answer::Kind::Values;
        } else if (a.command == 0x84) {
            a.kind = Answer::Kind::Recorded;
            a.number = frame[4];
        } else if (a.command == 0x89) {
            a.kind = Answer::Kind::Status;
            // Byte 4 belongs to RC20 1, so byte 19 gives 16. The condition i + 1 < need keeps the
            // checksum out.
            for (size_t i = 4; i + 1 < need; ++i)
                if (frame[i] != 0) a.changed.push_back(static_cast<int>(i - 3));
        } else {
            a.kind = Answer::Kind::Done;
        }
        start += need;
        out.push_back(std::move(a));
    }
    // Removes the consumed answers in one go. After a 6-byte answer and 10 bytes of a 22-byte one,
    // start is 6 and the 10 bytes stay.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
    return out;
}

std::string read_line(const Rc20Values& v) {
    char line[128];
    // The values come from single bytes, at most three digits each, so the line fits the array
    // easily.
    std::snprintf(line, sizeof line, "RECDGRAM|READRESPONSE|%d|%d|%d|%d|%d|%d|%d|%d|%d\n", v.rc20, v.onoff, v.volume,
                  v.high, v.low, v.channel, v.cd, v.track, v.tuner);
    return line;
}

std::string status_line(int rc20) { return "RECDGRAM|STATUSCHANGE|" + std::to_string(rc20) + "\n"; }

std::string record_line(int ircode) { return "RECDGRAM|RECORDIRCODERESPONSE|" + std::to_string(ircode) + "\n"; }

}  // namespace vivaldi
