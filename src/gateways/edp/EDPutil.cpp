// The EDP codec's named functions and the panel tables (see EDPutil.h).
#include "EDPutil.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "db_select.h"
#include "logging.h"
#include "sql_quote.h"
#include "whole_number.h"

int edpcommandstaticinit(t_edpcommand& record, int index, uint8_t protocol, uint8_t version, uint8_t flags,
                         uint32_t sequence, uint32_t source, uint32_t destination, uint8_t major, uint8_t minor,
                         uint16_t payload_len, const char* payload, int priority, int section_id) {
    record = {index, protocol, version, flags, sequence, source, destination, major, minor, payload_len,
              payload != nullptr ? payload : "", priority, section_id};
    return 0;
}

int edpcommandstaticfree(t_edpcommand* record) {
    if (record == nullptr) return -1;
    *record = t_edpcommand{};
    record->Gatewaytoedp_Inx = 0;
    record->CommunicationSectionId = -1;
    record->Priority = 0;
    return 0;
}

int buildedpdatagram(t_edpcommand* command, int& length, std::vector<uint8_t>& datagram) {
    if (command == nullptr) {
        error("EDPutil->buildedpdatagram error: command parameter is NULL");
        return -1;
    }
    auto built = edpcodec::build_datagram(*command);
    if (!built) {
        error("EDPutil->buildedpdatagram error: payload '%s' does not hold %u bytes or does not fit the datagram",
              command->Payload.c_str(), static_cast<unsigned>(command->PayloadLen));
        return -1;
    }
    datagram = std::move(*built);
    length = static_cast<int>(datagram.size()) - 2;
    return 0;
}

int buildinfosfromedpdatagram(int count, const uint8_t* bytes, t_edpcommand* command) {
    if (bytes == nullptr || count < 1) {
        error("EDPutil->buildinfosfromedpdatagram error: datagram parameter is null or empty");
        return -1;
    }
    if (command == nullptr) {
        error("EDPutil->buildinfosfromedpdatagram error: return information struct pointer is NULL");
        return -1;
    }
    const auto d = edpcodec::decode_datagram(std::span(bytes, static_cast<size_t>(count)), *command);
    using F = edpcodec::DecodeFault;
    switch (d.fault) {
        case F::None: return 0;
        case F::Empty:
            error("EDPutil->buildinfosfromedpdatagram error: datagram parameter is null or empty");
            break;
        case F::ProtocolId:
            error("EDPutil->buildinfosfromedpdatagram error: datagram protocol ID '%d' is different from EDP protocol "
                  "ID '%d', skipping this datagram",
                  static_cast<int>(d.found), edpcodec::kProtocolId);
            break;
        case F::FrameVersion:
            error("EDPutil->buildinfosfromedpdatagram error: datagram Frame Version '%d' is different from Frame "
                  "Version supported '%d', skipping this datagram",
                  static_cast<int>(d.found), edpcodec::kFrameVersion);
            break;
        case F::Short:
            error("EDPutil->buildinfosfromedpdatagram error: datagram of %d bytes is shorter than its header", count);
            break;
        case F::PayloadBeyond:
            error("EDPutil->buildinfosfromedpdatagram error: payload length %d is beyond the %d payload bytes "
                  "received",
                  static_cast<int>(d.found), static_cast<int>(d.payload_bytes));
            break;
        case F::Checksum:
            error("EDPutil->buildinfosfromedpdatagram error: CRC on datagram '%04X' is different from calculated "
                  "CRC '%04X'",
                  d.found, d.computed);
            break;
    }
    return -1;
}

