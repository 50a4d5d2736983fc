// The Tecnoalarm datagram codec (see tecnout_codec.h).
#include "tecnout_codec.h"

#include <algorithm>
#include <cstdio>

#include "crc16.h"
#include "hex_text.h"
#include "whole_number.h"

namespace tecnout {

namespace {

bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A number as every payload text spells it: leading blanks, a sign, digits
// and nothing behind them.
std::optional<int> whole(std::string_view token, int low, int high) {
    const NumberRead read = whole_number(token, NumberRule::Strtol32NotEmpty);
    if (!read || read.value < low || read.value > high) return std::nullopt;
    return static_cast<int>(read.value);
}

struct ItemWords {
    int count;
    std::string_view start, end, single, number, operation, management;
};

const ItemWords& words(Item item) {
    static constexpr ItemWords kZone{kZoneCount,           "starting range zone number", "ending range zone number",
                                     "single zone number", "zone number",                "zone operation",
                                     "zone management"};
    static constexpr ItemWords kProgram{kProgramCount,           "starting range program number",
                                        "ending range program number", "single program number",
                                        "program number",        "program operation",
                                        "program management"};
    static constexpr ItemWords kExpansion{kExpansionCount,           "starting range expansion number",
                                          "ending range expansion number", "single expansion number",
                                          "expansion number",        "expansion operation",
                                          "expansion management"};
    return item == Item::Zone ? kZone : item == Item::Program ? kProgram : kExpansion;
}

PayloadRead number_fault(std::string_view field) { return {PayloadFault::Number, field, 0, 0}; }

void put16(std::vector<uint8_t>& out, int value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// The checks every status decoder makes before it reads: a payload, a text
// long enough for the data length, the item inside the reply's and the
// panel's numbers, and `width` bytes of the item inside the data length.
std::optional<Decoded> check_item(int data_length, std::string_view hex, int index, int first, int last,
                                  int spec_high, int width, int64_t& offset) {
    if (hex.empty()) return Decoded{StatusFault::Empty};
    const int64_t need_chars = 2 * static_cast<int64_t>(data_length);
    if (data_length < 0 || static_cast<int64_t>(hex.size()) < need_chars) {
        Decoded d{StatusFault::Short};
        d.have = static_cast<int>(hex.size());
        d.need = static_cast<int>(std::clamp<int64_t>(need_chars, INT32_MIN, INT32_MAX));
        return d;
    }
    if (index < first || index > last) {
        Decoded d{StatusFault::PlantBound};
        d.have = index;
        return d;
    }
    if (index < 1 || index > spec_high) {
        Decoded d{StatusFault::PanelBound};
        d.have = index;
        d.need = spec_high;
        return d;
    }
    offset = static_cast<int64_t>(width) * (static_cast<int64_t>(index) - first);
    if (offset + width > data_length) {
        Decoded d{StatusFault::Beyond};
        d.have = data_length;
        d.need = static_cast<int>(std::min<int64_t>(offset + width, INT32_MAX));
        return d;
    }
    return std::nullopt;
}

}  // namespace

const CommandRow* command_row(std::string_view name) {
    for (const CommandRow& row : kCommands)
        if (same_word(row.name, name)) return &row;
    return nullptr;
}

uint16_t datagram_crc(std::span<const uint8_t> datagram) {
    return datagram.size() < 3 ? crc_16({}) : crc_16(datagram.first(datagram.size() - 3));
}

bool crc_matches(std::span<const uint8_t> datagram) {
    if (datagram.size() < kHeader + kTrailer) return false;
    const uint16_t crc = datagram_crc(datagram);
    const size_t l = datagram.size();
    return datagram[l - 2] == (crc & 0xFF) && datagram[l - 1] == (crc >> 8);
}

// ---- User codes ---------------------------------------------------------------------------------

CodeFault user_code_bcd(std::string_view code, std::array<uint8_t, 3>& out) {
    if (code.empty()) return CodeFault::Empty;
    if (code.size() > kUserCodeDigits) return CodeFault::TooLong;
    if (!whole_number(code, NumberRule::Strtol32NotEmpty)) return CodeFault::NotNumber;
    if (!std::all_of(code.begin(), code.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return CodeFault::NotDigit;
    out = {};
    for (size_t i = 0; i < code.size(); ++i) {
        const auto digit = static_cast<uint8_t>(code[i] - '0');
        out[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit : digit << 4);
    }
    return CodeFault::None;
}

std::string bcd_user_code(std::span<const uint8_t, 3> bytes) {
    std::string code;
    for (const uint8_t b : bytes) {
        code += static_cast<char>('0' + (b & 0x0F));
        code += static_cast<char>('0' + (b >> 4));
    }
    return code;
}

// ---- Payload texts ------------------------------------------------------------------------------

PayloadRead read_range(std::string_view payload, Item item) {
    const ItemWords& w = words(item);
    const size_t dash = payload.find('-');
    if (dash == std::string_view::npos) {
        const auto n = whole(payload, 1, w.count);
        if (!n) return number_fault(w.single);
        return {PayloadFault::None, {}, *n, *n};
    }
    const auto a = whole(payload.substr(0, dash), 1, w.count);
    if (!a) return number_fault(w.start);
    const auto b = whole(payload.substr(dash + 1), 1, w.count);
    if (!b) return number_fault(w.end);
    // One item is asked as "5": "5-5" is as wrong as "6-5".
    if (*a >= *b) return {PayloadFault::Interval, w.number, *a, *b};
    return {PayloadFault::None, {}, *a, *b};
}

PayloadRead read_management_number(std::string_view payload, Item item) {
    const ItemWords& w = words(item);
    const size_t semicolon = payload.find(';');
    if (semicolon == std::string_view::npos) return {PayloadFault::Format, w.management, 0, 0};
    const auto n = whole(payload.substr(0, semicolon), 1, w.count);
    if (!n) return number_fault(w.number);
    return {PayloadFault::None, {}, *n, 0};
}

PayloadRead read_management(std::string_view payload, Item item) {
    PayloadRead read = read_management_number(payload, item);
    if (read.fault != PayloadFault::None) return read;
    const ItemWords& w = words(item);
    const auto op = whole(payload.substr(payload.find(';') + 1), 0, 5);
    const bool allowed = op && (item == Item::Zone ? *op <= 1 : (*op == 0 || *op == 2 || *op == 4 || *op == 5));
    if (!allowed) return number_fault(w.operation);
    read.second = *op;
    return read;
}

PayloadRead read_log_number(std::string_view payload) {
    const auto n = whole(payload, 1, kLogRecordCount);
    if (!n) return number_fault("log number");
    return {PayloadFault::None, {}, *n, *n};
}

DateTimeRead read_date_time(std::string_view payload) {
    DateTimeRead out;
    const size_t blank = payload.find(' ');
    const std::string_view date = payload.substr(0, blank);
    const std::string_view time = blank == std::string_view::npos ? std::string_view() : payload.substr(blank + 1);
    // A token whose separator is missing reads as empty and is refused as a number.
    const auto cut = [](std::string_view& rest, char separator) {
        const size_t at = rest.find(separator);
        const std::string_view token = rest.substr(0, at);
        rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
        return token;
    };
    std::string_view d = date;
    const std::string_view day_text = cut(d, '-');
    const std::string_view month_text = cut(d, '-');
    const std::string_view year_text = d;
    std::string_view t = time;
    const std::string_view hour_text = cut(t, ':');
    const std::string_view minute_text = t;
    struct Field {
        std::string_view text, word;
        int low, high, offset;
        size_t at;
    };
    const Field fields[] = {{day_text, "day number", 1, 31, 0, 3},       {month_text, "month number", 0, 11, 0, 4},
                            {year_text, "year number", 2000, 2099, 2000, 5}, {hour_text, "hour number", 0, 23, 0, 2},
                            {minute_text, "minute number", 0, 59, 0, 1}};
    for (const Field& f : fields) {
        const auto n = whole(f.text, f.low, f.high);
        if (!n) {
            out.fault = PayloadFault::Number;
            out.field = f.word;
            out.bytes = {};
            return out;
        }
        out.bytes[f.at] = static_cast<uint8_t>(*n - f.offset);
    }
    return out;
}

std::string_view converter_word(Converter converter) {
    switch (converter) {
        case Converter::Zone: return "zone";
        case Converter::ZoneExt: return "zone ext";
        case Converter::Program: return "program";
        case Converter::LogDownload: return "log download";
        case Converter::DateTime: return "date time";
        case Converter::ProgramManagement: return "program management";
        case Converter::ZoneManagement: return "zone management";
        case Converter::Expansion: return "expansion";
        case Converter::None:
        case Converter::Central: break;
    }
    return "";
}

PayloadBytes payload_bytes(const CommandRow& row, std::string_view payload) {
    PayloadBytes out;
    const auto range = [&](Item item) {
        out.read = read_range(payload, item);
        if (out.read.fault != PayloadFault::None) return;
        put16(out.bytes, out.read.first);
        put16(out.bytes, out.read.second);
    };
    const auto management = [&](Item item) {
        out.read = read_management(payload, item);
        if (out.read.fault != PayloadFault::None) return;
        put16(out.bytes, out.read.first);
        out.bytes.push_back(static_cast<uint8_t>(out.read.second));
    };
    switch (row.converter) {
        case Converter::None: break;
        case Converter::Zone:
        case Converter::ZoneExt: range(Item::Zone); break;
        case Converter::Program: range(Item::Program); break;
        case Converter::Expansion: range(Item::Expansion); break;
        case Converter::Central: out.bytes = {0x01, 0x00, 0x01, 0x00}; break;
        case Converter::LogDownload:
            out.read = read_log_number(payload);
            if (out.read.fault == PayloadFault::None) put16(out.bytes, out.read.first);
            break;
        case Converter::DateTime: {
            const DateTimeRead dt = read_date_time(payload);
            out.read.fault = dt.fault;
            out.read.field = dt.field;
            if (dt.fault == PayloadFault::None) out.bytes.assign(dt.bytes.begin(), dt.bytes.end());
            break;
        }
        case Converter::ProgramManagement: management(Item::Program); break;
        case Converter::ZoneManagement: management(Item::Zone); break;
    }
    return out;
}

// ---- Building -----------------------------------------------------------------------------------

Built build_datagram(std::string_view user_code, std::string_view command, std::string_view payload) {
    Built built;
    built.row = command_row(command);
    if (built.row == nullptr) {
        built.fault = BuildFault::Unknown;
        return built;
    }
    std::array<uint8_t, 3> code{};
    built.code_fault = user_code_bcd(user_code, code);
    if (built.code_fault != CodeFault::None) {
        built.fault = BuildFault::UserCode;
        return built;
    }
    PayloadBytes body = payload_bytes(*built.row, payload);
    if (body.read.fault != PayloadFault::None) {
        built.fault = BuildFault::Payload;
        built.payload_fault = body.read;
        return built;
    }
    std::vector<uint8_t>& d = built.datagram;
    d = {kStx, code[0], code[1], code[2], built.row->code, built.row->payload_bytes};
    d.insert(d.end(), body.bytes.begin(), body.bytes.end());
    d.resize(d.size() + kTrailer);
    const uint16_t crc = datagram_crc(d);
    d[d.size() - 2] = static_cast<uint8_t>(crc & 0xFF);
    d[d.size() - 1] = static_cast<uint8_t>(crc >> 8);
    return built;
}

// ---- Replies ------------------------------------------------------------------------------------

std::string to_hex(std::span<const uint8_t> bytes) {
    return hextext::text(bytes);
}

Reply read_reply(std::span<const uint8_t> datagram) {
    Reply reply;
    if (datagram.empty()) {
        reply.fault = ReplyFault::Empty;
        return reply;
    }
    if (datagram[0] != kStx) {
        reply.fault = ReplyFault::NotStx;
        reply.byte = datagram[0];
        return reply;
    }
    if (datagram.size() < kHeader) {
        reply.fault = ReplyFault::Short;
        reply.byte = static_cast<int>(datagram.size());
        reply.need = static_cast<int>(kHeader);
        return reply;
    }
    const uint8_t code = datagram[4];
    if (code != kAck && code != kNak && code != kBusy) {
        reply.fault = ReplyFault::ReplyCode;
        reply.byte = code;
        return reply;
    }
    const size_t n = datagram[5];
    if (datagram.size() < kHeader + n) {
        reply.fault = ReplyFault::Short;
        reply.byte = static_cast<int>(std::min<size_t>(datagram.size(), INT32_MAX));
        reply.need = static_cast<int>(kHeader + n);
        return reply;
    }
    reply.user_code = bcd_user_code(datagram.subspan<1, 3>());
    reply.word = code == kAck ? "ACK" : code == kNak ? "NAK" : "BUSY";
    reply.data_length = std::to_string(n);
    reply.payload = n == 0 ? "NO-PAYLOAD" : to_hex(datagram.subspan(kHeader, n));
    return reply;
}

// ---- Status words -------------------------------------------------------------------------------

Decoded zone_status(int data_length, std::string_view hex, int zone, int first, int last) {
    int64_t offset = 0;
    if (auto refused = check_item(data_length, hex, zone, first, last, kZoneCount, 2, offset)) return *refused;
    const auto low = hextext::byte_at(hex, static_cast<size_t>(offset));
    const auto high = hextext::byte_at(hex, static_cast<size_t>(offset + 1));
    if (!low || !high) return Decoded{StatusFault::NotHex};
    Decoded d;
    d.status = static_cast<uint8_t>((*low & 7) | (*high & 7) << 3);
    return d;
}

Decoded program_status(int data_length, std::string_view hex, int program, int first, int last) {
    int64_t offset = 0;
    if (auto refused = check_item(data_length, hex, program, first, last, kProgramCount, 1, offset)) return *refused;
    const auto byte = hextext::byte_at(hex, static_cast<size_t>(offset));
    if (!byte) return Decoded{StatusFault::NotHex};
    Decoded d;
    if (*byte & 0x20) {
        d.status = 8;
    } else if ((*byte & 7) == 7) {
        d.fault = StatusFault::Value;
        d.value = *byte;
    } else {
        d.status = (*byte & 7) == 0 ? 0 : 3;
    }
    return d;
}

Decoded output_status(int data_length, std::string_view hex, int expansion, int first, int last, int output) {
    constexpr int kBlock = 10;
    if (hex.empty()) return Decoded{StatusFault::Empty};
    const int64_t order = static_cast<int64_t>(last) - first;
    if (order < 0 || order > 3) {
        Decoded d{StatusFault::Order};
        d.value = static_cast<int>(std::clamp<int64_t>(order, INT32_MIN, INT32_MAX));
        return d;
    }
    if (data_length != kBlock * (order + 1)) {
        Decoded d{StatusFault::Mismatch};
        d.value = static_cast<int>(order);
        return d;
    }
    if (output < 1 || output > kOutputsPerExpansion) {
        Decoded d{StatusFault::PanelBound};
        d.have = output;
        d.need = kOutputsPerExpansion;
        return d;
    }
    int64_t offset = 0;
    if (auto refused = check_item(data_length, hex, expansion, first, last, kExpansionCount, kBlock, offset))
        return *refused;
    const int k = (output - 1) / 8;
    const int bit = (output - 1) % 8;
    const auto a = hextext::byte_at(hex, static_cast<size_t>(offset + 3 - k));
    const auto b = hextext::byte_at(hex, static_cast<size_t>(offset + 7 - k));
    if (!a || !b) return Decoded{StatusFault::NotHex};
    if (*a >> bit & 1) return Decoded{StatusFault::Faulty};
    Decoded d;
    d.status = static_cast<uint8_t>(*b >> bit & 1);
    return d;
}

std::string polling_payload(int first, int last) {
    if (first == last) return std::to_string(first);
    return std::to_string(std::min(first, last)) + "-" + std::to_string(std::max(first, last));
}


// ---- The listeners' framing --------------------------------------------------------------------

bool Framer::feed(std::span<const uint8_t> bytes, std::vector<Event>& events) {
    if (held_.size() + bytes.size() > kBuffer) return false;
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    while (start_ < held_.size()) {
        const auto stx = std::find(held_.begin() + static_cast<std::ptrdiff_t>(start_), held_.end(), kStx);
        if (stx == held_.end()) break;
        const size_t at = static_cast<size_t>(stx - held_.begin());
        const size_t have = held_.size() - at;
        if (have < kHeader || have < static_cast<size_t>(held_[at + 5]) + kHeader + kTrailer) {
            Event e;
            e.kind = Event::Kind::Incomplete;
            e.held = static_cast<int>(have);
            events.push_back(std::move(e));
            break;
        }
        const size_t length = static_cast<size_t>(held_[at + 5]) + kHeader + kTrailer;
        Event e;
        e.bytes.assign(held_.begin() + static_cast<std::ptrdiff_t>(at),
                       held_.begin() + static_cast<std::ptrdiff_t>(at + length));
        if (!crc_matches(e.bytes)) {
            e.kind = Event::Kind::BadCrc;
            e.computed = datagram_crc(e.bytes);
            e.incoming = static_cast<uint16_t>(e.bytes[length - 2] | (e.bytes[length - 1] << 8));
        }
        events.push_back(std::move(e));
        start_ = at + length;
    }
    if (start_ >= held_.size()) clear();
    return true;
}

}  // namespace tecnout
