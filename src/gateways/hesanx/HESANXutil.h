// The HESA NX codec functions under their names, with their log lines (over
// the pure hesanx_codec), the section reader, the zone, area and central
// warning tables read from their fixed views at start, and the look-ups
// between numbers and object ids. Used by the gateway process and its
// children; nothing here ends the process.
//
// Where it differs from the codec as first described:
// - A frame shorter than its length byte announces (or of length 0) is
//   refused by the splitter instead of being read past its end.
// - Rows beyond the room of a table (3840 zones, 160 areas, 1760 warnings)
//   are skipped with a warning.
// - A status payload shorter than the bytes a decoder reads counts the
//   missing bytes as 0.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "communication_sections.h"
#include "gateway_skeleton.h"
#include "hesanx_codec.h"

using t_hesanxgateway = gwskel::Section;

struct t_hesanxzone {
    long Zone_Id = -1;
    int Zone_Number = -1;  // ZONENUM - 1: as the panel counts
    int CommunicationSection_Id = -1;
    uint8_t Status_Byte = 0;
    uint8_t Alarm_in_Area = 0;
};
struct t_hesanxpartition {
    long Partition_Id = -1;
    int Partition_Number = -1;  // AREANUM - 1
    int CommunicationSection_Id = -1;
    uint8_t Status_Byte = 0xFF;
};
struct t_hesanxcentralwarning {
    long Warning_Id = -1;
    int Warning_Number = -1;  // WARNINGNUM - 1
    int CommunicationSection_Id = -1;
    uint8_t Status_Byte = 0xFF;
};

// The room of each table the gateway holds.
inline constexpr size_t kHesanxZonesRoom = 3840;
inline constexpr size_t kHesanxPartitionsRoom = 160;
inline constexpr size_t kHesanxCentralWarningsRoom = 1760;
inline constexpr size_t kHesanxSectionsRoom = 20;

inline constexpr const char* kHesanxZonesView = "HVRA_HESANXGATEWAY_HESANXZONES";
inline constexpr const char* kHesanxAreasView = "HVRA_HESANXGATEWAY_HESANXAREAS";
inline constexpr const char* kHesanxCentralWarningsView = "HVRA_HESANXGATEWAY_HESANXCENTRALWARNINGS";
// Named by the family but loaded by nothing.
inline constexpr const char* kHesanxOutputsView = "HVRA_HESANXGATEWAY_HESANXOUTPUTS";

// ---- Sections ----------------------------------------------------------------------------------

// The enabled HESANX sections of the process-table row with at least one
// property, at most five; count -1 when the row has no HESANX section.
void parse_hesanx_table(const std::string& tablename, std::vector<t_hesanxgateway>& hesanxgateways,
                        int& numhesanxgateways, int custom_process_id);
const char* get_hesanxproperty_byname(const char* name, const t_hesanxgateway& gateway);

// ---- Frames: 0, or -1 after the log line ------------------------------------------------------------

int buildhesanxdatagram(uint8_t messagenumber, std::string_view payload, int& buildeddatagramlen,
                        std::vector<uint8_t>& buildeddatagram);
// `value` is the function code; ins_type and forced take no part.
int buildhesanxpartitionmanagementdatagrampayload(std::string_view usercode, int partition_number,
                                                  std::string_view command, uint8_t value, int ins_type, int forced,
                                                  std::vector<uint8_t>& buildedpayload);
int buildinfosfromhesanxdatagram(std::span<const uint8_t> datagram, uint8_t& messagenumber, bool& ackrequired,
                                 std::string& payloadlen, std::string& payload);

void hesanx_addExcapeChars(std::span<const uint8_t> oldDatagram, std::vector<uint8_t>& newDatagram);
void hesanx_stripExcapeChars(std::span<const uint8_t> oldDatagram, std::vector<uint8_t>& newDatagram);
size_t hesanx_countExcapeCharsOccurrences(std::span<const uint8_t> string);
// The two Fletcher bytes over bytes 1 to n - 3 of a frame of n bytes ({0, 0} below 3 bytes).
std::array<uint8_t, 2> hesanx_outgoing_checksum(std::span<const uint8_t> str);
std::array<uint8_t, 2> hesanx_incoming_checksum(std::span<const uint8_t> str);

// ---- Decoders: 0 with the byte updated, or -1 after the error line -------------------------------

int hesanxzonestatus_decode_payload(std::string_view payloadlen, std::string_view payload, int zoneindex,
                                    int firstzone, int lastzone, uint8_t& statusbyte);
int hesanxpartition_decode_payload(std::string_view payloadlen, std::string_view payload, int partitionindex,
                                   int firstpartition, int lastpartition, uint8_t& statusbyte);
int hesanxwarning_decode_payload(std::string_view payloadlen, std::string_view payload, int warningindex,
                                 int firstwarning, int lastwarning, uint8_t& statusbyte);

// ---- Panel tables ------------------------------------------------------------------------------------

// Each loader fills `records` from index 0 with the rows of its view whose
// section is one of `sections` (numbers stored less one) and writes count,
// first and last over the stored numbers; a query that fails leaves every
// output as it was, a row that fails a check is skipped.
void retrive_hesanx_zones(const std::string& viewname, std::vector<t_hesanxzone>& records, int& count, int& first,
                          int& last, std::span<const t_hesanxgateway> sections);
void retrive_hesanx_partitions(const std::string& viewname, std::vector<t_hesanxpartition>& records, int& count,
                               int& first, int& last, std::span<const t_hesanxgateway> sections);
void retrive_hesanx_centralwarnings(const std::string& viewname, std::vector<t_hesanxcentralwarning>& records,
                                    int& count, int& first, int& last, std::span<const t_hesanxgateway> sections);

// ---- Look-ups: the first match in table order; -1 or "" when none --------------------------------------

long retrieve_hesanxzoneidfromzonenumber(int number, std::span<const t_hesanxzone> zones);
int retrieve_hesanxzonenumberfromzoneid(long id, std::span<const t_hesanxzone> zones);
long retrieve_hesanxpartitionidfrompartitionnumber(int number, std::span<const t_hesanxpartition> partitions);
int retrieve_hesanxpartitionnumberfrompartitionid(long id, std::span<const t_hesanxpartition> partitions);
int retrieve_hesanxcommunicationsectionidfromname(std::string_view name,
                                                  std::span<const communication_section> sections);
std::string retrieve_hesanxcommunicationsectionnamefromid(int id, std::span<const communication_section> sections);
// The payload's first byte (its first two hex digits); -1 for null.
int retrieve_hesanxzonenumberfromzonestatuspayload(const char* payload);
int retrieve_hesanxpartitionnumberfrompartitionstatuspayload(const char* payload);

// ---- Helpers the gateway does not use ----------------------------------------------------------------

std::string convert_hesanxdatagramtohexstring(std::span<const uint8_t> bytes);
uint8_t convert_hesanxstringtohex(size_t len, std::string_view text);
// The number before the first ';' when it is 1 to 8, else -1 after its error line.
int extract_hesanxpartitionfrompayload(std::string_view payload);
void convert_hesanxpartitionmanagementrequestpayloadtopartitionstatus(std::string_view req_payload,
                                                                      std::string_view rep_payload,
                                                                      int& partition_number,
                                                                      uint8_t& partition_status);
// Always 0.
int check_hesanx_centralwarningaffectpartition(std::string_view payload);
