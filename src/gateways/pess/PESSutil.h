// The PESS gateway's codec functions and panel tables under the names the
// gateway and its children call: the message record, frames built and read,
// the payload of every message the gateway sends, the decoders of what the
// panel sends, the gateway's sections with the PIN of each section's panel,
// and the six object tables loaded from their views. The bytes are
// pess_codec's; this file writes each failure's line under "PESSutil->".
// The PIN is never written to a line.
//
// Where this differs from the panel tables and codec as first described:
// - A status payload shorter than its message leaves the objects beyond it
//   as the caller had them, with an error line, and the decoder still
//   returns 0 for what it read; a short log record is refused (-1).
// - An object row whose value does not fit the value byte (0 to 255), or
//   whose id or section id does not fit 32 bits, is refused with its value,
//   id or section line.
// - A message record whose payload would not fit the 40-byte frame buffer, or
//   whose hex text is not twice its payload length, is not built (-1).
//
// The two name mappings of the core's PESS command path
// (retrieve_panelrelationtype, retrieve_commandtype) live in
// src/gatewayclient/pess_commands, which the core and this gateway share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gateway_skeleton.h"
#include "pess_codec.h"

// One kept section (at most 5 a gateway process), with the PIN of its panel.
struct t_pessgateway : gwskel::Section {
    std::string PanelPin;  // never logged
    int LoginState = 0;
};

// One message inside the gateway: its payload in hex form.
struct t_pesscommand {
    int Gatewaytopess_Inx = -1;
    uint8_t MessageId = 0;
    uint16_t PayloadLength = 0;
    std::string Payload;
    int CommunicationSectionId = -1;
};

int pesscommandstaticinit(t_pesscommand& command, int gatewayinx, uint8_t messageid, uint16_t payloadlength,
                          std::string_view payload, int sectionid);
int pesscommandstaticfree(t_pesscommand& command);

// ---- Frames ------------------------------------------------------------------------------------

// The frame of `command` (not yet doubled) in `datagram`, its length in
// `datagramlen`; 0, or -1 after its line.
int buildpessdatagram(const t_pesscommand* command, int& datagramlen, uint8_t (&datagram)[pess::kFrameBufferBytes]);
// The message of an unstuffed frame; 0, or -1 after its line (checksum and all).
int buildinfosfrompessdatagram(int datagramlen, const uint8_t* datagram, t_pesscommand* command);
// `datagram` with its 0xFF bytes doubled for the link.
std::vector<uint8_t> pessdatagram_escape(std::span<const uint8_t> datagram);

// The payload of message `messageid` for the object `objectid` of
// `objectkind`, command kind `commandkind` and value `commandvalue`, from the
// tables as they stand; the polling periods of message 0x01 are the gateway's
// settings. Its length, or -1 (unsupported id, after its line) with no payload.
int buildpessdatagrampayload(int messageid, std::span<const t_pessobject> areas,
                             std::span<const t_pessobject> outputs, std::span<const t_pessobject> inputs,
                             std::span<const t_pessobject> functions, std::span<const t_pessobject> h24alarms,
                             std::span<const t_pesspanelflag> flags, int objectkind, int commandkind, int objectid,
                             int commandvalue, std::string_view panelpin, std::vector<uint8_t>& payload);

// ---- Decoders: 0, or -1 after their line --------------------------------------------------------

int pess_connectionstartresponse_infofromdatagram(int payloadlen, std::string_view payload,
                                                  int* serialrequirespassword, int* ethernetrequirespassword);
int pess_passwordcheckresponse_infofromdatagram(int payloadlen, std::string_view payload, int* valid);
// Arrays of 16 areas, 16 24-hour alarms, 16 functions and 16 panel flags.
int pess_globalstatus_infofromdatagram(int payloadlen, std::string_view payload, std::span<t_pessobject> areainpayload,
                                       std::span<t_pessobject> alarminpayload,
                                       std::span<t_pessobject> functioninpayload,
                                       std::span<t_pesspanelflag> flaginpayload);
int pess_inputstatus_infofromdatagram(int payloadlen, std::string_view payload,
                                      std::span<t_pessobject> inputinpayload);  // 256 inputs
int pess_outputstatus_infofromdatagram(int payloadlen, std::string_view payload,
                                       std::span<t_pessobject> outputinpayload);  // 100 outputs
int pess_h24alarmenablestatus_infofromdatagram(int payloadlen, std::string_view payload,
                                               std::span<t_pessobject> alarminpayload);  // 16 alarms
int pess_logrecordstatus_infofromdatagram(int payloadlen, std::string_view payload, t_pesslogrecord* loginpayload);

// ---- Sections and tables ------------------------------------------------------------------------

// The enabled "PESS" sections of process `processid` that have properties,
// at most 5, each with its panel's PIN; `count` is -1 when the process has no
// "PESS" section at all.
void parse_pess_table(const std::string& propertytable, std::vector<t_pessgateway>& gateways, int& count,
                      int processid);
// 0 (the PIN of the section's panel), 13 query failed, 15 more than one
// panel (PIN unchanged), 16 no panel (PIN none).
int retrieve_panelpin(int sectionid, std::optional<std::string>& panelpin);

// Each loads the rows of its view whose section is one of `gateways`'; a failed
// query or an empty view leaves every output as it was.
void retrieve_pess_areas(const std::string& viewname, std::vector<t_pessobject>& areas, int& count, int& lowest,
                         int& highest, std::span<const t_pessgateway> gateways);
void retrieve_pess_h24alarms(const std::string& viewname, std::vector<t_pessobject>& h24alarms, int& count,
                             int& lowest, int& highest, std::span<const t_pessgateway> gateways);
void retrieve_pess_inputs(const std::string& viewname, std::vector<t_pessobject>& inputs, int& count, int& lowest,
                          int& highest, std::span<const t_pessgateway> gateways);
void retrieve_pess_outputs(const std::string& viewname, std::vector<t_pessobject>& outputs, int& count, int& lowest,
                           int& highest, std::span<const t_pessgateway> gateways);
void retrieve_pess_functions(const std::string& viewname, std::vector<t_pessobject>& functions, int& count,
                             int& lowest, int& highest, std::span<const t_pessgateway> gateways);
void retrieve_pess_panelflags(const std::string& viewname, std::vector<t_pesspanelflag>& flags, int& count,
                              std::span<const t_pessgateway> gateways);

// The value of the first property whose name begins with `key` (any case); null when none.
const char* get_pessproperty_byname(std::string_view key, const gwskel::Section& gateway);

void pessgateway_freetables(std::vector<t_pessobject>& areas, std::vector<t_pessobject>& h24alarms,
                            std::vector<t_pessobject>& inputs, std::vector<t_pessobject>& outputs,
                            std::vector<t_pessobject>& functions, std::vector<t_pesspanelflag>& flags);
