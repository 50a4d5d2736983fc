// The HESA EVO codec functions, section reader, panel tables and look-ups
// (see HESAEVOutil.h).
#include "HESAEVOutil.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "db_select.h"
#include "line_protocol.h"
#include "logging.h"
#include "panel_view_rows.h"
#include "sql_quote.h"
#include "whole_number.h"

using namespace hevocodec;

// ---- Sections ----------------------------------------------------------------------------------

void parse_hesaevo_table(const std::string& tablename, std::vector<t_hesaevogateway>& hesaevogateways,
                         int& numhesaevogateways, int custom_process_id) {
    numhesaevogateways = gwskel::load_sections(
        gwskel::SectionQuery{"HESAEVO", "parse_hesaevo_table", 5, custom_process_id}, tablename, hesaevogateways);
}

const char* get_hesaevoproperty_byname(const char* name, const t_hesaevogateway& gateway) {
    return gwskel::property_byname(gateway, name == nullptr ? "" : name);
}

// ---- Datagrams -----------------------------------------------------------------------------------

namespace {

void log_build_fault(const char* function, BuildFault fault, char header, char command, size_t length) {
    switch (fault) {
        case BuildFault::None: break;
        case BuildFault::NoUserCode: error("HESAEVOutil->%s: usercode parameter is NULL or empty", function); break;
        case BuildFault::NoHeader: error("HESAEVOutil->%s: header parameter is NULL or empty", function); break;
        case BuildFault::NoCommand: error("HESAEVOutil->%s: command parameter is NULL or empty", function); break;
        case BuildFault::UnsupportedHeader: error("HESAEVOutil->%s: Unsupported header '%c'", function, header); break;
        case BuildFault::UnsupportedCommand:
            error("HESAEVOutil->%s: Unsupported command '%c' for header '%c'", function, command, header);
            break;
        case BuildFault::TooLong:
            error("HESAEVOutil->%s: payload of %zu characters for header '%c' exceeds the %zu a datagram holds",
                  function, length, header, kMostPayload);
            break;
    }
}

}  // namespace

int buildhesaevodatagrampayload(std::string_view usercode, int partition_number, std::string_view header,
                                std::string_view command, std::string_view value, std::string& buildedpayload) {
    const BuiltText built = build_payload(usercode, partition_number, header, command, value);
    if (built.fault != BuildFault::None) {
        // The length only: the text would hold the user code.
        const size_t length = 3 + value.size() + usercode.size();
        log_build_fault("buildhesaevodatagrampayload", built.fault, header.empty() ? '\0' : header[0],
                        command.empty() ? '\0' : command[0], length);
        return -1;
    }
    buildedpayload = built.text;
    return 0;
}

int buildhesaevodatagram(char header, char command, std::string_view payload, int& buildeddatagramlen,
                         std::string& buildeddatagram) {
    const BuiltText built = build_datagram(header, command, payload);
    if (built.fault != BuildFault::None) {
        buildeddatagramlen = 0;
        log_build_fault("buildhesaevodatagram", built.fault, header, command, payload.size());
        return -1;
    }
    buildeddatagram = built.text;
    buildeddatagramlen = static_cast<int>(built.text.size());
    return 0;
}

int buildinfosfromhesaevodatagram(std::span<const uint8_t> datagram, char& header, char& command,
                                  std::string& payloadlen, std::string& payload) {
    const Split s = split(datagram);
    const std::string text(datagram.begin(), datagram.end());
    if (s.central_fail)
        error("HESAEVOutil->buildinfosfromhesaevodatagram error: central fail datagram '%s'", text.c_str());
    switch (s.fault) {
        case SplitFault::None: break;
        case SplitFault::Empty:
            error("HESAEVOutil->buildinfosfromhesaevodatagram error: datagram parameter is null or empty");
            return -1;
        case SplitFault::NoCr:
            error("HESAEVOutil->buildinfosfromhesaevodatagram error: datagram parameter not terminating with <cr> "
                  "char");
            return -1;
        case SplitFault::ShortEvent:
            error("HESAEVOutil->buildinfosfromhesaevodatagram error: event datagram '%s' shorter than %zu bytes",
                  text.c_str(), kEventFrame);
            return -1;
    }
    header = s.header;
    command = s.command;
    payloadlen = s.payloadlen;
    payload = s.payload;
    return 0;
}

// ---- Decoders ------------------------------------------------------------------------------------