int buildedpdatagrampayload(int major, int minor, int command, int first, int last, std::vector<uint8_t>& payload) {
    payload.clear();
    edpcodec::Payload p = edpcodec::build_payload(major, minor, command, first, last);
    using F = edpcodec::PayloadFault;
    switch (p.fault) {
        case F::None:
            payload = std::move(p.bytes);
            return static_cast<int>(payload.size());
        case F::Command:
            error("EDPutil->buildedpdatagrampayload error: unsupported command '%d' for major function code '%d' and "
                  "minor function code '%d'",
                  command, major, minor);
            break;
        case F::Minor:
            error("EDPutil->buildedpdatagrampayload error: unsupported minor function code '%d' for major function "
                  "code '%d'",
                  minor, major);
            break;
        case F::Major:
            error("EDPutil->buildedpdatagrampayload error: unsupported major function code '%d'", major);
            break;
        case F::Silent: break;
    }
    return -1;
}

int edpdatagram_isrequest(const t_edpcommand* command) {
    if (command == nullptr) {
        error("EDPutil->edpdatagram_isrequest error: datagram struct pointer is NULL");
        return 0;
    }
    return edpcodec::is_request(command->MajorFunction, command->MinorFunction);
}

namespace {

int status_entries(const char* function, const char* word, const edpcodec::StatusText& text,
                   std::vector<t_edpstatusentry>& entries, bool zones) {
    entries.clear();
    if (text.bad_pair) {
        error("EDPutil->%s error: payload is not hexadecimal text", function);
        return -1;
    }
    for (const edpcodec::StatusEntry& e : text.entries) {
        if (e.number_bad)
            error("EDPutil->%s error: %s index '%s' in payload is not numeric", function, word, e.number_text.c_str());
        else if (e.mode_bad)
            error("EDPutil->%s error: area mode '%s' in payload is not numeric", function, e.mode_text.c_str());
        if (zones) info("EDPutil->edpzone_infofromdatagram zone number -> %d - zone status -> %d", e.number, e.state);
        entries.push_back({e.number, e.state});
    }
    return static_cast<int>(entries.size());
}

}  // namespace

int edpzone_infofromdatagram(int length, const char* hex, std::vector<t_edpstatusentry>& entries) {
    if (hex == nullptr || *hex == '\0' || length < 1) {
        error("EDPutil->edpzone_infofromdatagram error: payload is null or empty");
        return -1;
    }
    return status_entries("edpzone_infofromdatagram", "zone",
                          edpcodec::read_zone_text(static_cast<size_t>(length), hex), entries, true);
}

int edparea_infofromdatagram(int length, const char* hex, std::vector<t_edpstatusentry>& entries) {
    if (hex == nullptr || *hex == '\0' || length < 1) {
        error("EDPutil->edparea_infofromdatagram error: payload is null or empty");
        return -1;
    }
    return status_entries("edparea_infofromdatagram", "area",
                          edpcodec::read_area_text(static_cast<size_t>(length), hex), entries, false);
}

int edppanelflag_infofromdatagram(int length, const char* hex, const char* tag) {
    if (hex == nullptr || *hex == '\0' || length < 1) {
        error("EDPutil->edppanelflag_infofromdatagram error: payload is null or empty");
        return -1;
    }
    if (tag == nullptr || *tag == '\0') {
        error("EDPutil->edppanelflag_infofromdatagram error: tag is null or empty");
        return -1;
    }
    const auto v = edpcodec::read_panel_flag(static_cast<size_t>(length), hex, tag);
    using F = edpcodec::FlagFault;
    if (v.fault == F::NotConverted)
        error("EDPutil->edppanelflag_infofromdatagram error: error converting to string payload '%s'", hex);
    else if (v.fault == F::NotDigit)
        error("EDPutil->edppanelflag_infofromdatagram error: invalid numeric argument for panel flag value '%s'",
              v.found.c_str());
    return v.value;
}

// ---- Loaders ------------------------------------------------------------------------------------

