// The Technolife security codec functions, panel tables and look-ups (see TECHNOLIFEsecutil.h).
#include "TECHNOLIFEsecutil.h"

#include <algorithm>
#include <climits>

#include "db_select.h"
#include "line_protocol.h"
#include "logging.h"
#include "sql_quote.h"
#include "whole_number.h"

using namespace tlscodec;

// ---- Frames --------------------------------------------------------------------------------------

int buildtechnolifesecdatagram(char type, char command, std::string_view payload, int& length,
                               std::array<uint8_t, 7>& datagram) {
    const Built built = build_request(type, command, payload);
    switch (built.fault) {
        case BuildFault::None:
            datagram = built.bytes;
            length = static_cast<int>(kRequestBytes);
            return 0;
        case BuildFault::UnsupportedCommand:
            warning("TECHNOLIFEsecutil->buildtechnolifesecdatagram: Unsupported message command '%c'", command);
            break;
        case BuildFault::UnsupportedType:
            warning("TECHNOLIFEsecutil->buildtechnolifesecdatagram: Unsupported message type '%c'", type);
            break;
    }
    length = 0;
    return -1;
}

uint8_t buildtechnolifesecpartitionmanagementdatagrampayload(int partition, std::string_view command, int value,
                                                             int insertion, int forced) {
    const Management m = management_byte(partition, command, value, insertion, forced);
    switch (m.fault) {
        case ManagementFault::None: break;
        case ManagementFault::BadNumber:
            warning("TECHNOLIFEsecutil->buildtechnolifesecpartitionmanagementdatagrampayload: Invalid partition "
                    "number '%d'",
                    partition);
            break;
        case ManagementFault::BadCommand:
            warning("TECHNOLIFEsecutil->buildtechnolifesecpartitionmanagementdatagrampayload: Invalid command '%s'",
                    std::string(command).c_str());
            break;
    }
    return m.byte;
}

int buildinfosfromtechnolifesecdatagram(int centraltype, std::span<const uint8_t> datagram, uint8_t& indicator,
                                        char& type, char& command, std::string& datalength, std::string& payload) {
    const char* head = "TECHNOLIFEsecutil->buildinfosfromtechnolifesecdatagram error:";
    const Frame f = unpack(centraltype, datagram);
    switch (f.fault) {
        case FrameFault::None: break;
        case FrameFault::Empty: error("%s datagram parameter is null or empty", head); return -1;
        case FrameFault::NoStart: error("%s unknown datagram SYN byte", head); return -1;
        case FrameFault::UnknownIndicator:
            error("%s unknown datagram type %X [supported datagram types: %X, %X] - datagram '%s'", head, f.indicator,
                  kShort, kLong, to_hex(datagram).c_str());
            return -1;
        case FrameFault::UnknownType: error("%s unknown datagram Message Type", head); return -1;
        case FrameFault::UnknownCommand: error("%s unknown datagram Command", head); return -1;
        case FrameFault::Checksum:
            error("%s checksum check failed! [datagram info %x %c %c '%s'] checksum in payload %X != checksum "
                  "calculated %X",
                  head, f.indicator, f.type, f.command, to_hex(datagram).c_str(), f.received, f.computed);
            return -1;
        // A frame of another length than its header gives has no end byte where it should be.
        case FrameFault::Length:
        case FrameFault::NoEnd: error("%s unknown datagram EOT byte", head); return -1;
    }
    indicator = f.indicator;
    type = f.type;
    command = f.command;
    payload = f.payload;
    datalength = std::to_string(f.payload.size());
    return 0;
}

uint8_t technolifesec_outgoing_checksum(std::span<const uint8_t> datagram) { return checksum(datagram); }
uint8_t technolifesec_incoming_checksum(std::span<const uint8_t> datagram) { return checksum(datagram); }
std::string convert_technolifesecdatagramtohexstring(std::span<const uint8_t> bytes) { return to_hex(bytes); }
uint8_t convert_technolifesecstringtohex(size_t n, std::string_view text) { return hex_byte(n, text); }

namespace {

int memory_alarm(const char* function, char command, int centraltype, int extra) {
    const int payload = memory_alarm_payload(command, centraltype);
    if (payload == 0) {
        error("TECHNOLIFEsecutil->%s error: Central type '%d' unknown", function, centraltype);
        return 0;
    }
    return payload + extra;
}

}  // namespace

