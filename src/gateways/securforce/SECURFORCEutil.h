// The Securforce codec functions under their names, with their log lines
// (over the pure securforce_codec), the panel tables read from their views at
// start, the central type of a section and the look-ups between numbers and
// object ids. Used by the gateway process and its children.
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
#include "securforce_codec.h"

using t_securforcezone = panelrows::Zone;
using t_securforcepartition = panelrows::Partition<1>;
using t_securforcecentralwarning = panelrows::Warning;

// Capacities of the panel tables: 20 sections' worth of entries.
inline constexpr size_t kSecurforceRadioZones = 1280;
inline constexpr size_t kSecurforceWiredZones = 4960;
inline constexpr size_t kSecurforcePartitions = 160;
inline constexpr size_t kSecurforceWarnings = 1960;

inline constexpr const char* kSecurforceZonesRView = "HVRA_SECURFORCEGATEWAY_SECURFORCEZONESR";
inline constexpr const char* kSecurforceZonesFView = "HVRA_SECURFORCEGATEWAY_SECURFORCEZONESF";
inline constexpr const char* kSecurforceAreasView = "HVRA_SECURFORCEGATEWAY_SECURFORCEAREAS";
inline constexpr const char* kSecurforceWarningsView = "HVRA_SECURFORCEGATEWAY_SECURFORCECENTRALWARNINGS";

// ---- Datagrams -----------------------------------------------------------------------------------

// 0 with the 8-byte request; -1 (length 0, a warning) for another type or command.
int buildsecurforcedatagram(char type, char command, std::string_view payload, int& length,
                            std::array<uint8_t, 8>& datagram);
// 0 with the answer's fields; -1 after its error line when it does not decode.
int buildinfosfromsecurforcedatagram(int centraltype, std::span<const uint8_t> datagram, uint8_t& indicator,
                                     char& type, char& command, std::string& datalength, std::string& payload);
uint8_t securforce_outgoing_checksum(std::span<const uint8_t> datagram);
uint8_t securforce_incoming_checksum(std::span<const uint8_t> datagram);
// Fills the two payload bytes (the caller clears them first); 0.
int buildsecurforcepartitionmanagementdatagrampayload(int number, std::string_view command, int arm, int flag8,
                                                      int flag16, std::array<uint8_t, 2>& payload);
std::string convert_securforcedatagramtohexstring(std::span<const uint8_t> bytes);
uint32_t convert_securforcestringtohex(size_t n, std::string_view text);

// ---- Decoders: 0, or -1 after the error line with the status unchanged -----------------------------

int securforcezonestatusR_decode_payload(int datalength, std::string_view payload, int zone, int lowest, int highest,
                                         uint8_t& status);
int securforcezonestatusF_decode_payload(int datalength, std::string_view payload, int zone, int lowest, int highest,
                                         uint8_t& status);
int securforcezoneRmemalarm_decode_payload(int datalength, std::string_view payload, int zone, int lowest, int highest,
                                           uint8_t& status, uint8_t& alarmbyte);
int securforcezoneFmemalarm_decode_payload(int datalength, std::string_view payload, int zone, int lowest, int highest,
                                           uint8_t& status, uint8_t& alarmbyte);
int securforcepartition_decode_payload(int datalength, std::string_view payload, int partition, int lowest,
                                       int highest, uint8_t* status, int* statusid);
int securforcewarning_decode_payload(int datalength, std::string_view payload, int warning, int lowest, int highest,
                                     uint8_t& state);

// ---- Payloads ----------------------------------------------------------------------------------------

std::string build_securforcezonerangepayload(int lowest, int highest);
std::string build_securforcepartitionpollpayload();

// ---- Panel tables --------------------------------------------------------------------------------------

// Each loader fills `table` (its capacity) with the rows of `view` whose
// section is one of `sections`; count, lowest and highest written out. A
// query or row fault leaves the outputs as the caller set them.
void retrive_securforce_zones(const std::string& view, std::vector<t_securforcezone>& table, int& count, int& lowest,
                              int& highest, std::span<const gwskel::Section> sections);
void retrive_securforce_partitions(const std::string& view, std::vector<t_securforcepartition>& table, int& count,
                                   int& lowest, int& highest, std::span<const gwskel::Section> sections);
void retrive_securforce_centralwarnings(const std::string& view, std::vector<t_securforcecentralwarning>& table,
                                        int& count, int& lowest, int& highest,
                                        std::span<const gwskel::Section> sections);
// VALUES_TYPE of the section's SECURFORCE_CENTRAL object; -1 when none.
int retrieve_securforcecentraltype(int section_id);

int retrieve_securforcecommunicationsectionidfromname(std::string_view name,
                                                      std::span<const communication_section> sections);
std::string retrieve_securforcecommunicationsectionnamefromid(int id, std::span<const communication_section> sections);
int retrieve_securforcepartitionnumberfrompartitionid(long id, std::span<const t_securforcepartition> partitions);
long retrieve_securforcepartitionidfrompartitionnumber(int number, std::span<const t_securforcepartition> partitions);

// ---- Helpers the gateway does not use --------------------------------------------------------------

// The decimal number before the first ';' when it is 1 to 8, else -1 after its error line.
int extract_securforcepartitionfrompayload(std::string_view payload);
// mask = the low 3 bits of `byte`; bits 3 and 4 of `byte` are ORed into bits 0 and 1 of `status`.
void convert_securforcepartitionmanagementrequestpayloadtopartitionstatus(uint8_t byte, uint8_t& mask,
                                                                          uint8_t& status);
// Id and name of every enabled SECURFORCE section.
void retrive_securforce_communicationsections(std::vector<communication_section>& table, int& count);
