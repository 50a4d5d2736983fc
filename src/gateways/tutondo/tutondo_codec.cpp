// The Tutondo central's frames (see tutondo_codec.h).
#include "tutondo_codec.h"

#include <algorithm>
#include <strings.h>

#include "hex_text.h"

namespace tutondo {

namespace {

// Builds the 13-byte frames for the central, carries frames as hexadecimal text, and reads the
// central's replies. Incoming bytes pass through FrameReader, decode_reply, status_of and
// listener_line in that order; general_status, the range helpers and the scaling helpers then
// serve whoever interprets the values. What a tone or switch value means depends on the Encode, so
// that has to be known first. Only DelimitedReader keeps bytes between calls, and the MondoT
// serial reader builds on it as well.
char digit(int d) { return static_cast<char>('0' + d); }

// Three decimal digits in the central's 8-bit arithmetic.
int three_digits(const uint8_t* p) {
    // The difference wraps to a byte instead of failing, so a comma (44 - 48) counts as 252.
    const auto d = [](uint8_t c) { return static_cast<uint8_t>(c - '0'); };
    return static_cast<uint8_t>(100 * d(p[0]) + 10 * d(p[1]) + d(p[2]));
}

bool in(int v, int low, int high) { return v >= low && v <= high; }

}  // namespace

// Keeps the last two digits only, so 123 becomes "023", and a negative number gives characters
// that are not digits. Callers must keep to 0 to 99.
std::array<char, 3> two_digit_field(int number) { return {'0', digit(number / 10 % 10), digit(number % 10)}; }

// Command 15, zone 3 and value 40 give "w015,003,040" and a carriage return. The zone and value
// characters are written unchecked.
Frame command_frame(int command, std::array<char, 3> zone, std::array<char, 3> value) {
    const std::array<char, 3> c = two_digit_field(command);
    return {'w',
            static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2]),
            ',',
            static_cast<uint8_t>(zone[0]), static_cast<uint8_t>(zone[1]), static_cast<uint8_t>(zone[2]),
            ',',
            static_cast<uint8_t>(value[0]), static_cast<uint8_t>(value[1]), static_cast<uint8_t>(value[2]),
            '\r'};
}

// Nothing is range-checked here, unlike the MondoT status_read: zone 100 would be written "000".
Frame status_read(int command, int zone) { return command_frame(command, two_digit_field(zone), {'0', '0', '0'}); }

std::string hex_of(std::span<const uint8_t> bytes) {
    return hextext::text(bytes);
}

// All or nothing: the bytes gather in a local vector and reach the result only once the whole text
// has been read. Empty text succeeds with no bytes.
HexRead bytes_of_hex(std::string_view text) {
    HexRead out;
    // Rounds up because an odd last digit makes a byte of its own: "0D1" reads as 0D and 01.
    if ((text.size() + 1) / 2 > kMaxDatagram) return out;
    std::vector<uint8_t> bytes;
    bytes.reserve((text.size() + 1) / 2);
    for (size_t at = 0; at < text.size(); at += 2) {
        const std::string_view piece = text.substr(at, 2);
        int value = 0;
        for (char c : piece) {
            const int v = hextext::digit(c);
            if (v < 0) {
                // Reports the pair and where it starts, not the single bad character: "0DG1" gives
                // "G1" at offset 2.
                out.piece = std::string(piece);
                out.offset = static_cast<int>(at);
                return out;
            }
            value = value * 16 + v;
        }
        bytes.push_back(static_cast<uint8_t>(value));
    }
    out.ok = true;
    out.bytes = std::move(bytes);
    return out;
}

std::string speaker_line(std::span<const uint8_t> bytes) { return "SETRAWVALUE|" + hex_of(bytes) + "\n"; }

std::optional<Reply> decode_reply(std::span<const uint8_t> frame) {
    // The last number is read from bytes 15 to 17, so the minimum must never fall below 18. The
    // separators are not checked.
    if (frame.size() < kReplyMinBytes) return std::nullopt;
    return Reply{three_digits(&frame[3]), three_digits(&frame[7]), three_digits(&frame[11]), three_digits(&frame[15])};
}

DelimitedReader::Fed DelimitedReader::feed(std::span<const uint8_t> bytes) {
    Fed fed;
    // Held and new bytes are both discarded, so reading starts afresh with the next call.
    if (buffer_.size() + bytes.size() > capacity_) {
        buffer_.clear();
        fed.overflow = true;
        return fed;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    // One read may complete several frames, so the search repeats until none is left. The finder
    // must return an end above 0, or nothing would be erased and the loop would not finish.
    while (const std::optional<FrameBounds> frame = find_(buffer_)) {
        fed.frames.emplace_back(buffer_.begin() + static_cast<std::ptrdiff_t>(frame->start),
                                buffer_.begin() + static_cast<std::ptrdiff_t>(frame->end));
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(frame->end));
    }
    return fed;
}

namespace {

// "!" to the first carriage return after it.
std::optional<FrameBounds> reply_bounds(std::span<const uint8_t> held) {
    const auto start = std::find(held.begin(), held.end(), '!');
    if (start == held.end()) return std::nullopt;
    // Searching from the "!" keeps a stray carriage return before it from ending the frame.
    const auto end = std::find(start, held.end(), '\r');
    if (end == held.end()) return std::nullopt;
    return FrameBounds{static_cast<size_t>(start - held.begin()), static_cast<size_t>(end - held.begin()) + 1};
}

}  // namespace

FrameReader::FrameReader() : DelimitedReader(kAssemblyBytes, reply_bounds) {}

