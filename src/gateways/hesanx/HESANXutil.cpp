// The HESA NX codec functions, section reader, panel tables and look-ups
// (see HESANXutil.h).
#include "HESANXutil.h"

#include <algorithm>
#include <climits>

#include "line_protocol.h"
#include "logging.h"
#include "panel_view_rows.h"
#include "whole_number.h"

using namespace hnxcodec;

// ---- Sections ----------------------------------------------------------------------------------

void parse_hesanx_table(const std::string& tablename, std::vector<t_hesanxgateway>& hesanxgateways,
                        int& numhesanxgateways, int custom_process_id) {
    numhesanxgateways = gwskel::load_sections(
        gwskel::SectionQuery{"HESANX", "parse_hesanx_table", 5, custom_process_id}, tablename, hesanxgateways);
}

const char* get_hesanxproperty_byname(const char* name, const t_hesanxgateway& gateway) {
    return gwskel::property_byname(gateway, name == nullptr ? "" : name);
}

// ---- Frames ----------------------------------------------------------------------------------------

int buildhesanxdatagram(uint8_t messagenumber, std::string_view payload, int& buildeddatagramlen,
                        std::vector<uint8_t>& buildeddatagram) {
    const Built built = build_frame(messagenumber, payload);
    if (!built.ok) {
        warning("HESANXutil->buildhesanxdatagram: Unsupported message number '%x'", static_cast<unsigned>(messagenumber));
        buildeddatagramlen = 0;
        return -1;
    }
    buildeddatagram = built.frame;
    buildeddatagramlen = static_cast<int>(built.frame.size());
    return 0;
}

int buildhesanxpartitionmanagementdatagrampayload(std::string_view usercode, int partition_number,
                                                  std::string_view command, uint8_t value, int, int,
                                                  std::vector<uint8_t>& buildedpayload) {
    const AreaPayload built = build_area_payload(usercode, partition_number, command, value);
    switch (built.fault) {
        case AreaFault::None: buildedpayload = built.bytes; return 0;
        case AreaFault::Area:
            warning("HESANXutil->buildhesanxpartitionmanagementdatagrampayload: Invalid partition number '%d'",
                    partition_number);
            break;
        case AreaFault::Command:
            warning("HESANXutil->buildhesanxpartitionmanagementdatagrampayload: Invalid command '%s'",
                    std::string(command).c_str());
            break;
    }
    return -1;
}

int buildinfosfromhesanxdatagram(std::span<const uint8_t> datagram, uint8_t& messagenumber, bool& ackrequired,
                                 std::string& payloadlen, std::string& payload) {
    const Split s = split(datagram);
    switch (s.fault) {
        case SplitFault::None: break;
        case SplitFault::Empty:
            error("HESANXutil->buildinfosfromhesanxdatagram error: datagram parameter is null or empty");
            return -1;
        case SplitFault::NoStart:
            error("HESANXutil->buildinfosfromhesanxdatagram error: unknown datagram START CHARACTER byte");
            return -1;
        case SplitFault::Truncated:
            error("HESANXutil->buildinfosfromhesanxdatagram error: datagram of %d bytes shorter than its length byte "
                  "announces",
                  static_cast<int>(datagram.size()));
            return -1;
        case SplitFault::Checksum:
            error("HESANXutil->buildinfosfromhesanxdatagram error: checksum check failed! [datagram info %d]",
                  static_cast<int>(s.number));
            return -1;
    }
    messagenumber = s.number;
    ackrequired = s.ack;
    payloadlen = s.payloadlen;
    payload = s.payload;
    return 0;
}

void hesanx_addExcapeChars(std::span<const uint8_t> oldDatagram, std::vector<uint8_t>& newDatagram) {
    newDatagram = escape(oldDatagram);
}
void hesanx_stripExcapeChars(std::span<const uint8_t> oldDatagram, std::vector<uint8_t>& newDatagram) {
    newDatagram = strip_escapes(oldDatagram);
}
size_t hesanx_countExcapeCharsOccurrences(std::span<const uint8_t> string) { return count_escapes(string); }