namespace {

int logged_decode(const char* function, const char* word, int most, const Decoded& d, std::string_view payload,
                  int index, int first, int last, uint8_t& statusbyte) {
    switch (d.fault) {
        case DecodeFault::None: statusbyte = d.status; return 0;
        case DecodeFault::Empty: error("HESAEVOutil->%s error: payload parameter is null or empty", function); break;
        case DecodeFault::CentralFail:
            error("HESAEVOutil->%s error: decoded a '%s' datagram from central for %s index '%d'", function,
                  std::string(payload).c_str(), word, index);
            break;
        case DecodeFault::PlantBound:
            error("HESAEVOutil->%s error: index %d is out of plant bound [%d;%d]", function, index, first, last);
            break;
        case DecodeFault::PanelBound:
            error("HESAEVOutil->%s error: index %d is out of hesaevo specifications bound [1;%d]", function, index,
                  most);
            break;
    }
    return -1;
}

}  // namespace

int hesaevozonestatus_decode_payload(std::string_view, std::string_view payload, int zoneindex, int firstzone,
                                     int lastzone, uint8_t& statusbyte) {
    return logged_decode("hesaevozonestatus_decode_payload", "zone", kMostZone,
                         decode_zone(payload, zoneindex, firstzone, lastzone, statusbyte), payload, zoneindex,
                         firstzone, lastzone, statusbyte);
}

int hesaevopartition_decode_payload(std::string_view, std::string_view payload, int partitionindex,
                                    int firstpartition, int lastpartition, uint8_t& statusbyte) {
    return logged_decode("hesaevopartition_decode_payload", "partition", kMostArea,
                         decode_area(payload, partitionindex, firstpartition, lastpartition, statusbyte), payload,
                         partitionindex, firstpartition, lastpartition, statusbyte);
}

int hesaevowarning_decode_payload(std::string_view, std::string_view payload, int& eventgroup, int& eventnumber,
                                  int& eventarea) {
    const Event e = decode_event(payload);
    const char* head = "HESAEVOutil->hesaevowarning_decode_payload error:";
    switch (e.fault) {
        case EventFault::None:
            eventgroup = e.group;
            eventnumber = e.number;
            eventarea = e.area;
            return 0;
        case EventFault::Empty: error("%s payload parameter is null or empty", head); break;
        case EventFault::Group: error("%s event group is not numeric '%s'", head, e.offending.c_str()); break;
        case EventFault::Number: error("%s event number is not numeric '%s'", head, e.offending.c_str()); break;
        case EventFault::Area: error("%s event area is not numeric '%s'", head, e.offending.c_str()); break;
    }
    return -1;
}

// ---- Panel tables ----------------------------------------------------------------------------------

namespace {

// One loader: its name and words, its query and the checks of its rows.
struct TableKind {
    const char* function;   // "retrive_hesaevo_zones"
    const char* words;      // "zones": the failed-query line
    const char* view_word;  // "zones": the no-object line
    int columns;
};

// A row's cells as the loader reads them; false (after the row's error line) to skip it.
class RowReader {
public:
    RowReader(const TableKind& kind, const queryrows& rows, int row) : kind_(kind), rows_(rows), row_(row) {}

    std::string cell(int column) const { return rows_.value(row_, column); }
    // A whole decimal within [least, most]; `what` names it in the error line.
    std::optional<long> decimal(int column, long least, long most, const char* line) const {
        const NumberRead n = whole_number(cell(column), NumberRule::DigitsLong);
        if (!rows_.at(row_, column) || !n || n.value < least || n.value > most) {
            error(line, kind_.function, cell(column).c_str(), cell(0).c_str());
            return std::nullopt;
        }
        return static_cast<long>(n.value);
    }
    bool hexadecimal(int column, const char* line) const {
        const std::string text = cell(column);
        const bool ok = rows_.at(row_, column) && !text.empty() &&
                        text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        if (!ok) error(line, kind_.function, text.c_str(), cell(0).c_str());
        return ok;
    }

private:
    const TableKind& kind_;
    const queryrows& rows_;
    int row_;
};

// The id line names only the cell.
constexpr const char* kIdLine = "HESAEVOutil->%s error: invalid numeric argument for %s parameter '%s'";

bool ours(long section, std::span<const t_hesaevogateway> sections) {
    return std::any_of(sections.begin(), sections.end(),
                       [&](const t_hesaevogateway& s) { return s.Section_Id == section; });
}

// Runs the query; calls `take(reader)` for every row after the header. False when nothing could be read.
template <class Take>
bool read_rows(const TableKind& kind, const std::string& query, Take take) {
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        query, kind.columns, rows,
        {error_line("HESAEVOutil->%s error: make_DBManager_local_query failed for hesaevo %s", kind.function,
                    kind.words),
         warning_line("No Halvora - Object found in hesaevo %s view", kind.view_word),
         error_line("HESAEVOutil->%s error: dbmanager_parse_query_rows failed", kind.function)});
    if (outcome != SelectOutcome::Rows) return false;
    for (int r = 1; r < rows.nrows; ++r) take(RowReader(kind, rows, r));
    return true;
}