int retrieve_technolifeseczonermemalarm_length(int centraltype) {
    return memory_alarm("retrieve_technolifeseczonermemalarm_length", 'r', centraltype,
                        static_cast<int>(kFrameOverhead));
}
int retrieve_technolifeseczonefmemalarm_length(int centraltype) {
    return memory_alarm("retrieve_technolifeseczonefmemalarm_length", 'f', centraltype,
                        static_cast<int>(kFrameOverhead));
}
int retrieve_technolifeseczonermemalarm_payload_length(int centraltype) {
    return memory_alarm("retrieve_technolifeseczonermemalarm_payload_length", 'r', centraltype, 0);
}
int retrieve_technolifeseczonefmemalarm_payload_length(int centraltype) {
    return memory_alarm("retrieve_technolifeseczonefmemalarm_payload_length", 'f', centraltype, 0);
}

// ---- Decoders ------------------------------------------------------------------------------------

namespace {

int logged_decode(Decoder decoder, int length, std::string_view payload, int number, int lowest, int highest,
                  uint8_t& status, Decoded* out = nullptr) {
    const Decoded d = decode(decoder, length, payload, number, lowest, highest, status);
    const DecoderRow& row = decoder_row(decoder);
    switch (d.fault) {
        case DecodeFault::None:
            if (d.unknown_letter != 0) {
                if (decoder == Decoder::ZoneStatusR) warning("Zone R status unknown");
                else warning("Zone F status unknown - %c", d.unknown_letter);
            }
            status = d.status;
            if (out != nullptr) *out = d;
            return 0;
        case DecodeFault::EmptyPayload:
            error("TECHNOLIFEsecutil->%s error: payload parameter is null or empty", row.name);
            break;
        case DecodeFault::PlantBound:
            error("TECHNOLIFEsecutil->%s error: index %d is out of plant bound [%d;%d]", row.name, number, lowest,
                  highest);
            break;
        case DecodeFault::SpecBound:
            error("TECHNOLIFEsecutil->%s error: index %d is out of technolifesec specifications bound [1;%d]",
                  row.name, number, row.upper);
            break;
        case DecodeFault::Short:
            error("TECHNOLIFEsecutil->%s error: payload '%s' carries no byte for index %d", row.name,
                  std::string(payload).c_str(), number);
            break;
        case DecodeFault::BadDigits:
            error("TECHNOLIFEsecutil->%s error: invalid numeric argument for payload portion (%s) '%s'", row.name,
                  decoder == Decoder::Partition ? "bypass" : "warning", d.digits.c_str());
            break;
    }
    return -1;
}

}  // namespace

int technolifeseczonestatusR_decode_payload(int datalength, std::string_view payload, int zone, int lowest,
                                            int highest, uint8_t& status) {
    return logged_decode(Decoder::ZoneStatusR, datalength, payload, zone, lowest, highest, status);
}
int technolifeseczonestatusF_decode_payload(int datalength, std::string_view payload, int zone, int lowest,
                                            int highest, uint8_t& status) {
    return logged_decode(Decoder::ZoneStatusF, datalength, payload, zone, lowest, highest, status);
}
int technolifeseczoneRmemalarm_decode_payload(int datalength, std::string_view payload, int zone, int lowest,
                                              int highest, uint8_t& status, uint8_t& alarmbyte) {
    Decoded d;
    const int rc = logged_decode(Decoder::ZoneMemAlarmR, datalength, payload, zone, lowest, highest, status, &d);
    if (rc == 0) alarmbyte = d.memory;
    return rc;
}
int technolifeseczoneFmemalarm_decode_payload(int datalength, std::string_view payload, int zone, int lowest,
                                              int highest, uint8_t& status, uint8_t& alarmbyte) {
    Decoded d;
    const int rc = logged_decode(Decoder::ZoneMemAlarmF, datalength, payload, zone, lowest, highest, status, &d);
    if (rc == 0) alarmbyte = d.memory;
    return rc;
}
int technolifesecpartition_decode_payload(int datalength, std::string_view payload, int partition, int lowest,
                                          int highest, uint8_t* status, int* statusid) {
    if (status == nullptr) {
        error("TECHNOLIFEsecutil->technolifesecpartition_decode_payload error: statusbyte parameter is null or empty");
        return -1;
    }
    if (statusid == nullptr) {
        error("TECHNOLIFEsecutil->technolifesecpartition_decode_payload error: statusid parameter is null");
        return -1;
    }
    Decoded d;
    const int rc = logged_decode(Decoder::Partition, datalength, payload, partition, lowest, highest, *status, &d);
    if (rc == 0) *statusid = d.status_id;
    return rc;
}
int technolifesecwarning_decode_payload(int datalength, std::string_view payload, int warning, int lowest,
                                        int highest, uint8_t& state) {
    return logged_decode(Decoder::Warning, datalength, payload, warning, lowest, highest, state);
}

