// The Securforce codec functions, panel tables and look-ups (see SECURFORCEutil.h).
#include "SECURFORCEutil.h"

#include <algorithm>
#include <climits>

#include "db_select.h"
#include "line_protocol.h"
#include "logging.h"
#include "panel_view_rows.h"
#include "securforce_fault_log.h"
#include "sql_quote.h"
#include "whole_number.h"

using namespace sfcodec;

// ---- Datagrams -----------------------------------------------------------------------------------

int buildsecurforcedatagram(char type, char command, std::string_view payload, int& length,
                            std::array<uint8_t, 8>& datagram) {
    return paneldec::hand_out(build_request(type, command, payload), "SECURFORCEutil->buildsecurforcedatagram",
                              type, command, length, datagram);
}

int buildinfosfromsecurforcedatagram(int /*centraltype: no panel model decodes differently*/,
                                     std::span<const uint8_t> datagram, uint8_t& indicator, char& type, char& command,
                                     std::string& datalength, std::string& payload) {
    const char* head = "SECURFORCEutil->buildinfosfromsecurforcedatagram error:";
    const Answer a = decode_answer(datagram);
    switch (a.fault) {
        case AnswerFault::None: break;
        case AnswerFault::Empty: error("%s datagram parameter is null or empty", head); return -1;
        case AnswerFault::NoStart: error("%s unknown datagram SYN byte", head); return -1;
        case AnswerFault::UnknownCommand: error("%s unknown datagram Command", head); return -1;
        case AnswerFault::UnknownType: error("%s unknown datagram Message Type", head); return -1;
        case AnswerFault::UnknownIndicator:
            error("%s unknown datagram type %X [supported datagram types: %X, %X] - datagram '%s'", head, a.indicator,
                  kRequest, kAnswer, to_hex(datagram).c_str());
            return -1;
        case AnswerFault::Checksum:
            error("%s checksum check failed! [datagram info %x %c %c '%s'] checksum in payload %X != checksum "
                  "calculated %X",
                  head, a.indicator, a.type, a.command, to_hex(datagram).c_str(), a.received, a.computed);
            return -1;
        case AnswerFault::NoEnd: error("%s unknown datagram EOT byte", head); return -1;
    }
    indicator = a.indicator;
    type = a.type;
    command = a.command;
    payload = a.payload;
    datalength = std::to_string(a.payload.size());
    return 0;
}

uint8_t securforce_outgoing_checksum(std::span<const uint8_t> datagram) { return checksum(datagram); }
uint8_t securforce_incoming_checksum(std::span<const uint8_t> datagram) { return checksum(datagram); }

int buildsecurforcepartitionmanagementdatagrampayload(int number, std::string_view command, int arm, int flag8,
                                                      int flag16, std::array<uint8_t, 2>& payload) {
    switch (partition_payload(number, command, arm, flag8, flag16, payload)) {
        case PartitionFault::None: break;
        case PartitionFault::BadNumber:
            warning("SECURFORCEutil->buildsecurforcepartitionmanagementdatagrampayload: Invalid partition number '%d'",
                    number);
            break;
        case PartitionFault::BadCommand:
            warning("SECURFORCEutil->buildsecurforcepartitionmanagementdatagrampayload: Invalid command '%s'",
                    std::string(command).c_str());
            break;
    }
    return 0;
}

std::string convert_securforcedatagramtohexstring(std::span<const uint8_t> bytes) { return to_hex(bytes); }
uint32_t convert_securforcestringtohex(size_t n, std::string_view text) { return hex_value(n, text); }

// ---- Decoders ------------------------------------------------------------------------------------

namespace {

constexpr paneldec::FaultLog kFaultLog{"SECURFORCEutil", "securforce"};

int logged_decode(Decoder decoder, int length, std::string_view payload, int number, int lowest, int highest,
                  uint8_t& status, Decoded* out = nullptr) {
    const Decoded d = decode(decoder, length, payload, number, lowest, highest, status);
    const DecoderRow& row = decoder_row(decoder);
    if (d.fault == DecodeFault::None) {
        status = d.status;
        if (out != nullptr) *out = d;
        return 0;
    }
    paneldec::log_fault(kFaultLog, row, d.fault, number, lowest, highest, payload, "warning", "0x" + d.digits);
    return -1;
}

}  // namespace

