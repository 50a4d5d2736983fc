#include "hai_message_codec.h"

#include <cstdio>
#include <iterator>

namespace haimsg {

namespace {

// A field of a record: its first byte and its width (1 or 2, big-endian).
struct Field {
    uint8_t at;
    uint8_t width = 1;
};

struct KindRow {
    Layout layout;
    Field properties_number;
    std::array<Field, 12> properties_fields;
    std::array<Field, 12> status_fields;  // from the record's start; the number is bytes 0-1
    size_t field_count;
};

// Byte positions of the properties message (from the first data byte) and
// of one extended-status record. The zone's status in its properties is byte
// 4, not 3 as in the other kinds: the panel's record has a byte before it.
const KindRow kKinds[] = {
    {{Kind::Area, "area", 29, 6}, {1, 2}, {{{3}, {4}, {5}, {6}}}, {{{2}, {3}, {4}, {5}}}, 4},
    {{Kind::Zone, "zone", 24, 4}, {1, 2}, {{{4}, {5}}}, {{{2}, {3}}}, 2},
    {{Kind::Unit, "unit", 21, 5}, {1, 2}, {{{3}, {4, 2}}}, {{{2}, {3, 2}}}, 2},
    {{Kind::Thermostat, "thermostat", 30, 14},
     {1, 2},
     {{{3}, {4}, {5}, {6}, {7}, {8}, {9}, {24}, {25}, {26}, {27}, {28}}},
     {{{2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}, {11}, {12}, {13}}},
     12},
};

const KindRow* row_of(uint8_t code) {
    for (const KindRow& row : kKinds)
        if (static_cast<uint8_t>(row.layout.kind) == code) return &row;
    return nullptr;
}

// Logged only: the message types the panel may send that carry nothing the
// daemon keeps.
struct NamedType {
    uint8_t type;
    const char* name;
};
constexpr NamedType kLoggedTypes[] = {
    {1, "MASTER_HAI_FRAMETYPE_ACK"},
    {2, "MASTER_HAI_FRAMETYPE_NAK"},
    {3, "MASTER_HAI_FRAMETYPE_ENDOFDATA"},
    {23, "MASTER_HAI_FRAMETYPE_RESPONSE_SYSTEMINFORMATION"},
    {25, "MASTER_HAI_FRAMETYPE_RESPONSE_SYSTEMSTATUS"},
    {27, "MASTER_HAI_FRAMETYPE_RESPONSE_SYSTEMTROUBLE"},
    {35, "MASTER_HAI_FRAMETYPE_OBJECTSTATUS"},
};

// Kinds whose extended status is only logged.
constexpr NamedType kLoggedKinds[] = {
    {7, "MESSAGE"},           {8, "AUXSENSOR"},           {10, "AUDIOZONE"},
    {11, "EXPANSIONENCLOSURE"}, {13, "USERSETTING"},       {14, "ACCESSCONTROLREADER"},
    {15, "ACCESSCONTROLREADERLOCK"},
};

std::string format(const char* pattern, auto... values) {
    char line[512];
    snprintf(line, sizeof line, pattern, values...);
    return line;
}

// Bytes past the end of the message read as 0.
int read(std::span<const uint8_t> data, size_t at, uint8_t width) {
    auto byte = [&](size_t i) -> int { return i < data.size() ? data[i] : 0; };
    return width == 2 ? byte(at) << 8 | byte(at + 1) : byte(at);
}

Record take(const KindRow& row, std::span<const uint8_t> data, size_t base, Field number,
            const std::array<Field, 12>& fields) {
    Record r;
    r.kind = row.layout.kind;
    r.number = read(data, base + number.at, number.width);
    for (size_t i = 0; i < row.field_count; ++i) r.fields[i] = read(data, base + fields[i].at, fields[i].width);
    return r;
}

std::string detecting(const Record& r) {
    const auto& f = r.fields;
    switch (r.kind) {
        case Kind::Zone: return format("Detecting zone change %d, value %d", r.number, f[0]);
        case Kind::Unit: return format("Detecting unit change %d, status %d time %d", r.number, f[0], f[1]);
        case Kind::Area: return format("Detecting area change %d, mode %d value %d", r.number, f[0], f[1]);
        case Kind::Thermostat:
            return format("Detecting Thermostat change %d, status %d temperature %d setpointh %d setpointc %d mode %d "
                          "fan %d holdmode %d hum %d Shum %d SetDehum %d outdoor %d thermostat2status %d",
                          r.number, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11]);
    }
    return {};
}

void add_record(Decoded& out, const Record& r) { out.steps.push_back({detecting(r), r}); }
void add_line(Decoded& out, std::string line) { out.steps.push_back({std::move(line), std::nullopt}); }

void properties(Decoded& out, std::span<const uint8_t> data) {
    out.busy = true;
    add_line(out, "Decode called, frametype MASTER_HAI_FRAMETYPE_RESPONSE_OBJECTPROPERTIES");
    const uint8_t code = static_cast<uint8_t>(read(data, 0, 1));
    out.answered = code;
    const KindRow* row = row_of(code);
    if (!row) {
        add_line(out, format("Decode called, frametype OBJECTPROPERTIES, but objecttype <%02X> unsupported", code));
        return;
    }
    const bool thermostat = row->layout.kind == Kind::Thermostat;
    if (data.size() != row->layout.properties_length) {
        add_line(out, thermostat ? format("Decode called, frametype OBJECTPROPERTIES for thermostat, but object record "
                                          "length <%02X> unsupported",
                                          static_cast<unsigned>(data.size()))
                                 : format("Decode called, frametype OBJECTPROPERTIES for %s, but object record length "
                                          "<%02X> unsupported (expected <%02X>) ",
                                          row->layout.name, static_cast<unsigned>(data.size()),
                                          static_cast<unsigned>(row->layout.properties_length)));
        return;
    }
    if (thermostat)
        add_line(out, "Decode called, For object MASTER_HAI_FRAMETYPE_RESPONSE_OBJECTPROPERTIES_OBJTYPE_THERMOSTAT");
    add_record(out, take(*row, data, 0, row->properties_number, row->properties_fields));
}

void extended_status(Decoded& out, std::span<const uint8_t> data) {
    out.busy = true;
    const uint8_t code = static_cast<uint8_t>(read(data, 0, 1));
    const int length = read(data, 1, 1);
    const KindRow* row = row_of(code);
    if (!row) {
        for (const NamedType& kind : kLoggedKinds)
            if (kind.type == code) {
                add_line(out, format("Decode called, For object MASTER_HAI_FRAMETYPE_EXTENDEDOBJECTSTATUS_OBJTYPE_%s",
                                     kind.name));
                return;
            }
        add_line(out, format("Decode called, frametype EXTENDEDOBJECTSTATUS, but objecttype <%02X> unsupported", code));
        return;
    }
    size_t step = row->layout.status_record;
    bool accepted = length == static_cast<int>(step);
    if (row->layout.kind == Kind::Thermostat)
        add_line(out, "Decode called, For object MASTER_HAI_FRAMETYPE_EXTENDEDOBJECTSTATUS_OBJTYPE_THERMOSTAT");
    // Units: the records are read 5 bytes apart whatever the announced
    // length, and the length is taken unless it minus 2 is negative or a
    // multiple of 5. The panel's own unit record (5) passes; 7 does not,
    // although it is what a 2-byte time after a 5-byte record would give.
    if (row->layout.kind == Kind::Unit) accepted = length - 2 >= 0 && (length - 2) % 5 != 0;
    if (!accepted) {
        // Thermostats refuse without a line of their own.
        if (row->layout.kind != Kind::Thermostat)
            add_line(out, format("Decode called, frametype EXTENDEDOBJECTSTATUS for %s, but object record length "
                                 "<%02X> unsupported",
                                 row->layout.name, length));
        return;
    }
    for (size_t at = 2; at < data.size(); at += step) {
        const Field number{0, 2};
        add_record(out, take(*row, data, at, number, row->status_fields));
    }
}

void event_record(Decoded& out, std::span<const uint8_t> data) {
    add_line(out, "Decode called, frametype MASTER_HAI_FRAMETYPE_RESPONSE_EVENTLOGDATA");
    out.logindex = static_cast<uint16_t>(read(data, 0, 2));
    if (data.size() != 11) return;
    out.event = Event{read(data, 3, 1), read(data, 4, 1), read(data, 5, 1), read(data, 6, 1),
                      read(data, 7, 1), read(data, 8, 1), read(data, 9, 2)};
}

}  // namespace