// ---- Panel tables --------------------------------------------------------------------------------

namespace {

// One loader of the family: its view's columns and words, its number rule.
struct TableKind {
    const char* function;    // "retrive_technolifesec_zones"
    const char* word;        // "zone": the row lines
    const char* query_word;  // "zones": the failed-query line
    const char* view_word;   // "zones": the no-object line
    const char* id_word;     // "zone id", "central warning id"
    const char* alias;       // "Z"
    const char* number_column;
    int least;  // numbers accepted
    int most;
    int lowest_start;
    int value_base;       // CURRENT_VALUE: 10 or 16
    const char* per_row;  // info per entry; null for none
};

constexpr TableKind kZones{"retrive_technolifesec_zones", "zone", "zones", "zones", "zone id", "Z", "ZONENUM", 1,
                           INT_MAX, 136, 10, "zone %d: id=%ld | number=%d | com sec=%d"};
constexpr TableKind kPartitions{"retrive_technolifesec_partitions", "partition", "partitions", "areas",
                                "partition id", "P", "AREANUM", 1, 8, 8, 10,
                                "partition %d: id=%ld | number=%d | com sec=%d"};
constexpr TableKind kWarnings{"retrive_technolifesec_centralwarnings", "warning", "central warnings", "warnings",
                              "central warning id", "W", "WARNINGNUM", 1, 64, 64, 16, nullptr};

enum ViewColumn : int { kViewId, kViewCurrentValue, kViewNumber, kViewSection, kViewColumns };

struct Row {
    long id;
    int number;
    int section;
    uint8_t value;
};

// Calls `take` for every good row of the view whose section is one of
// `sections`, in order; false when the rows could not be had.
template <class Take>
bool read_rows(const TableKind& kind, const std::string& view, std::span<const gwskel::Section> sections, Take take) {
    const std::string a = kind.alias;
    const std::string query = "SELECT " + a + ".ID, " + a + ".CURRENT_VALUE, " + a + "." + kind.number_column + ", " +
                              a + ".COMMUNICATIONSECTION_ID FROM " + sql_identifier(view) + " " + a + ";";
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        query, kViewColumns, rows,
        {error_line("TECHNOLIFEsecutil->%s error: make_DBManager_local_query failed for technolifesec %s",
                    kind.function, kind.query_word),
         warning_line("No Halvora - Object found in technolifesec %s view", kind.view_word),
         error_line("TECHNOLIFEsecutil->%s error: dbmanager_parse_query_rows failed", kind.function)});
    if (outcome != SelectOutcome::Rows) return false;
    for (int r = 1; r < rows.nrows; ++r) {
        const std::string id_text = rows.value(r, kViewId);
        const NumberRead number = whole_number(rows.value(r, kViewNumber), NumberRule::StrtolLong);
        if (!number || !rows.at(r, kViewNumber) || number.value < kind.least || number.value > kind.most) {
            error("TECHNOLIFEsecutil->%s error: invalid numeric argument for %s number parameter '%s' for "
                  "technolifesec %s id %s",
                  kind.function, kind.word, rows.value(r, kViewNumber).c_str(), kind.word, id_text.c_str());
            continue;
        }
        const NumberRead id = whole_number(id_text, NumberRule::StrtolLong);
        if (!id || !rows.at(r, kViewId) || id.value < LONG_MIN || id.value > LONG_MAX) {
            error("TECHNOLIFEsecutil->%s error: invalid numeric argument for %s parameter '%s'", kind.function,
                  kind.id_word, id_text.c_str());
            continue;
        }
        const NumberRead section = whole_number(rows.value(r, kViewSection), NumberRule::Strtol32);
        if (!section || !rows.at(r, kViewSection)) {
            error("TECHNOLIFEsecutil->%s error: invalid numeric argument for communication section id parameter "
                  "'%s' for technolifesec %s id %s",
                  kind.function, rows.value(r, kViewSection).c_str(), kind.word, id_text.c_str());
            continue;
        }
        const NumberRead value = whole_number(rows.value(r, kViewCurrentValue), NumberRule::StrtolLong, kind.value_base);
        if (!value || !rows.at(r, kViewCurrentValue)) {
            error("TECHNOLIFEsecutil->%s error: invalid numeric argument for %s value parameter '%s' for "
                  "technolifesec %s id %s",
                  kind.function, kind.word, rows.value(r, kViewCurrentValue).c_str(), kind.word, id_text.c_str());
            continue;
        }
        const bool ours = std::any_of(sections.begin(), sections.end(), [&](const gwskel::Section& s) {
            return s.Section_Id == static_cast<int>(section.value);
        });
        if (!ours) continue;
        take(Row{static_cast<long>(id.value), static_cast<int>(number.value), static_cast<int>(section.value),
                 static_cast<uint8_t>(value.value & 0xFF)});
    }
    return true;
}