int securforcezonestatusR_decode_payload(int datalength, std::string_view payload, int zone, int lowest, int highest,
                                         uint8_t& status) {
    return logged_decode(Decoder::ZoneStatusR, datalength, payload, zone, lowest, highest, status);
}
int securforcezonestatusF_decode_payload(int datalength, std::string_view payload, int zone, int lowest, int highest,
                                         uint8_t& status) {
    return logged_decode(Decoder::ZoneStatusF, datalength, payload, zone, lowest, highest, status);
}
int securforcezoneRmemalarm_decode_payload(int datalength, std::string_view payload, int zone, int lowest, int highest,
                                           uint8_t& status, uint8_t& alarmbyte) {
    Decoded d;
    const int rc = logged_decode(Decoder::ZoneMemAlarmR, datalength, payload, zone, lowest, highest, status, &d);
    if (rc == 0) alarmbyte = d.panel;
    return rc;
}
int securforcezoneFmemalarm_decode_payload(int datalength, std::string_view payload, int zone, int lowest, int highest,
                                           uint8_t& status, uint8_t& alarmbyte) {
    Decoded d;
    const int rc = logged_decode(Decoder::ZoneMemAlarmF, datalength, payload, zone, lowest, highest, status, &d);
    if (rc == 0) alarmbyte = d.panel;
    return rc;
}
int securforcepartition_decode_payload(int datalength, std::string_view payload, int partition, int lowest,
                                       int highest, uint8_t* status, int* statusid) {
    if (status == nullptr) {
        error("SECURFORCEutil->securforcepartition_decode_payload error: statusbyte parameter is null or empty");
        return -1;
    }
    if (statusid == nullptr) {
        error("SECURFORCEutil->securforcepartition_decode_payload error: statusid parameter is null");
        return -1;
    }
    Decoded d;
    const int rc = logged_decode(Decoder::Partition, datalength, payload, partition, lowest, highest, *status, &d);
    if (rc == 0) *statusid = d.status_id;
    return rc;
}
int securforcewarning_decode_payload(int datalength, std::string_view payload, int warning, int lowest, int highest,
                                     uint8_t& state) {
    return logged_decode(Decoder::Warning, datalength, payload, warning, lowest, highest, state);
}

std::string build_securforcezonerangepayload(int lowest, int highest) { return zone_range_payload(lowest, highest); }
std::string build_securforcepartitionpollpayload() { return "0000"; }

// ---- Panel tables ----------------------------------------------------------------------------------

namespace {

// The row lines name the family and this file.
constexpr panelrows::Family kFamily{"SECURFORCEutil", "securforce", verbose_info};
using panelrows::Row;

constexpr panelrows::TableKind kZones{"retrive_securforce_zones", "zone", "zones", "zones", "zone id", "Z", "ZONENUM",
                                      0, INT_MAX, 248, 10, "zone %d: id=%ld | number=%d | com sec=%d"};
constexpr panelrows::TableKind kPartitions{"retrive_securforce_partitions", "partition", "partitions", "areas",
                                           "partition id", "P", "AREANUM", 1, 8, 8, 10,
                                           "partition %d: id=%ld | number=%d | com sec=%d"};
constexpr panelrows::TableKind kWarnings{"retrive_securforce_centralwarnings", "warning", "central warnings",
                                         "warnings", "central warning id", "W", "WARNINGNUM", 1, 98, 98, 16, nullptr};

}  // namespace

void retrive_securforce_zones(const std::string& view, std::vector<t_securforcezone>& table, int& count, int& lowest,
                              int& highest, std::span<const gwskel::Section> sections) {
    const size_t capacity = view == kSecurforceZonesFView ? kSecurforceWiredZones : kSecurforceRadioZones;
    panelrows::load(kFamily, kZones, view, table, capacity, count, lowest, highest, sections,
                    [](t_securforcezone& e, const Row& r) { e = {r.id, r.number, r.section, r.value, 255}; });
}

void retrive_securforce_partitions(const std::string& view, std::vector<t_securforcepartition>& table, int& count,
                                   int& lowest, int& highest, std::span<const gwskel::Section> sections) {
    panelrows::load(kFamily, kPartitions, view, table, kSecurforcePartitions, count, lowest, highest, sections,
                    [](t_securforcepartition& e, const Row& r) { e = {r.id, r.number, r.section, r.value, 1}; });
}

void retrive_securforce_centralwarnings(const std::string& view, std::vector<t_securforcecentralwarning>& table,
                                        int& count, int& lowest, int& highest,
                                        std::span<const gwskel::Section> sections) {
    panelrows::load(kFamily, kWarnings, view, table, kSecurforceWarnings, count, lowest, highest, sections,
                    [](t_securforcecentralwarning& e, const Row& r) { e = {r.id, r.number, r.section, r.value}; });
}

int retrieve_securforcecentraltype(int section_id) {
    return panelrows::central_type(kFamily, "SECURFORCE_CENTRAL", section_id,
                                   "SECURFORCEutil->retrieve_securforcecentraltype: no SECURFORCE_CENTRAL object found "
                                   "for communication section '%d'");
}

// ---- Look-ups ----------------------------------------------------------------------------------

int retrieve_securforcecommunicationsectionidfromname(std::string_view name,
                                                      std::span<const communication_section> sections) {
    return panelrows::section_id_from_name(name, sections);
}

std::string retrieve_securforcecommunicationsectionnamefromid(int id, std::span<const communication_section> sections) {
    return panelrows::section_name_from_id(id, sections);
}

int retrieve_securforcepartitionnumberfrompartitionid(long id, std::span<const t_securforcepartition> partitions) {
    return panelrows::partition_number_from_id(id, partitions);
}

long retrieve_securforcepartitionidfrompartitionnumber(int number, std::span<const t_securforcepartition> partitions) {
    return panelrows::partition_id_from_number(number, partitions);
}

// ---- Helpers the gateway does not use --------------------------------------------------------------

int extract_securforcepartitionfrompayload(std::string_view payload) {
    return panelrows::partition_from_payload(kFamily, "extract_securforcepartitionfrompayload", payload);
}

void convert_securforcepartitionmanagementrequestpayloadtopartitionstatus(uint8_t byte, uint8_t& mask,
                                                                          uint8_t& status) {
    panelrows::management_byte_to_status(byte, mask, status);
}

void retrive_securforce_communicationsections(std::vector<communication_section>& table, int& count) {
    panelrows::enabled_sections("SECURFORCE", table, count);
}
