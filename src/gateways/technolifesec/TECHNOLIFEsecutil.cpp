// The Technolife security codec functions, panel tables and look-ups (see TECHNOLIFEsecutil.h).
#include "TECHNOLIFEsecutil.h"

#include <algorithm>
#include <climits>

#include "db_select.h"
#include "line_protocol.h"
#include "logging.h"
#include "panel_view_rows.h"
#include "securforce_fault_log.h"
#include "sql_quote.h"
#include "whole_number.h"

using namespace tlscodec;

// ---- Frames --------------------------------------------------------------------------------------

int buildtechnolifesecdatagram(char type, char command, std::string_view payload, int& length,
                               std::array<uint8_t, 7>& datagram) {
    return paneldec::hand_out(build_request(type, command, payload), "TECHNOLIFEsecutil->buildtechnolifesecdatagram",
                              type, command, length, datagram);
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

constexpr paneldec::FaultLog kFaultLog{"TECHNOLIFEsecutil", "technolifesec"};

int logged_decode(Decoder decoder, int length, std::string_view payload, int number, int lowest, int highest,
                  uint8_t& status, Decoded* out = nullptr) {
    const Decoded d = decode(decoder, length, payload, number, lowest, highest, status);
    const DecoderRow& row = decoder_row(decoder);
    if (d.fault == DecodeFault::None) {
        if (d.unknown_letter != 0) {
            if (decoder == Decoder::ZoneStatusR) warning("Zone R status unknown");
            else warning("Zone F status unknown - %c", d.unknown_letter);
        }
        status = d.status;
        if (out != nullptr) *out = d;
        return 0;
    }
    paneldec::log_fault(kFaultLog, row, d.fault, number, lowest, highest, payload,
                        decoder == Decoder::Partition ? "bypass" : "warning", d.digits);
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

// The row lines name the family and this file.
constexpr panelrows::Family kFamily{"TECHNOLIFEsecutil", "technolifesec", info};
using panelrows::Row;

constexpr panelrows::TableKind kZones{"retrive_technolifesec_zones", "zone", "zones", "zones", "zone id", "Z",
                                      "ZONENUM", 1, INT_MAX, 136, 10, "zone %d: id=%ld | number=%d | com sec=%d"};
constexpr panelrows::TableKind kPartitions{"retrive_technolifesec_partitions", "partition", "partitions", "areas",
                                           "partition id", "P", "AREANUM", 1, 8, 8, 10,
                                           "partition %d: id=%ld | number=%d | com sec=%d"};
constexpr panelrows::TableKind kWarnings{"retrive_technolifesec_centralwarnings", "warning", "central warnings",
                                         "warnings", "central warning id", "W", "WARNINGNUM", 1, 64, 64, 16, nullptr};

}  // namespace

void retrive_technolifesec_zones(const std::string& view, std::vector<t_technolifeseczone>& table, int& count,
                                 int& lowest, int& highest, std::span<const gwskel::Section> sections) {
    const size_t capacity = view == kTechnolifesecZonesFView ? kTechnolifesecWiredZones : kTechnolifesecRadioZones;
    panelrows::load(kFamily, kZones, view, table, capacity, count, lowest, highest, sections,
                    [](t_technolifeseczone& e, const Row& r) {
                        e = {r.id, r.number, r.section, r.value, 255};
                    });
}

void retrive_technolifesec_partitions(const std::string& view, std::vector<t_technolifesecpartition>& table,
                                      int& count, int& lowest, int& highest,
                                      std::span<const gwskel::Section> sections) {
    panelrows::load(kFamily, kPartitions, view, table, kTechnolifesecPartitions, count, lowest, highest, sections,
                    [](t_technolifesecpartition& e, const Row& r) { e = {r.id, r.number, r.section, r.value, 0}; });
}

void retrive_technolifesec_centralwarnings(const std::string& view, std::vector<t_technolifeseccentralwarning>& table,
                                           int& count, int& lowest, int& highest,
                                           std::span<const gwskel::Section> sections) {
    panelrows::load(kFamily, kWarnings, view, table, kTechnolifesecWarnings, count, lowest, highest, sections,
                    [](t_technolifeseccentralwarning& e, const Row& r) { e = {r.id, r.number, r.section, r.value}; });
}

int retrieve_technolifeseccentraltype(int section_id) {
    return panelrows::central_type(kFamily, "TECHNOLIFEsec_CENTRAL", section_id,
                                   "No Technolife security central found with communication section = '%d' ");
}

// ---- Look-ups ----------------------------------------------------------------------------------

int retrieve_technolifeseccommunicationsectionidfromname(std::string_view name,
                                                         std::span<const communication_section> sections) {
    return panelrows::section_id_from_name(name, sections);
}

std::string retrieve_technolifeseccommunicationsectionnamefromid(int id,
                                                                 std::span<const communication_section> sections) {
    return panelrows::section_name_from_id(id, sections);
}

int retrieve_technolifesecpartitionnumberfrompartitionid(long id,
                                                         std::span<const t_technolifesecpartition> partitions) {
    return panelrows::partition_number_from_id(id, partitions);
}

long retrieve_technolifesecpartitionidfrompartitionnumber(int number,
                                                          std::span<const t_technolifesecpartition> partitions) {
    return panelrows::partition_id_from_number(number, partitions);
}

// ---- Helpers the gateway does not use --------------------------------------------------------------

int extract_technolifesecpartitionfrompayload(std::string_view payload) {
    return panelrows::partition_from_payload(kFamily, "extract_technolifesecpartitionfrompayload", payload);
}

void convert_technolifesecpartitionmanagementrequestpayloadtopartitionstatus(uint8_t byte, uint8_t& mask,
                                                                             uint8_t& status) {
    panelrows::management_byte_to_status(byte, mask, status);
}

void retrive_technolifesec_communicationsections(std::vector<communication_section>& table, int& count) {
    panelrows::enabled_sections("TECHNOLIFEsec", table, count);
}
