// The Bentel gateway's codec functions and panel tables under the names the
// gateway and its children call: frames built and identified, management
// payloads converted, the four panel tables loaded from their views, object
// ids looked up by panel number, and the status bytes of the polling answers
// decoded. The bytes are bentel_codec's; this file writes each failure's line
// under "BENTELutil->". A user code or the supervisor code never reaches a line.
//
// Where this differs from the gateway as first described:
// - A zone row numbered 0 is refused with the number error like any number
//   out of range: as entry 0 it would make every zone decoding pass stop at
//   its first zone. Zones are numbered 1 to 342.
// - Every decoder reads only bytes inside the data length it was given and
//   inside the hex text; the central-warning decoder too (it had no length
//   check), and a warning numbered below 1 has no bit.
// - A status value of a central-warning row outside 0 to 255 is refused with
//   the value error (it is kept in one byte).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bentel_codec.h"

// ---- Panel table entries: the object of a panel number and its last status byte ----------------

struct t_bentelzone {
    long Zone_Id = 0;
    int Zone_Number = 0;
    int CommunicationSection_Id = 0;
    unsigned char Status_Byte = 255;
};
struct t_bentelpartition {
    long Partition_Id = 0;
    int Partition_Number = 0;
    int CommunicationSection_Id = 0;
    unsigned char Status_Byte = 255;
};
struct t_benteloutput {
    long Output_Id = 0;
    int Output_Number = 0;
    int CommunicationSection_Id = 0;
    unsigned char Status_Byte = 255;
};
struct t_bentelcentralwarning {
    long Warning_Id = 0;
    int Warning_Number = 0;
    int CommunicationSection_Id = 0;
    unsigned char Status_Byte = 255;
};

inline constexpr size_t kBentelZoneEntries = 343;
inline constexpr size_t kBentelPartitionEntries = 32;
inline constexpr size_t kBentelOutputEntries = 118;
inline constexpr size_t kBentelWarningEntries = 40;

// ---- Frames (bentel_codec.h) -------------------------------------------------------------------

// 0 and the frame (6, 14 or 40 bytes); -1, with length 0, for a frameless or
// unknown command or a payload or user code that cannot be encoded.
int buildbenteldatagram(std::string_view usercode, std::string_view command, std::string_view payload,
                        int& buildeddatagramlen, std::vector<uint8_t>& buildeddatagram);
// 0 with the response word, the data length and the hex payload; -1.
int buildinfosfrombenteldatagram(int datagramlen, const uint8_t* datagram, std::string& command,
                                 std::string& payloadlen, std::string& payload);
std::string convert_benteldatagramtohexstring(int len, const uint8_t* benteldatagram);
int convert_bentelusercodetohexarray(std::string_view usercode, uint8_t (&convertedusercode)[6]);
int convert_bentelpayloadtohexzonemanagementarray(std::string_view payload, uint8_t (&convertedzonemgm)[3]);
int convert_bentelpayloadtohexoutputmanagementarray(std::string_view payload, uint8_t (&convertedoutputmgm)[2]);
int convert_bentelpayloadtohexpartitionmanagementarray(std::string_view payload,
                                                        uint8_t (&convertedpartitionmgm)[32]);
int extract_bentelzonefrompayload(std::string_view payload);
int extract_benteloutputfrompayload(std::string_view payload);
int extract_bentelpartitionfrompayload(std::string_view payload);
// 0, 255, 1320 or -1.
int convert_bentelpartitionmanagementrequestpayloadtopartitionstatus(std::string_view req_payload,
                                                                     std::string_view rep_payload,
                                                                     int& partition_number, int& partition_status);
// 0, 85 or -1.
int convert_benteloutputmanagementrequestpayloadtooutputstatus(std::string_view req_payload,
                                                               std::string_view rep_payload, int& output_number,
                                                               int& output_status);

// ---- Panel tables --------------------------------------------------------------------------------

// Outputs are set only when a number was read; the code is never logged.
void retrive_bentel_supervisorcode(const std::string& viewname, int& supervisorcode, std::string& supervisorcodeaschar);
// Each fills the entry of every good row's number; a failed query leaves
// table, count and bounds as they were.
void retrive_bentel_zones(const std::string& viewname, std::vector<t_bentelzone>& bentelzones, int& numbentelzones,
                          int& firstzone, int& lastzone);
void retrive_bentel_partitions(const std::string& viewname, std::vector<t_bentelpartition>& partitions,
                               int& numbentelpartitions, int& firstpartition, int& lastpartition);
void retrive_bentel_outputs(const std::string& viewname, std::vector<t_benteloutput>& outputs, int& numbenteloutputs,
                            int& firstoutput, int& lastoutput);
void retrive_bentel_centralwarnings(const std::string& viewname, std::vector<t_bentelcentralwarning>& warnings,
                                    int& numbentelwarnings, int& firstwarning, int& lastwarning);

// The object id loaded with that number; -1.
long retrieve_bentelzoneidfromzonenumber(int number, const std::vector<t_bentelzone>& table, int count);
long retrieve_bentelpartitionidfrompartitionnumber(int number, const std::vector<t_bentelpartition>& table, int count);
long retrieve_benteloutputidfromoutputnumber(int number, const std::vector<t_benteloutput>& table, int count);

// ---- Status bytes of the polling answers: 0 and the byte, or -1 ----------------------------------

int bentelzonestatus1_decode_payload(int payloadlen, std::string_view payload, int index, int first, int last,
                                     unsigned char& statusbyte);
// `statusbyte` comes in as the zone's stored byte.
int bentelzonestatus2_decode_payload(int payloadlen, std::string_view payload, int index, int first, int last,
                                     unsigned char& statusbyte);
int bentelpartition_decode_payload(int payloadlen, std::string_view payload, int index, int first, int last,
                                   unsigned char& statusbyte);
int bentelcentralwarning_decode_payload(int payloadlen, std::string_view payload, int index, int first, int last,
                                        unsigned char& statusbyte);
