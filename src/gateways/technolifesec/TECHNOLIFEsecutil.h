// The Technolife security codec functions under their names, with their log
// lines (over the pure technolifesec_codec), the panel tables read from their
// views at start, the central type of a section and the look-ups between
// names, numbers and object ids. Used by the gateway process and its children.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "communication_sections.h"
#include "gateway_skeleton.h"
#include "panel_view_rows.h"
#include "technolifesec_codec.h"

using t_technolifeseczone = panelrows::Zone;
using t_technolifesecpartition = panelrows::Partition<0>;
using t_technolifeseccentralwarning = panelrows::Warning;

// Capacities of the panel tables: 20 sections' worth of entries.
inline constexpr size_t kTechnolifesecRadioZones = 1440;
inline constexpr size_t kTechnolifesecWiredZones = 2720;
inline constexpr size_t kTechnolifesecPartitions = 160;
inline constexpr size_t kTechnolifesecWarnings = 1280;

inline constexpr const char* kTechnolifesecZonesRView = "HVRA_TECHNOLIFEsecGATEWAY_TECHNOLIFEsecZONESR";
inline constexpr const char* kTechnolifesecZonesFView = "HVRA_TECHNOLIFEsecGATEWAY_TECHNOLIFEsecZONESF";
inline constexpr const char* kTechnolifesecAreasView = "HVRA_TECHNOLIFEsecGATEWAY_TECHNOLIFEsecAREAS";
inline constexpr const char* kTechnolifesecWarningsView = "HVRA_TECHNOLIFEsecGATEWAY_TECHNOLIFEsecCENTRALWARNINGS";

// ---- Frames --------------------------------------------------------------------------------------

// 0 with the 7-byte request; -1 (length 0, a warning) for another type or command.
int buildtechnolifesecdatagram(char type, char command, std::string_view payload, int& length,
                               std::array<uint8_t, 7>& datagram);
// The management byte; 0 after its warning for a bad partition number or command.
uint8_t buildtechnolifesecpartitionmanagementdatagrampayload(int partition, std::string_view command, int value,
                                                             int insertion, int forced);
// 0 with the frame's fields; -1 after its error line when it does not unpack.
int buildinfosfromtechnolifesecdatagram(int centraltype, std::span<const uint8_t> datagram, uint8_t& indicator,
                                        char& type, char& command, std::string& datalength, std::string& payload);
uint8_t technolifesec_outgoing_checksum(std::span<const uint8_t> datagram);
uint8_t technolifesec_incoming_checksum(std::span<const uint8_t> datagram);
std::string convert_technolifesecdatagramtohexstring(std::span<const uint8_t> bytes);
uint8_t convert_technolifesecstringtohex(size_t n, std::string_view text);
// Total and payload bytes of the memory-alarm answers; 0 after the error
// line for an unknown central type.
int retrieve_technolifeseczonermemalarm_length(int centraltype);
int retrieve_technolifeseczonefmemalarm_length(int centraltype);
int retrieve_technolifeseczonermemalarm_payload_length(int centraltype);
int retrieve_technolifeseczonefmemalarm_payload_length(int centraltype);

// ---- Decoders: 0, or -1 after the error line with the status unchanged ---------------------------

int technolifeseczonestatusR_decode_payload(int datalength, std::string_view payload, int zone, int lowest,
                                            int highest, uint8_t& status);
int technolifeseczonestatusF_decode_payload(int datalength, std::string_view payload, int zone, int lowest,
                                            int highest, uint8_t& status);
int technolifeseczoneRmemalarm_decode_payload(int datalength, std::string_view payload, int zone, int lowest,
                                              int highest, uint8_t& status, uint8_t& alarmbyte);
int technolifeseczoneFmemalarm_decode_payload(int datalength, std::string_view payload, int zone, int lowest,
                                              int highest, uint8_t& status, uint8_t& alarmbyte);
int technolifesecpartition_decode_payload(int datalength, std::string_view payload, int partition, int lowest,
                                          int highest, uint8_t* status, int* statusid);
int technolifesecwarning_decode_payload(int datalength, std::string_view payload, int warning, int lowest,
                                        int highest, uint8_t& state);

// ---- Panel tables --------------------------------------------------------------------------------

// Each loader fills `table` (its capacity) with the rows of `view` whose
// section is one of `sections`; count, lowest and highest written out. A
// query fault leaves the outputs as the caller set them.
void retrive_technolifesec_zones(const std::string& view, std::vector<t_technolifeseczone>& table, int& count,
                                 int& lowest, int& highest, std::span<const gwskel::Section> sections);
void retrive_technolifesec_partitions(const std::string& view, std::vector<t_technolifesecpartition>& table,
                                      int& count, int& lowest, int& highest,
                                      std::span<const gwskel::Section> sections);
void retrive_technolifesec_centralwarnings(const std::string& view, std::vector<t_technolifeseccentralwarning>& table,
                                           int& count, int& lowest, int& highest,
                                           std::span<const gwskel::Section> sections);
// VALUES_TYPE of the section's TECHNOLIFEsec_CENTRAL object; -1 when none.
int retrieve_technolifeseccentraltype(int section_id);

int retrieve_technolifeseccommunicationsectionidfromname(std::string_view name,
                                                         std::span<const communication_section> sections);
int retrieve_technolifesecpartitionnumberfrompartitionid(long id,
                                                         std::span<const t_technolifesecpartition> partitions);
std::string retrieve_technolifeseccommunicationsectionnamefromid(int id,
                                                                 std::span<const communication_section> sections);
long retrieve_technolifesecpartitionidfrompartitionnumber(int number,
                                                          std::span<const t_technolifesecpartition> partitions);

// ---- Helpers the gateway does not use --------------------------------------------------------------

// The decimal number before the first ';' when it is 1 to 8, else -1 after its error line.
int extract_technolifesecpartitionfrompayload(std::string_view payload);
// mask = the low 3 bits of `byte`; bits 3 and 4 of `byte` are ORed into bits 0 and 1 of `status`.
void convert_technolifesecpartitionmanagementrequestpayloadtopartitionstatus(uint8_t byte, uint8_t& mask,
                                                                             uint8_t& status);
// Id and name of every enabled TECHNOLIFEsec section.
void retrive_technolifesec_communicationsections(std::vector<communication_section>& table, int& count);