std::array<uint8_t, 2> hesanx_outgoing_checksum(std::span<const uint8_t> str) {
    if (str.size() < 3) return {0, 0};
    const auto [first, second] = fletcher(str.subspan(1, str.size() - 3));
    return {first, second};
}
std::array<uint8_t, 2> hesanx_incoming_checksum(std::span<const uint8_t> str) { return hesanx_outgoing_checksum(str); }

// ---- Decoders --------------------------------------------------------------------------------------

namespace {

int logged_decode(const char* function, int most, const Decoded& d, int index, int first, int last,
                  uint8_t& statusbyte) {
    switch (d.fault) {
        case DecodeFault::None: statusbyte = d.status; return 0;
        case DecodeFault::Empty: error("HESANXutil->%s error: payload parameter is null or empty", function); break;
        case DecodeFault::PlantBound:
            error("HESANXutil->%s error: index %d is out of plant bound [%d;%d]", function, index, first, last);
            break;
        case DecodeFault::PanelBound:
            error("HESANXutil->%s error: index %d is out of hesanx specifications bound [1;%d]", function, index,
                  most);
            break;
        case DecodeFault::NotHex:
            error("HESANXutil->%s error: invalid numeric argument for payload portion (warning) '%s'", function,
                  d.offending.c_str());
            break;
    }
    return -1;
}

}  // namespace

int hesanxzonestatus_decode_payload(std::string_view, std::string_view payload, int zoneindex, int firstzone,
                                    int lastzone, uint8_t& statusbyte) {
    return logged_decode("hesanxzonestatus_decode_payload", kMostZone,
                         decode_zone(payload, zoneindex, firstzone, lastzone, statusbyte), zoneindex, firstzone,
                         lastzone, statusbyte);
}

int hesanxpartition_decode_payload(std::string_view, std::string_view payload, int partitionindex,
                                   int firstpartition, int lastpartition, uint8_t& statusbyte) {
    return logged_decode("hesanxpartition_decode_payload", kMostArea,
                         decode_area(payload, partitionindex, firstpartition, lastpartition, statusbyte),
                         partitionindex, firstpartition, lastpartition, statusbyte);
}

int hesanxwarning_decode_payload(std::string_view, std::string_view payload, int warningindex, int firstwarning,
                                 int lastwarning, uint8_t& statusbyte) {
    return logged_decode("hesanxwarning_decode_payload", kMostWarning,
                         decode_warning(payload, warningindex, firstwarning, lastwarning), warningindex,
                         firstwarning, lastwarning, statusbyte);
}

// ---- Panel tables ----------------------------------------------------------------------------------

namespace {

const panelrows::Family kFamily{"HESANXutil", "hesanx", info};

constexpr panelrows::TableKind kZones{"retrive_hesanx_zones", "zone", "zones", "zones", "zone id", "Z", "ZONENUM",
                                      0, INT_MAX, kMostZone, 16, nullptr};
constexpr panelrows::TableKind kAreas{"retrive_hesanx_partitions", "partition", "partitions", "areas",
                                      "partition id", "P", "AREANUM", 1, kMostArea, kMostArea, 16, nullptr};
constexpr panelrows::TableKind kWarnings{"retrive_hesanx_centralwarnings", "warning", "central warnings", "warnings",
                                         "warning id", "W", "WARNINGNUM", 1, kMostWarning, kMostWarning, 16, nullptr};

// The rows of one view into its table, numbers less one, up to the table's
// room; a row beyond it is skipped with its warning.
template <class Entry, class Fill>
void load(const panelrows::TableKind& kind, const std::string& view, size_t room, std::vector<Entry>& records,
          int& count, int& first, int& last, std::span<const t_hesanxgateway> sections, Fill fill) {
    std::vector<Entry> loaded;
    int low = kind.lowest_start;
    int high = 0;
    const bool read = panelrows::read_rows(kFamily, kind, view, sections, [&](const panelrows::Row& row) {
        if (loaded.size() >= room) {
            warning("HESANXutil->%s warning: no room for hesanx %s id %ld beyond %d entries, row skipped",
                    kind.function, kind.word, row.id, static_cast<int>(room));
            return;
        }
        Entry e{};
        fill(e, row, row.number - 1);
        loaded.push_back(e);
        low = std::min(low, row.number - 1);
        high = std::max(high, row.number - 1);
    });
    if (!read) return;
    records = std::move(loaded);
    count = static_cast<int>(records.size());
    first = low;
    last = high;
}

}  // namespace