std::optional<long> row_id(const TableKind& kind, const RowReader& row, const char* id_word, long least) {
    const NumberRead n = whole_number(row.cell(0), NumberRule::DigitsLong);
    if (!n || n.value < least || n.value > LONG_MAX) {
        error(kIdLine, kind.function, id_word, row.cell(0).c_str());
        return std::nullopt;
    }
    return static_cast<long>(n.value);
}

template <class Entry>
void store(std::vector<Entry>& loaded, std::vector<Entry>& records, int& count) {
    records = std::move(loaded);
    count = static_cast<int>(records.size());
}

// A loader of numbered rows: `take(row, keep)` calls `keep(entry, number)` for
// a row it takes. The table, its count and the lowest and highest number kept
// (the lowest starts at `first_start`) change only when the view could be read.
template <class Entry, class Take>
void load_kept(const TableKind& kind, const std::string& query, int first_start, std::vector<Entry>& records,
               int& count, int& first, int& last, Take take) {
    std::vector<Entry> loaded;
    int low = first_start;
    int high = 0;
    const auto keep = [&](const Entry& entry, long number) {
        loaded.push_back(entry);
        low = std::min(low, static_cast<int>(number));
        high = std::max(high, static_cast<int>(number));
    };
    if (!read_rows(kind, query, [&](const RowReader& row) { take(row, keep); })) return;
    store(loaded, records, count);
    first = low;
    last = high;
}

constexpr TableKind kCentrals{"retrive_hesaevo_centrals", "centrals", "centrals", 2};
constexpr TableKind kZones{"retrive_hesaevo_zones", "zones", "zones", 4};
constexpr TableKind kAreas{"retrive_hesaevo_partitions", "partitions", "areas", 4};
constexpr TableKind kWarnings{"retrive_hesaevo_centralwarnings", "central warnings", "warnings", 6};
constexpr TableKind kKeys{"retrive_hesaevo_utilitykeys", "utilitykeys", "utilitykeys", 3};

}  // namespace

void retrive_hesaevo_centrals(std::vector<t_hesaevocentral>& records, int& count,
                              std::span<const t_hesaevogateway> sections) {
    std::vector<t_hesaevocentral> loaded;
    const std::string query =
        "SELECT C.ID, C.COMMUNICATIONSECTION_ID FROM " + sql_identifier(kHesaevoCentralsView) + " C;";
    if (!read_rows(kCentrals, query, [&](const RowReader& row) {
            const auto id = row_id(kCentrals, row, "central id", 0);
            if (!id) return;
            const auto section = row.decimal(1, INT_MIN, INT_MAX,
                                             "HESAEVOutil->%s error: invalid numeric argument for communication "
                                             "section id parameter '%s' for hesaevo central id %s");
            if (!section || !ours(*section, sections)) return;
            loaded.push_back({*id, static_cast<int>(*section)});
        }))
        return;
    store(loaded, records, count);
}

