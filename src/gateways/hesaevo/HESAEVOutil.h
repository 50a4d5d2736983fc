// The HESA EVO codec functions under their names, with their log lines (over
// the pure hesaevo_codec), the section reader, the six panel tables read from
// their views at start, and the look-ups between numbers and object ids. Used
// by the gateway process and its serial children; nothing here ends the process.
//
// Where it differs from the codec as first described:
// - A payload longer than the datagram's 11 characters is refused (build
//   error) instead of overrunning the datagram buffer.
// - An event datagram shorter than its 12 bytes is refused by the splitter.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "communication_sections.h"
#include "gateway_skeleton.h"
#include "hesaevo_codec.h"

using t_hesaevogateway = gwskel::Section;

struct t_hesaevocentral {
    long Central_Id = -1;
    int CommunicationSection_Id = -1;
};
struct t_hesaevozone {
    long Zone_Id = -1;
    int Zone_Number = -1;
    int CommunicationSection_Id = -1;
    uint8_t Status_Byte = 0;
};
struct t_hesaevopartition {
    long Partition_Id = -1;
    int Partition_Number = -1;
    int CommunicationSection_Id = -1;
    uint8_t Status_Byte = 0;
};
struct t_hesaevocentralwarning {
    long Warning_Id = -1;
    int Warning_Number = -1;
    int CommunicationSection_Id = -1;
    int Event_Group = -1;
    int Event_Number = -1;  // -1: any event number
};
struct t_hesaevoutilitykey {
    long UtilityKey_Id = -1;
    int UtilityKey_Number = -1;
    int CommunicationSection_Id = -1;
};

inline constexpr const char* kHesaevoCentralsView = "HVRA_HESAEVOGATEWAY_HESAEVOCENTRALS";

// ---- Sections ----------------------------------------------------------------------------------

// The enabled HESAEVO sections of the process-table row with at least one
// property, at most five; count -1 when the row has no HESAEVO section.
void parse_hesaevo_table(const std::string& tablename, std::vector<t_hesaevogateway>& hesaevogateways,
                         int& numhesaevogateways, int custom_process_id);
const char* get_hesaevoproperty_byname(const char* name, const t_hesaevogateway& gateway);

// ---- Datagrams: 0, or -1 after the error line ------------------------------------------------------

int buildhesaevodatagrampayload(std::string_view usercode, int partition_number, std::string_view header,
                                std::string_view command, std::string_view value, std::string& buildedpayload);
int buildhesaevodatagram(char header, char command, std::string_view payload, int& buildeddatagramlen,
                         std::string& buildeddatagram);
int buildinfosfromhesaevodatagram(std::span<const uint8_t> datagram, char& header, char& command,
                                  std::string& payloadlen, std::string& payload);

// ---- Decoders: 0 with the byte updated, or -1 after the error line -------------------------------

int hesaevozonestatus_decode_payload(std::string_view payloadlen, std::string_view payload, int zoneindex,
                                     int firstzone, int lastzone, uint8_t& statusbyte);
int hesaevopartition_decode_payload(std::string_view payloadlen, std::string_view payload, int partitionindex,
                                    int firstpartition, int lastpartition, uint8_t& statusbyte);
int hesaevowarning_decode_payload(std::string_view payloadlen, std::string_view payload, int& eventgroup,
                                  int& eventnumber, int& eventarea);

// ---- Panel tables ------------------------------------------------------------------------------------

// Each loader fills `records` with the rows of `viewname` whose section is
// one of `sections` and writes count, first and last; a query that fails
// leaves every output as it was, a row that fails a check is skipped.
void retrive_hesaevo_centrals(std::vector<t_hesaevocentral>& records, int& count,
                              std::span<const t_hesaevogateway> sections);
void retrive_hesaevo_zones(const std::string& viewname, std::vector<t_hesaevozone>& records, int& count, int& first,
                           int& last, std::span<const t_hesaevogateway> sections);
void retrive_hesaevo_partitions(const std::string& viewname, std::vector<t_hesaevopartition>& records, int& count,
                                int& first, int& last, std::span<const t_hesaevogateway> sections);
// One record per warning and event child (HESAEVO_CENTRALWARNINGEVENT_RELATION).
void retrive_hesaevo_centralwarnings(const std::string& viewname, std::vector<t_hesaevocentralwarning>& records,
                                     int& count, int& first, int& last, std::span<const t_hesaevogateway> sections);
void retrive_hesaevo_utilitykeys(const std::string& viewname, std::vector<t_hesaevoutilitykey>& records, int& count,
                                 int& first, int& last, std::span<const t_hesaevogateway> sections);

// ---- Look-ups: the first match in table order; -1 or "" when none --------------------------------------

long retrieve_hesaevozoneidfromzonenumber(int number, std::span<const t_hesaevozone> zones);
int retrieve_hesaevozonenumberfromzoneid(long id, std::span<const t_hesaevozone> zones);
long retrieve_hesaevopartitionidfrompartitionnumber(int number, std::span<const t_hesaevopartition> partitions);
int retrieve_hesaevopartitionnumberfrompartitionid(long id, std::span<const t_hesaevopartition> partitions);
int retrieve_hesaevoutilitykeynumberfromutilitykeyid(long id, std::span<const t_hesaevoutilitykey> keys);
int retrieve_hesaevocommunicationsectionidfromname(std::string_view name,
                                                   std::span<const communication_section> sections);
std::string retrieve_hesaevocommunicationsectionnamefromid(int id, std::span<const communication_section> sections);
int retrieve_hesaevozonenumberfromzonestatuspayload(const char* payload);
int retrieve_hesaevopartitionnumberfrompartitionstatuspayload(const char* payload);

// ---- Helpers the gateway does not use ----------------------------------------------------------------

std::string convert_hesaevodatagramtohexstring(std::span<const uint8_t> bytes);
uint8_t convert_hesaevostringtohex(size_t len, std::string_view text);
// The number before the first ';' when it is 1 to 8, else -1 after its error line.
int extract_hesaevopartitionfrompayload(std::string_view payload);
// The area number from the low three bits of the request payload's first
// byte; bits 3-4 of that byte ORed into `partition_status` as bits 0-1.
void convert_hesaevopartitionmanagementrequestpayloadtopartitionstatus(std::string_view req_payload,
                                                                       std::string_view rep_payload,
                                                                       int& partition_number,
                                                                       uint8_t& partition_status);
// The zone number of an R Z payload, the area number of R A, A, G, P and S payloads, else -1.
int hesaevo_retrieveidfromdatagram(char header, char command, std::string_view payload);