namespace {

enum Column : int { kColId, kColValue, kColNumber, kColSection, kColumns };

std::optional<int> cell_int(const queryrows& rows, int row, int column) {
    const NumberRead read = whole_number(rows.value(row, column), NumberRule::StrtolLong);
    if (!read || !rows.at(row, column) || read.value < INT_MIN || read.value > INT_MAX) return std::nullopt;
    return static_cast<int>(read.value);
}

bool whole_hex(const std::string& text) {
    if (text.empty()) return false;
    size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

bool ours(int section_id, std::span<const gwskel::Section> sections) {
    return std::any_of(sections.begin(), sections.end(),
                       [&](const gwskel::Section& s) { return s.Section_Id == section_id; });
}

SelectOutcome select_view(const char* function, const char* word, const char* alias, const char* third,
                          const std::string& view, bool with_as, queryrows& rows) {
    const std::string query = std::string("SELECT ") + alias + ".ID, " + alias + ".CURRENT_VALUE, " + alias + "." +
                              third + ", " + alias + ".COMMUNICATIONSECTION_ID FROM '" + escape_sqlquotes(view) +
                              "' " + (with_as ? "AS " : "") + alias + ";";
    return select_rows_logged(
        query, kColumns, rows,
        {error_line("EDPutil->%s error: make_DBManager_local_query failed for edp %s", function, word),
         warning_line("No Halvora - Object found in edp %s view", word),
         error_line("EDPutil->%s error: dbmanager_parse_query_rows failed", function)});
}

struct Kind {
    const char* function;  // "retrieve_edp_zones"
    const char* word;      // "zone"
    const char* words;     // "zones"
    const char* alias;
    int highest;
    bool hex_value;
};

// One kept row of a numbered table: id, number, section.
template <class Keep>
void load_numbered(const Kind& kind, const std::string& view, int& count, int& min, int& max,
                   std::span<const gwskel::Section> sections, Keep keep) {
    queryrows rows;
    if (select_view(kind.function, kind.words, kind.alias, "NUMBER", view, false, rows) != SelectOutcome::Rows) return;
    count = 0;
    int lowest = kind.highest;
    int highest = 0;
    for (int r = 1; r < rows.nrows; ++r) {
        const std::string id_text = rows.value(r, kColId);
        const auto number = cell_int(rows, r, kColNumber);
        if (!number || *number < 1 || *number > kind.highest) {
            error("EDPutil->%s error: invalid numeric argument for %s number parameter '%s' for edp %s id %s",
                  kind.function, kind.word, rows.value(r, kColNumber).c_str(), kind.word, id_text.c_str());
            continue;
        }
        const auto id = cell_int(rows, r, kColId);
        if (!id) {
            error("EDPutil->%s error: invalid numeric argument for %s id parameter '%s'", kind.function, kind.word,
                  id_text.c_str());
            continue;
        }
        const auto section = cell_int(rows, r, kColSection);
        if (!section) {
            error("EDPutil->%s error: invalid numeric argument for communication section id parameter '%s' for edp "
                  "%s id %s",
                  kind.function, rows.value(r, kColSection).c_str(), kind.word, id_text.c_str());
            continue;
        }
        const std::string value = rows.value(r, kColValue);
        if (kind.hex_value ? !whole_hex(value) : !cell_int(rows, r, kColValue)) {
            error("EDPutil->%s error: invalid numeric argument for %s value parameter '%s' for edp %s id %s",
                  kind.function, kind.word, value.c_str(), kind.word, id_text.c_str());
            continue;
        }
        if (!ours(*section, sections)) continue;
        keep(*id, *number, *section);
        ++count;
        lowest = std::min(lowest, *number);
        highest = std::max(highest, *number);
    }
    min = lowest;
    max = highest;
}

void related_areas(t_edpzone& zone) {
    char query[256];
    std::snprintf(query, sizeof query,
                  "SELECT A.PARENTOBJ_ID  FROM HVRAD_OBJECT_RELATION AS A  WHERE A.CHILDOBJ_ID = '%ld'  AND "
                  "A.RELATION_WEB_TIPOLOGY = '%s';",
                  static_cast<long>(zone.Zone_Id), "EDP_AREA_ZONE_RELATION");
    queryrows rows;
    if (select_rows_logged(query, 1, rows,
                           {error_line("EDPutil->retrieve_edp_zones error: make_DBManager_local_query failed for "
                                       "areas related to edp zones"),
                            {},
                            error_line("EDPutil->retrieve_edp_zones error: dbmanager_parse_query_rows failed (related "
                                       "areas query)")}) != SelectOutcome::Rows)
        return;
    for (int r = 1; r < rows.nrows; ++r) {
        const auto area = cell_int(rows, r, 0);
        if (!area) {
            error("EDPutil->retrieve_edp_zones error: invalid numeric argument for related area ID '%s' for edp zone "
                  "id %d",
                  rows.value(r, 0).c_str(), zone.Zone_Id);
            continue;
        }
        zone.Related_Areas.push_back(*area);
    }
    zone.Related_Areas_Number = static_cast<int>(zone.Related_Areas.size());
}

}  // namespace

void retrieve_edp_zones(const std::string& view, std::vector<t_edpzone>& zones, int& count, int& min, int& max,
                        std::span<const gwskel::Section> sections) {
    zones.clear();
    load_numbered({"retrieve_edp_zones", "zone", "zones", "Z", 632, true}, view, count, min, max, sections,
                  [&](int id, int number, int section) {
                      t_edpzone zone;
                      zone.Zone_Id = id;
                      zone.Zone_Number = number;
                      zone.CommunicationSection_Id = section;
                      related_areas(zone);
                      zones.push_back(std::move(zone));
                  });
}

void retrieve_edp_areas(const std::string& view, std::vector<t_edparea>& areas, int& count, int& min, int& max,
                        std::span<const gwskel::Section> sections) {
    areas.clear();
    load_numbered({"retrieve_edp_areas", "area", "areas", "A", 32, false}, view, count, min, max, sections,
                  [&](int id, int number, int section) { areas.push_back({id, number, section, 0}); });
}

void retrieve_edp_outputs(const std::string& view, std::vector<t_edpoutput>& outputs, int& count, int& min, int& max,
                          std::span<const gwskel::Section> sections) {
    outputs.clear();
    load_numbered({"retrieve_edp_outputs", "output", "outputs", "O", 512, false}, view, count, min, max, sections,
                  [&](int id, int number, int section) { outputs.push_back({id, number, section, 0}); });
}

void retrieve_edp_doors(const std::string& view, std::vector<t_edpdoor>& doors, int& count, int& min, int& max,
                        std::span<const gwskel::Section> sections) {
    doors.clear();
    load_numbered({"retrieve_edp_doors", "door", "doors", "D", 512, false}, view, count, min, max, sections,
                  [&](int id, int number, int section) { doors.push_back({id, number, section, 0}); });
}

void retrieve_edp_panelflags(const std::string& view, std::vector<t_edppanelflag>& flags, int& count,
                             std::span<const gwskel::Section> sections) {
    flags.clear();
    queryrows rows;
    // The third column is the flag's tag.
    if (select_view("retrieve_edp_panelflags", "panelflags", "F", "TAG", view, true, rows) != SelectOutcome::Rows)
        return;
    count = 0;
    for (int r = 1; r < rows.nrows; ++r) {
        const std::string id_text = rows.value(r, kColId);
        const auto id = cell_int(rows, r, kColId);
        if (!id) {
            error("EDPutil->retrieve_edp_panelflags error: invalid numeric argument for panelflag id parameter '%s'",
                  id_text.c_str());
            continue;
        }
        const auto value = cell_int(rows, r, kColValue);
        if (!value || *value < 0 || *value > 255) {
            error("EDPutil->retrieve_edp_panelflags error: invalid numeric argument for panelflag value parameter "
                  "'%s' for edp panelflag id %s",
                  rows.value(r, kColValue).c_str(), id_text.c_str());
            continue;
        }
        const auto section = cell_int(rows, r, kColSection);
        if (!section) {
            error("EDPutil->retrieve_edp_panelflags error: invalid numeric argument for communication section id "
                  "parameter '%s' for edp panelflag id %s",
                  rows.value(r, kColSection).c_str(), id_text.c_str());
            continue;
        }
        if (!ours(*section, sections)) continue;
        flags.push_back({*id, rows.value(r, kColNumber), *section, static_cast<uint8_t>(*value)});
        ++count;
    }
}