namespace {

// Zones and areas: ID, CURRENT_VALUE (hex), number, section.
template <class Entry>
void load_numbered(const TableKind& kind, const std::string& viewname, const char* alias, const char* number_column,
                   const char* word, int least, int most, int first_start, std::vector<Entry>& records, int& count,
                   int& first, int& last, std::span<const t_hesaevogateway> sections) {
    const std::string a = alias;
    const std::string query = "SELECT " + a + ".ID, " + a + ".CURRENT_VALUE, " + a + "." + number_column + ", " + a +
                              ".COMMUNICATIONSECTION_ID FROM " + sql_identifier(viewname) + " " + a + ";";
    const std::string number_line = std::string("HESAEVOutil->%s error: invalid numeric argument for ") + word +
                                    " number parameter '%s' for hesaevo " + word + " id %s";
    const std::string section_line = std::string("HESAEVOutil->%s error: invalid numeric argument for communication "
                                                 "section id parameter '%s' for hesaevo ") +
                                     word + " id %s";
    const std::string value_line = std::string("HESAEVOutil->%s error: invalid numeric argument for ") + word +
                                   " value parameter '%s' for hesaevo " + word + " id %s";
    const std::string id_word = std::string(word) + " id";
    load_kept(kind, query, first_start, records, count, first, last, [&](const RowReader& row, const auto& keep) {
        const auto number = row.decimal(2, least, most, number_line.c_str());
        if (!number) return;
        const auto id = row_id(kind, row, id_word.c_str(), LONG_MIN);
        if (!id) return;
        const auto section = row.decimal(3, INT_MIN, INT_MAX, section_line.c_str());
        if (!section) return;
        // The value is only checked: the status byte starts at 0.
        if (!row.hexadecimal(1, value_line.c_str())) return;
        if (!ours(*section, sections)) return;
        Entry e{};
        e = {*id, static_cast<int>(*number), static_cast<int>(*section), 0};
        keep(e, *number);
    });
}

}  // namespace

void retrive_hesaevo_zones(const std::string& viewname, std::vector<t_hesaevozone>& records, int& count, int& first,
                           int& last, std::span<const t_hesaevogateway> sections) {
    load_numbered(kZones, viewname, "Z", "ZONENUM", "zone", 0, kMostZone, kMostZone, records, count, first, last,
                  sections);
}

void retrive_hesaevo_partitions(const std::string& viewname, std::vector<t_hesaevopartition>& records, int& count,
                                int& first, int& last, std::span<const t_hesaevogateway> sections) {
    load_numbered(kAreas, viewname, "P", "AREANUM", "partition", 1, kMostArea, kMostArea, records, count, first,
                  last, sections);
}

void retrive_hesaevo_centralwarnings(const std::string& viewname, std::vector<t_hesaevocentralwarning>& records,
                                     int& count, int& first, int& last, std::span<const t_hesaevogateway> sections) {
    const std::string query =
        "SELECT W.ID, W.CURRENT_VALUE, W.WARNINGNUM, W.COMMUNICATIONSECTION_ID, C.MSP, C.VALUES_TYPE FROM " +
        sql_identifier(viewname) +
        " W JOIN HVRAD_OBJECT_RELATION AS R ON W.ID=R.PARENTOBJ_ID JOIN HVRAD_OBJECT AS C ON R.CHILDOBJ_ID=C.ID "
        "WHERE R.RELATION_WEB_TIPOLOGY = 'HESAEVO_CENTRALWARNINGEVENT_RELATION' AND C.TYPE = "
        "'HESAEVO_CENTRALWARNING_CHILD'";
    load_kept(kWarnings, query, 10, records, count, first, last, [&](const RowReader& row, const auto& keep) {
        const auto number = row.decimal(2, 1, 10,
                                        "HESAEVOutil->%s error: invalid numeric argument for warning number "
                                        "parameter '%s' for hesaevo warning id %s");
        if (!number) return;
        const auto id = row_id(kWarnings, row, "warning id", LONG_MIN);
        if (!id) return;
        const auto section = row.decimal(3, INT_MIN, INT_MAX,
                                         "HESAEVOutil->%s error: invalid numeric argument for communication "
                                         "section id parameter '%s' for hesaevo warning id %s");
        if (!section) return;
        if (!row.decimal(1, LONG_MIN, LONG_MAX,
                         "HESAEVOutil->%s error: invalid numeric argument for warning value parameter '%s' for "
                         "hesaevo warning id %s"))
            return;
        const auto group = row.decimal(4, INT_MIN, INT_MAX,
                                       "HESAEVOutil->%s error: invalid numeric argument for event group "
                                       "parameter '%s' for hesaevo warning id %s");
        if (!group) return;
        long event = -1;  // "*": any event number
        if (row.cell(5) != "*") {
            const auto n = row.decimal(5, INT_MIN, INT_MAX,
                                       "HESAEVOutil->%s error: invalid numeric argument for event number "
                                       "parameter '%s' for hesaevo warning id %s");
            if (!n) return;
            event = *n;
        }
        if (!ours(*section, sections)) return;
        keep({*id, static_cast<int>(*number), static_cast<int>(*section), static_cast<int>(*group),
              static_cast<int>(event)},
             *number);
    });
}