Encode encode_of(std::string_view text) {
    const auto is = [&](std::string_view word) {
        // The sizes are compared first because strncasecmp looks only at the given length; without
        // that "RD5612" would match RD561.
        return text.size() == word.size() && strncasecmp(text.data(), word.data(), word.size()) == 0;
    };
    if (is("MR6005/9005")) return Encode::MR;
    if (is("RD561")) return Encode::RD;
    return Encode::Unknown;
}

Status status_of(const Reply& r, Encode encode) {
    Status s;
    const auto refuse = [&](std::string_view what, int value, int low, int high) {
        s.refused = what;
        s.checked = value;
        s.low = low;
        s.high = high;
        return s;
    };
    const auto one_of = [&](std::initializer_list<int> commands) {
        return std::find(commands.begin(), commands.end(), r.command) != commands.end();
    };
    // The two tone groups are named by their read commands, because which one is high and which is
    // low depends on the encode.
    enum { General, Volume, Program, Balance, Tone54, Tone55, Suftif, None } kind = None;
    if (one_of({1, 2, 3, 4, 21, 22, 23, 24, 50})) kind = General;
    else if (one_of({5, 6, 15, 51})) kind = Volume;
    else if (one_of({13, 14, 19, 52})) kind = Program;
    else if (one_of({11, 12, 18, 53})) kind = Balance;
    else if (one_of({9, 10, 17, 54})) kind = Tone54;
    else if (one_of({7, 8, 16, 55})) kind = Tone55;
    else if (r.command == 20) kind = Suftif;
    // Tested before the zone, so an unknown command is reported as unsupported whatever zone it
    // carries.
    if (kind == None) {
        s.unsupported = true;
        return s;
    }
    if (!in(r.zone, 1, 40)) return refuse("zone number", r.zone, 1, 40);
    switch (kind) {
    case General:
        s.name = "GENERALSTATUSRESPONSE";
        break;
    case Volume:
        if (!in(r.value, 0, 48)) return refuse("zone volume", r.value, 0, 48);
        s.name = "VOLUMESTATUSRESPONSE";
        break;
    case Program:
        if (!in(r.value, 1, 9)) return refuse("zone program", r.value, 1, 9);
        s.name = "PROGRAMSTATUSRESPONSE";
        break;
    case Balance:
        // The line names the MR6005/9005 range although RD561 values up to 80 pass.
        if (!in(r.value, 0, 80)) return refuse("zone balance", r.value, 0, 42);
        s.name = "BALANCESTATUSRESPONSE";
        break;
    case Tone54:
    case Tone55: {
        // Only the tones need the encode here; the other kinds are named even when it is Unknown.
        if (encode == Encode::Unknown) {
            s.unknown_encode = true;
            return s;
        }
        const int top = encode == Encode::MR ? 10 : 14;
        if (!in(r.value, 0, top)) {
            if (kind == Tone54) return refuse("zone high", r.value, 0, top);
            return refuse("zone low", r.value, 0, 10);
        }
        // The RD561 answers the low level to 54 and the high one to 55.
        const bool high = (kind == Tone54) == (encode == Encode::MR);
        // For MR, 54 is high and 55 is low. For RD, 54 compares true with false and becomes low,
        // while 55 compares false with false and becomes high.
        s.name = high ? "HIGHSTATUSRESPONSE" : "LOWSTATUSRESPONSE";
        break;
    }
    case Suftif:
        if (!in(r.value, 1, 10)) return refuse("zone suf/tif command", r.value, 1, 10);
        s.name = "SUFTIFSTATUSRESPONSE";
        break;
    case None:
        break;
    }
    return s;
}

std::string listener_line(std::string_view name, const Reply& r) {
    return "RECDGRAM|" + std::string(name) + "|" + std::to_string(r.command) + "|" + std::to_string(r.zone) + "|" +
           std::to_string(r.third) + "|" + std::to_string(r.value) + "\n";
}

// MR value 5 (binary 0101) gives OnOff 1, Standby 0, Sleep 1, Mute 0. RD value 3 sets OnOff,
// Standby and Mute to 1, the first two from the same bit, and leaves Sleep at its default. An
// Unknown encode leaves all four at their defaults.
Switches general_status(int value, Encode encode) {
    Switches s;
    if (encode == Encode::MR) {
        s.OnOff = value & 1;
        s.Standby = (value >> 1) & 1;
        s.Sleep = (value >> 2) & 1;
        s.Mute = (value >> 3) & 1;
    } else if (encode == Encode::RD) {
        s.OnOff = value & 1;
        s.Standby = value & 1;
        s.Mute = (value >> 1) & 1;
    }
    return s;
}

// These limits must agree with `top` in status_of, which checks the same values earlier.
std::optional<Range> tone_range(Encode encode) {
    if (encode == Encode::MR) return Range{0, 10};
    if (encode == Encode::RD) return Range{0, 14};
    return std::nullopt;
}

// Stricter than status_of, which passes a balance up to 80 for either encode: 50 gets through
// there but lies outside the MR range.
std::optional<Range> balance_range(Encode encode) {
    if (encode == Encode::MR) return Range{0, 42};
    if (encode == Encode::RD) return Range{0, 80};
    return std::nullopt;
}

// Narrowing to float before truncating rounds a product a hair under a whole number up to it:
// 99.99999999 becomes 100, not 99.
int scaled_up(int steps, double factor) {
    return static_cast<int>(static_cast<float>(static_cast<double>(steps) * factor));
}

// The divisor must not be zero, and the quotient must fit an int, because nothing is checked
// before the cast.
int scaled_down(long percent, double divisor) {
    return static_cast<int>(static_cast<float>(static_cast<double>(percent) / divisor));
}

}  // namespace tutondo