template <class Entry, class Fill>
void load(const TableKind& kind, const std::string& view, std::vector<Entry>& table, size_t capacity, int& count,
          int& lowest, int& highest, std::span<const gwskel::Section> sections, Fill fill) {
    std::vector<Entry> loaded;
    int low = kind.lowest_start;
    int high = 0;
    const bool read = read_rows(kind, view, sections, [&](const Row& row) {
        if (loaded.size() >= capacity) return;
        Entry entry{};
        fill(entry, row);
        if (kind.per_row != nullptr)
            info(kind.per_row, static_cast<int>(loaded.size()), row.id, row.number, row.section);
        loaded.push_back(entry);
        low = std::min(low, row.number);
        high = std::max(high, row.number);
    });
    if (!read) return;
    table = std::move(loaded);
    count = static_cast<int>(table.size());
    lowest = low;
    highest = high;
}

}  // namespace

void retrive_technolifesec_zones(const std::string& view, std::vector<t_technolifeseczone>& table, int& count,
                                 int& lowest, int& highest, std::span<const gwskel::Section> sections) {
    load(kZones, view, table, view == kTechnolifesecZonesFView ? kTechnolifesecWiredZones : kTechnolifesecRadioZones,
         count, lowest, highest, sections,
         [](t_technolifeseczone& e, const Row& r) { e = {r.id, r.number, r.section, r.value, 255}; });
}

void retrive_technolifesec_partitions(const std::string& view, std::vector<t_technolifesecpartition>& table,
                                      int& count, int& lowest, int& highest,
                                      std::span<const gwskel::Section> sections) {
    load(kPartitions, view, table, kTechnolifesecPartitions, count, lowest, highest, sections,
         [](t_technolifesecpartition& e, const Row& r) { e = {r.id, r.number, r.section, r.value, 0}; });
}

void retrive_technolifesec_centralwarnings(const std::string& view, std::vector<t_technolifeseccentralwarning>& table,
                                           int& count, int& lowest, int& highest,
                                           std::span<const gwskel::Section> sections) {
    load(kWarnings, view, table, kTechnolifesecWarnings, count, lowest, highest, sections,
         [](t_technolifeseccentralwarning& e, const Row& r) { e = {r.id, r.number, r.section, r.value}; });
}

int retrieve_technolifeseccentraltype(int section_id) {
    const std::string query = "SELECT VALUES_TYPE FROM HVRAD_OBJECT WHERE TYPE='TECHNOLIFEsec_CENTRAL' AND "
                              "COMMUNICATIONSECTION_ID='" +
                              std::to_string(section_id) + "'";
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        query, 1, rows,
        {error_line("TECHNOLIFEsecutil->retrieve_technolifeseccentraltype error: make_DBManager_local_query failed "
                    "for technolifesec central"),
         warning_line("No Technolife security central found with communication section = '%d' ", section_id),
         error_line("TECHNOLIFEsecutil->retrieve_technolifeseccentraltype error: dbmanager_parse_query_rows failed")},
        DataRow::Needed);
    if (outcome != SelectOutcome::Rows) return -1;
    for (int r = 1; r < rows.nrows; ++r) {
        const NumberRead type = whole_number(rows.value(r, 0), NumberRule::Strtol32);
        if (type && rows.at(r, 0)) return static_cast<int>(type.value);
        error("TECHNOLIFEsecutil->retrieve_technolifeseccentraltype error: invalid numeric argument for central "
              "values_type for communication section '%d'",
              section_id);
    }
    return -1;
}

// ---- Look-ups ------------------------------------------------------------------------------------

int retrieve_technolifeseccommunicationsectionidfromname(std::string_view name,
                                                         std::span<const communication_section> sections) {
    for (const communication_section& s : sections)
        if (lineproto::equals_nocase(s.Name, name)) return s.Id;
    return -1;
}

int retrieve_technolifesecpartitionnumberfrompartitionid(long id,
                                                         std::span<const t_technolifesecpartition> partitions) {
    for (const t_technolifesecpartition& p : partitions)
        if (p.Partition_Id == id) return p.Partition_Number;
    return -1;
}
