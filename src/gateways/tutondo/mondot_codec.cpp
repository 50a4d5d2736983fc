// The MondoT central's frames (see mondot_codec.h).
#include "mondot_codec.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace mondot {

namespace {

// Turns SET requests into frames for either link, and the central's bytes back into checked, named
// text lines. On the way out, plan_set finds the request's row in kSetRows, checks the payload and
// builds the frame through plain, serial or network. On the way in, SerialReader or NetworkFramer
// cuts the bytes into frames, decode_serial or decode_network reads one into a Status, classify
// names or refuses it, and listener_line writes it out. Only the reader and the framer keep state
// between calls.
constexpr int kNone = 0;

// The SET table. The divisors are 1.25, 3.332 and 8.332 on the way to the
// central (3.332, not the 3.334 of the way back, so that 100 gives 30 and 12).
constexpr SetRow kSetRows[] = {
    {1, 4, PayloadUse::None, ZoneUse::Zone, 0, 1, 0, "", 50},
    {21, 24, PayloadUse::None, ZoneUse::Zone, 0, 1, 0, "", 50},
    {5, 6, PayloadUse::None, ZoneUse::Zone, 0, 1, 0, "", 51},
    {7, 8, PayloadUse::None, ZoneUse::Zone, 0, 1, 0, "", 55},
    {9, 10, PayloadUse::None, ZoneUse::Zone, 0, 1, 0, "", 54},
    {11, 12, PayloadUse::None, ZoneUse::Zone, 0, 1, 0, "", 53},
    {13, 14, PayloadUse::None, ZoneUse::Zone, 0, 1, 0, "", 52},
    {50, 55, PayloadUse::None, ZoneUse::Zone, 0, 1, 0, "", kNone},
    {15, 15, PayloadUse::Divided, ZoneUse::Zone, 1.25, 0, 100, "volume", 51},
    {16, 16, PayloadUse::Divided, ZoneUse::Zone, 3.332, 0, 100, "low", 55},
    {17, 17, PayloadUse::Divided, ZoneUse::Zone, 3.332, 0, 100, "high", 54},
    {18, 18, PayloadUse::Divided, ZoneUse::Zone, 8.332, 0, 100, "balance", 53},
    {19, 19, PayloadUse::Program, ZoneUse::Zone, 0, 0, 8, "program", 52},
    {20, 20, PayloadUse::SufTif, ZoneUse::Zone, 0, 1, 120, "command", kNone},
    {25, 26, PayloadUse::None, ZoneUse::Zero, 0, 1, 0, "", kNone},
    {56, 58, PayloadUse::None, ZoneUse::Zero, 0, 1, 0, "", kNone},
    {91, 92, PayloadUse::None, ZoneUse::Zero, 0, 1, 0, "", kNone},
    {27, 27, PayloadUse::AsIs, ZoneUse::Zone, 0, 0, 1, "Loud", 50},
    {90, 90, PayloadUse::None, ZoneUse::Fixed, 0, 1, 0, "", kNone},
};

// The commands after which no status read is refreshed (post_refresh_also stays clear).
bool without_refresh(int command) {
    // These are exactly the commands whose rows take a Zero or Fixed zone, so a new row of that
    // kind belongs here too; otherwise plan_set would ask for a refresh on the serial link.
    return command == 25 || command == 26 || (command >= 56 && command <= 58) || (command >= 90 && command <= 92);
}

char digit(int d) { return static_cast<char>('0' + d); }

// Needed because the builders cut silently: two_digit_field would write 123 as "023", and a
// network byte would turn 300 into 44.
bool fits(int value, Link link) {
    return link == Link::Serial ? (value >= 0 && value <= 99) : (value >= 0 && value <= 255);
}

// Takes ready characters and checks nothing, so a caller can write a hundreds digit that plain
// would refuse.
Frame serial(int command, std::array<char, 3> zone, std::array<char, 3> value) {
    return {tutondo::command_frame(command, zone, value), kSerialFrameBytes};
}

// The bytes after the third stay zero, which matters because comparing two Frames compares the
// whole array and not just the view.
Frame network(int command, int address, int value) {
    Frame f;
    f.bytes[0] = static_cast<uint8_t>(command);
    f.bytes[1] = static_cast<uint8_t>(address);
    f.bytes[2] = static_cast<uint8_t>(value);
    f.length = kNetworkFrameBytes;
    return f;
}

// A frame of the usual shape: the command, the zone (or address) and the value
// each in its field; none when a field cannot carry its number.
std::optional<Frame> plain(int command, int zone, int value, Link link) {
    if (!fits(zone, link) || !fits(value, link)) return std::nullopt;
    if (link == Link::Network) return network(command, zone, value);
    return serial(command, tutondo::two_digit_field(zone), tutondo::two_digit_field(value));
}

// Three decimal digits in the central's 8-bit arithmetic ("300" is 44).
int three_digits(const uint8_t* p) {
    // A byte that is no digit is not refused: the difference wraps, so a blank (32 - 48) counts as
    // 240.
    const auto d = [](uint8_t c) { return static_cast<uint8_t>(c - '0'); };
    return static_cast<uint8_t>(100 * d(p[0]) + 10 * d(p[1]) + d(p[2]));
}

bool one_of(int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

}  // namespace

size_t frame_bytes(Link link) { return link == Link::Serial ? kSerialFrameBytes : kNetworkFrameBytes; }

std::optional<Frame> status_read(int command, int zone, Link link) { return plain(command, zone, 0, link); }
// The 5 in the value field sets this apart from status_read(50), which sends 0; the decoders look
// for five extras when a command 50 frame comes back with length 5.
std::optional<Frame> zone_poll(int zone, Link link) { return plain(50, zone, 5, link); }

std::optional<Frame> supersource_poll(int source, Link link) {
    // The serial form names the source from 1, in one digit ("062,00N,000").
    if (link == Link::Network) return plain(62, source, 0, link);
    // Source 8 is the last that fits, since it is written as 9; source 0 goes out as "001" here
    // but as byte 0 on the network.
    if (source < 0 || source > 8) return std::nullopt;
    return serial(62, {'0', '0', digit(source + 1)}, {'0', '0', '0'});
}

std::span<const SetRow> set_rows() { return kSetRows; }

// The row ranges do not overlap, so the order of the table does not matter. The pointer is into a
// constant table and stays valid.
const SetRow* set_row(int command) {
    for (const SetRow& row : kSetRows)
        if (command >= row.first && command <= row.last) return &row;
    return nullptr;
}

// A broken range does not by itself stop the request: outside the Program row the frame is still
// built, with `range` set beside it. Volume 110 on the serial link reports 0 to 100, yet queues
// 110 / 1.25 = 88. The caller must therefore look at both `range` and `outcome`.
SetPlan plan_set(int command, int zone, int32_t payload, Link link) {
    SetPlan plan;
    const SetRow* row = set_row(command);
    if (row == nullptr) return plan;
    if (row->low <= row->high && (payload < row->low || payload > row->high)) {
        plan.range = RangeError{row->label, row->low, row->high, payload, false};
        if (row->payload == PayloadUse::Program && payload >= 100 && payload <= 114) plan.range->video = true;
    }
    plan.queue_zone = zone;
    std::optional<Frame> frame;
    switch (row->payload) {
        case PayloadUse::Program:
            // The one row where a range error ends the plan, so a program outside 0 to 8 never
            // reaches a frame.
            if (plan.range) {
                plan.outcome = SetPlan::Outcome::NothingQueued;
                return plan;
            }
            frame = plain(command, zone, payload, link);
            break;
        case PayloadUse::Divided: {
            // Truncation is toward zero, so a volume payload of -1 gives 0 and is queued with its
            // range error, while -2 gives -1 and is unwritable.
            const double value = std::trunc(static_cast<double>(payload) / row->divisor);
            // A quotient beyond a million either way becomes -1, which fits refuses on both links.
            frame = plain(command, zone, value < -1e6 || value > 1e6 ? -1 : static_cast<int>(value), link);
            break;
        }
        case PayloadUse::AsIs: frame = plain(command, zone, payload, link); break;
        case PayloadUse::SufTif:
            // The address names a zone up to 128 and a device above it; the
            // serial form writes the hundreds digit and Z - 128, the network
            // form one byte, and the payload travels only on the network.
            if (link == Link::Serial) {
                // Address 170 reduces to 42 and is written "142". Only 0 to 99 and 129 to 227
                // pass; 100 to 128 are not reduced and do not fit two digits, so they leave
                // `frame` empty and end as Unwritable.
                const int reduced = zone > 128 ? zone - 128 : zone;
                if (zone < 0 || reduced > 99) break;
                plan.queue_zone = reduced;
                const char hundreds = zone > 128 ? digit(zone / 100 % 10) : '0';
                frame = serial(command, {hundreds, digit(reduced / 10), digit(reduced % 10)}, {'0', '0', '1'});
            } else {
                // Every network request of this kind goes into the queue of zone 1, whatever it
                // addresses. Zones are sent from zero, so 5 goes out as 4 and 170 stays 170; zone
                // 0 becomes -1 and is refused.
                plan.queue_zone = 1;
                frame = plain(command, zone <= 128 ? zone - 1 : zone, payload, link);
            }
            break;
        case PayloadUse::None:
            // The fixed frame skips plain because "170" would fail the two-digit check. The
            // request's zone is not written, but it still selects the queue through queue_zone.
            if (row->zone == ZoneUse::Fixed)
                frame = link == Link::Serial ? serial(command, {'1', '7', '0'}, {'1', '7', '0'})
                                             : network(command, 150, 150);
            else
                frame = plain(command, row->zone == ZoneUse::Zero ? 0 : zone, 0, link);
            break;
    }
    // Reached when a field did not fit; `range` and `queue_zone` keep what was set, so both can
    // still be reported.
    if (!frame) {
        plan.outcome = SetPlan::Outcome::Unwritable;
        return plan;
    }
    plan.outcome = SetPlan::Outcome::Queue;
    plan.frame = *frame;
    if (link == Link::Serial && !without_refresh(command)) {
        plan.refresh = true;
        // The read is for the zone just commanded, so its field is known to fit. Command 15
        // (volume), for example, is followed by a read with 51.
        if (row->follow_up != kNone) plan.follow_up = status_read(row->follow_up, plan.queue_zone, link);
    }
    return plan;
}

// ---- Status frames ----------------------------------------------------------------------------

std::optional<Status> decode_serial(std::span<const uint8_t> frame) {
    // "!S,CCC,NNN,LLL,VVV" and its end pair; the five extras add ",DDD" each.
    constexpr size_t kPlain = 18 + 2;
    constexpr size_t kExtended = 38 + 2;
    if (frame.size() < kPlain) return std::nullopt;
    // Only these four commas are checked. The digits between them, and the commas between the
    // extras, are taken as they come.
    for (size_t comma : {2u, 6u, 10u, 14u})
        if (frame[comma] != ',') return std::nullopt;
    Status s;
    s.command = three_digits(&frame[3]);
    s.number = three_digits(&frame[7]);
    s.length = three_digits(&frame[11]);
    s.value = three_digits(&frame[15]);
    // A frame that announces five extras but is too short for them is refused whole, not decoded
    // without them.
    if (s.command == 50 && s.length == 5) {
        if (frame.size() < kExtended) return std::nullopt;
        std::array<int, 5> extras{};
        for (size_t i = 0; i < extras.size(); ++i) extras[i] = three_digits(&frame[19 + 4 * i]);
        s.extras = extras;
    }
    return s;
}

namespace {

// "!S" to the first end pair after it; noise before the frame goes with it.
std::optional<tutondo::FrameBounds> serial_bounds(std::span<const uint8_t> held) {
    static constexpr uint8_t kStart[] = {'!', 'S'};
    const auto start = std::search(held.begin(), held.end(), std::begin(kStart), std::end(kStart));
    if (start == held.end()) return std::nullopt;
    // The pair needs two bytes, so a lone carriage return at the end of what is held waits for the
    // next read.
    for (auto at = start; at + 1 < held.end(); ++at) {
        if ((at[0] == '\r' && at[1] == '\n') || (at[0] == '\n' && at[1] == '\r'))
            return tutondo::FrameBounds{static_cast<size_t>(start - held.begin()),
                                        static_cast<size_t>(at - held.begin()) + 2};
    }
    return std::nullopt;
}

}  // namespace

SerialReader::SerialReader() : tutondo::DelimitedReader(kSerialAssemblyBytes, serial_bounds) {}

NetworkFramer::Fed NetworkFramer::feed(std::span<const uint8_t> datagram) {
    Fed fed;
    // The datagram is refused whole and the bytes already held stay as they were, unlike
    // DelimitedReader, which empties its buffer.
    if (buffer_.size() + datagram.size() > kNetworkAssemblyBytes) {
        fed.overflow = true;
        return fed;
    }
    buffer_.insert(buffer_.end(), datagram.begin(), datagram.end());
    for (;;) {
        const auto marker = std::find_if(buffer_.begin(), buffer_.end(), [](uint8_t b) { return b == '#' || b == '!'; });
        // Without a marker the bytes are kept, and the next datagram is joined to them.
        if (marker == buffer_.end()) break;
        const size_t at = static_cast<size_t>(marker - buffer_.begin());
        // A frame starts three bytes before its marker. With the marker at index 1, two bytes are
        // dropped and the search goes on behind it.
        if (at < 3) {
            fed.dropped += at + 1;
            buffer_.erase(buffer_.begin(), marker + 1);
            continue;
        }
        // The frame runs to the end of what is held: a datagram is one frame.
        fed.frames.push_back({*marker == '!', std::vector<uint8_t>(marker - 3, buffer_.end())});
        // The frame took everything to the end, so the next search finds nothing and the loop
        // stops. Bytes more than three before the marker go too, without being counted in
        // `dropped`.
        buffer_.clear();
    }
    return fed;
}

Status decode_network(std::span<const uint8_t> frame) {
    const auto byte = [&](size_t i) -> int { return i < frame.size() ? frame[i] : 0; };
    Status s;
    s.command = byte(0);
    s.number = byte(1);
    s.length = byte(2);
    s.value = byte(4);
    if (s.command == 50 && s.length == 5) s.extras = std::array<int, 5>{byte(5), byte(6), byte(7), byte(8), byte(9)};
    // The text starts at byte 4, the byte also read as `value`; listener_line prefers the text.
    if (s.command == 62) {
        std::string raw(frame.size() > 4 ? reinterpret_cast<const char*>(frame.data()) + 4 : "",
                        frame.size() > 4 ? frame.size() - 4 : 0);
        // The central's text is a C string: it ends at its first zero byte.
        raw.resize(std::min(raw.size(), raw.find('\0')));
        s.text = clean_source_text(raw);
    }
    return s;
}

std::string clean_source_text(std::string_view raw) {
    std::string text(raw.substr(0, kSourceTextChars));
    // Blanks are trimmed before the other characters become blanks: a tab at
    // the end stays as a trailing blank.
    while (!text.empty() && text.back() == ' ') text.pop_back();
    for (char& c : text)
        if (c == '\t' || c == '\'' || c == '~' || c == '|' || c == '\n') c = ' ';
    // Keeps the payload field of the listener line from being empty.
    if (text.empty()) text = " ";
    return text;
}

// ---- Classification ---------------------------------------------------------------------------

namespace {

// The command lists stay valid because kClassRows is initialised in place with static lifetime; a
// copied row would not keep its list's elements alive.
struct ClassRow {
    std::initializer_list<int> commands;
    std::string_view name;
    Range number;
    std::string_view value_word;  // empty: the value is not checked
    Range value;
};

// Each command stands in one row only. An empty value word leaves the value unchecked, so its {0,
// 0} is never read.
const ClassRow kClassRows[] = {
    {{1, 2, 3, 4, 21, 22, 23, 24, 27, 50}, "GENERALSTATUSRESPONSE", {1, 48}, "", {0, 0}},
    {{5, 6, 15, 51}, "VOLUMESTATUSRESPONSE", {1, 48}, "zone volume", kVolumeRange},
    {{7, 8, 16, 55}, "LOWSTATUSRESPONSE", {1, 48}, "zone low", kToneRange},
    {{9, 10, 17, 54}, "HIGHSTATUSRESPONSE", {1, 48}, "zone high", kToneRange},
    {{11, 12, 18, 53}, "BALANCESTATUSRESPONSE", {1, 48}, "zone balance", kBalanceRange},
    {{13, 14, 19, 52}, "PROGRAMSTATUSRESPONSE", {1, 48}, "zone program", {0, 232}},
    {{20}, "SUFTIFSTATUSRESPONSE", {0, 176}, "zone suf/tif command", {1, 10}},
};

}  // namespace

// An empty `name` has two meanings: with `refused` set a range check failed, without it the
// command is not one to forward.
Class classify(const Status& s, Link link) {
    Class c;
    const auto refuse = [&](std::string_view what, int checked, Range range) {
        c.refused = what;
        c.checked = checked;
        c.low = range.low;
        c.high = range.high;
        return c;
    };
    // Kept out of the table because it depends on the link: on the serial link command 62 gets no
    // name.
    if (s.command == 62) {
        if (link != Link::Network) return c;
        if (s.number < 0 || s.number > 3) return refuse("source number", s.number, {0, 3});
        c.name = "SUPERSOURCESTATUSRESPONSE";
        return c;
    }
    for (const ClassRow& row : kClassRows) {
        if (!one_of(s.command, row.commands)) continue;
        // The number is checked before the value, so a frame wrong in both reports only its
        // number.
        if (s.number < row.number.low || s.number > row.number.high) return refuse("zone number", s.number, row.number);
        if (!row.value_word.empty() && (s.value < row.value.low || s.value > row.value.high))
            return refuse(row.value_word, s.value, row.value);
        c.name = row.name;
        return c;
    }
    return c;
}

std::string listener_line(std::string_view name, const Status& s) {
    std::string payload;
    if (s.command == 62 && s.text) {
        payload = *s.text;
    } else {
        // With extras the payload becomes a comma list: value 1 and extras 40, 2, 6, 15, 15 give
        // "1,40,2,6,15,15".
        payload = std::to_string(s.value);
        if (s.command == 50 && s.extras)
            for (int v : *s.extras) payload += "," + std::to_string(v);
    }
    return "RECDGRAM|" + std::string(name) + "|" + std::to_string(s.command) + "|" + std::to_string(s.number) + "|" +
           std::to_string(s.length) + "|" + payload + "\n";
}

int scaled_for_core(int value, double factor) { return static_cast<int>(std::trunc(value * factor)); }

}  // namespace mondot