void retrive_hesanx_zones(const std::string& viewname, std::vector<t_hesanxzone>& records, int& count, int& first,
                          int& last, std::span<const t_hesanxgateway> sections) {
    load(kZones, viewname, kHesanxZonesRoom, records, count, first, last, sections,
         [](t_hesanxzone& z, const panelrows::Row& row, int number) {
             z = {row.id, number, row.section, row.value, 0};
         });
}

void retrive_hesanx_partitions(const std::string& viewname, std::vector<t_hesanxpartition>& records, int& count,
                               int& first, int& last, std::span<const t_hesanxgateway> sections) {
    load(kAreas, viewname, kHesanxPartitionsRoom, records, count, first, last, sections,
         [](t_hesanxpartition& p, const panelrows::Row& row, int number) { p = {row.id, number, row.section, 0xFF}; });
}

void retrive_hesanx_centralwarnings(const std::string& viewname, std::vector<t_hesanxcentralwarning>& records,
                                    int& count, int& first, int& last, std::span<const t_hesanxgateway> sections) {
    load(kWarnings, viewname, kHesanxCentralWarningsRoom, records, count, first, last, sections,
         [](t_hesanxcentralwarning& w, const panelrows::Row& row, int number) {
             w = {row.id, number, row.section, 0xFF};
         });
}

// ---- Look-ups ----------------------------------------------------------------------------------

long retrieve_hesanxzoneidfromzonenumber(int number, std::span<const t_hesanxzone> zones) {
    return panelrows::zone_id_from_number(number, zones);
}
int retrieve_hesanxzonenumberfromzoneid(long id, std::span<const t_hesanxzone> zones) {
    return panelrows::zone_number_from_id(id, zones);
}
long retrieve_hesanxpartitionidfrompartitionnumber(int number, std::span<const t_hesanxpartition> partitions) {
    return panelrows::partition_id_from_number(number, partitions);
}
int retrieve_hesanxpartitionnumberfrompartitionid(long id, std::span<const t_hesanxpartition> partitions) {
    return panelrows::partition_number_from_id(id, partitions);
}
int retrieve_hesanxcommunicationsectionidfromname(std::string_view name,
                                                  std::span<const communication_section> sections) {
    return panelrows::section_id_from_name(name, sections);
}
std::string retrieve_hesanxcommunicationsectionnamefromid(int id, std::span<const communication_section> sections) {
    return panelrows::section_name_from_id(id, sections);
}
int retrieve_hesanxzonenumberfromzonestatuspayload(const char* payload) {
    return payload == nullptr ? -1 : first_byte(payload);
}
int retrieve_hesanxpartitionnumberfrompartitionstatuspayload(const char* payload) {
    return payload == nullptr ? -1 : first_byte(payload);
}

// ---- Helpers the gateway does not use --------------------------------------------------------------

std::string convert_hesanxdatagramtohexstring(std::span<const uint8_t> bytes) { return to_hex(bytes); }
uint8_t convert_hesanxstringtohex(size_t len, std::string_view text) { return hex_byte(len, text); }

int extract_hesanxpartitionfrompayload(std::string_view payload) {
    return panelrows::partition_from_payload(kFamily, "extract_hesanxpartitionfrompayload", payload);
}

void convert_hesanxpartitionmanagementrequestpayloadtopartitionstatus(std::string_view req_payload, std::string_view,
                                                                      int& partition_number,
                                                                      uint8_t& partition_status) {
    uint8_t mask = 0;
    panelrows::management_byte_to_status(req_payload.empty() ? 0 : static_cast<uint8_t>(req_payload[0]), mask,
                                         partition_status);
    partition_number = mask;
}

int check_hesanx_centralwarningaffectpartition(std::string_view) { return 0; }