void retrive_hesaevo_utilitykeys(const std::string& viewname, std::vector<t_hesaevoutilitykey>& records, int& count,
                                 int& first, int& last, std::span<const t_hesaevogateway> sections) {
    const std::string query = "SELECT P.ID, P.KEYNUM, P.COMMUNICATIONSECTION_ID FROM " + sql_identifier(viewname) +
                              " P;";
    load_kept(kKeys, query, 251, records, count, first, last, [&](const RowReader& row, const auto& keep) {
        const auto id = row_id(kKeys, row, "utilitykey id", LONG_MIN);
        if (!id) return;
        const auto number = row.decimal(1, 1, 251,
                                        "HESAEVOutil->%s error: invalid numeric argument for utilitykey number "
                                        "parameter '%s' for hesaevo utilitykey id %s");
        if (!number) return;
        const auto section = row.decimal(2, INT_MIN, INT_MAX,
                                         "HESAEVOutil->%s error: invalid numeric argument for communication "
                                         "section id parameter '%s' for hesaevo utilitykey id %s");
        if (!section || !ours(*section, sections)) return;
        keep({*id, static_cast<int>(*number), static_cast<int>(*section)}, *number);
    });
}

namespace {

// The family's texts for the look-ups shared with the other panels.
const panelrows::Family kFamily{"HESAEVOutil", "hesaevo", info};

}  // namespace

// ---- Look-ups ----------------------------------------------------------------------------------

long retrieve_hesaevozoneidfromzonenumber(int number, std::span<const t_hesaevozone> zones) {
    return panelrows::zone_id_from_number(number, zones);
}
int retrieve_hesaevozonenumberfromzoneid(long id, std::span<const t_hesaevozone> zones) {
    return panelrows::zone_number_from_id(id, zones);
}
long retrieve_hesaevopartitionidfrompartitionnumber(int number, std::span<const t_hesaevopartition> partitions) {
    return panelrows::partition_id_from_number(number, partitions);
}
int retrieve_hesaevopartitionnumberfrompartitionid(long id, std::span<const t_hesaevopartition> partitions) {
    return panelrows::partition_number_from_id(id, partitions);
}
int retrieve_hesaevoutilitykeynumberfromutilitykeyid(long id, std::span<const t_hesaevoutilitykey> keys) {
    for (const t_hesaevoutilitykey& k : keys)
        if (k.UtilityKey_Id == id) return k.UtilityKey_Number;
    return -1;
}
int retrieve_hesaevocommunicationsectionidfromname(std::string_view name,
                                                   std::span<const communication_section> sections) {
    return panelrows::section_id_from_name(name, sections);
}
std::string retrieve_hesaevocommunicationsectionnamefromid(int id, std::span<const communication_section> sections) {
    return panelrows::section_name_from_id(id, sections);
}
int retrieve_hesaevozonenumberfromzonestatuspayload(const char* payload) {
    return payload == nullptr ? -1 : number_of(payload);
}
int retrieve_hesaevopartitionnumberfrompartitionstatuspayload(const char* payload) {
    return payload == nullptr ? -1 : number_of(payload);
}

// ---- Helpers the gateway does not use --------------------------------------------------------------

std::string convert_hesaevodatagramtohexstring(std::span<const uint8_t> bytes) { return to_hex(bytes); }
uint8_t convert_hesaevostringtohex(size_t len, std::string_view text) { return hex_byte(len, text); }

int extract_hesaevopartitionfrompayload(std::string_view payload) {
    return panelrows::partition_from_payload(kFamily, "extract_hesaevopartitionfrompayload", payload);
}

void convert_hesaevopartitionmanagementrequestpayloadtopartitionstatus(std::string_view req_payload,
                                                                       std::string_view, int& partition_number,
                                                                       uint8_t& partition_status) {
    uint8_t mask = 0;
    panelrows::management_byte_to_status(req_payload.empty() ? 0 : static_cast<uint8_t>(req_payload[0]), mask,
                                         partition_status);
    partition_number = mask;
}

int hesaevo_retrieveidfromdatagram(char header, char command, std::string_view payload) {
    if (header == 'R' && (command == 'Z' || command == 'A')) return number_of(payload);
    if (header == 'A' || header == 'G' || header == 'P' || header == 'S') return number_of(payload);
    return -1;
}