int kind_index(uint8_t code) {
    for (size_t i = 0; i < kDiscoveryOrder.size(); ++i)
        if (static_cast<uint8_t>(kDiscoveryOrder[i]) == code) return static_cast<int>(i);
    return -1;
}

const Layout& layout(Kind kind) { return row_of(static_cast<uint8_t>(kind))->layout; }

std::array<uint8_t, 8> properties_request(Kind kind, int number) {
    const uint8_t filter = kind == Kind::Zone || kind == Kind::Unit ? 15 : 0;
    return {static_cast<uint8_t>(kind), static_cast<uint8_t>(number >> 8 & 0xFF), static_cast<uint8_t>(number & 0xFF),
            0, 0, filter, 0, 0};
}

Decoded decode(uint8_t type, std::span<const uint8_t> data) {
    Decoded out;
    switch (type) {
        case kProperties: properties(out, data); return out;
        case kExtendedStatus: extended_status(out, data); return out;
        case kEventRecord: event_record(out, data); return out;
        default: break;
    }
    for (const NamedType& known : kLoggedTypes)
        if (known.type == type) {
            add_line(out, format("Decode called, frametype %s", known.name));
            return out;
        }
    add_line(out, format("Decode called, but frametype <%02X> unsupported", type));
    return out;
}

}  // namespace haimsg
