// The Technolife security gateway process: the gateway skeleton for
// Technolife security panels on serial lines or on the process's one TCP
// link, with the command protocol SENDTECHNOLIFEsecCOMMANDDATAGRAM and its
// TLSG answers, the two answer-checked command rings (answered_ring.h) and
// the polling cycle (polling_cycle.h) run by the idle step, and the panel's
// answers turned into zone, partition and warning reports to the core.
//
// Started by the supervisor's start_TECHNOLIFEsecGateway. Fatal as for every
// gateway (gateway_skeleton.h): no section, no command socket, no pipe.
//
// Where it differs from the gateway as first described:
// - The TCP link is connected again every 5 seconds until it works, and a
//   section's restart waits its 10 seconds, as states of the loop: the
//   other sections and the command socket are served meanwhile. A restart
//   stops only the dead section and those on its link.
// - A report the core did not take (answer other than 0) is sent again at a
//   later idle step, at most once a second, until the core takes it.
// - A lower-case "t" is taken as "T"; commands beginning with R, F or A are
//   answered TLSG-1715 like every other unsupported command.
// - Zones are found by their number and section, not at table position
//   number - 1: views not numbered from 1, and second sections, are served.
// - Warning bytes 4 to 6 flag the partitions of the answering section by
//   their number (bit number - 1), not by table position across sections.
// - Decoders read only the answer's bytes: an entry beyond them keeps its state.
// - A sent command stays in its ring slot, marked sent (answered_ring.h).
// - The rings count milliseconds, so an answer is awaited a whole 3 seconds.
// - A resend's reset of every partition's status id in the core is followed
//   here too: a status id the next answer decodes is reported again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "TECHNOLIFEsecutil.h"
#include "answered_ring.h"
#include "panel_gateway.h"
#include "gateway_skeleton.h"
#include "polling_cycle.h"

// Answers of the Technolife security gateway on its command socket (block 1701-1800).
namespace tlsg {
inline constexpr int kBase = 1700;
inline constexpr int kQueued = 0;
inline constexpr int kRequestNotServed = 1708;
inline constexpr int kNoSection = 1710;
inline constexpr int kUnresolved = 1714;
inline constexpr int kCommandNotServed = 1715;
inline constexpr int kRingFull = 1722;
}  // namespace tlsg

using t_technolifesecgatewaylow = gwskel::SectionLow;

// A section record with its polling flag.
struct t_technolifesecgateway : gwskel::Section {
    bool PollingEnabled = true;
};

// One queued or sent panel command, or one decoded panel answer.
struct t_technolifeseccommand {
    int Gatewaytotechnolifesec_Inx = -1;
    uint8_t Address = 0;  // 0x04 to the panel, 0x84 from it
    char MessageType = 0;
    char Command = 0;
    std::string Payload;
    std::string Source;  // "TECHNOLIFEsecGW", "TECHNOLIFEsecGWSOCKET", "TECHNOLIFEsecLISTENER"
    int CommunicationSectionId = -1;
    bool Sent = false;
    int64_t SentTimeStamp = -1;  // milliseconds since the epoch
    bool ResponseArrived = false;
    int Retry = 0;
};

using t_technolifeseccommandqueue = gwskel::AnsweredRing<t_technolifeseccommand, &t_technolifeseccommand::Gatewaytotechnolifesec_Inx>;

// 0.
int technolifeseccommandstaticinit(t_technolifeseccommand& record, int index, uint8_t address, char type, char command,
                                std::string_view payload, std::string_view source, int section_id, bool sent,
                                int64_t timestamp);
// 0; -1 for no record.
int technolifeseccommandstaticfree(t_technolifeseccommand* record);

int technolifesecqueue_enqueueelement(t_technolifeseccommandqueue& q, const t_technolifeseccommand& record);
// 0 with a copy of the record to send (its slot stays, see answered_ring.h); -2, -4, -3, -1.
int technolifesecqueue_dequeueelement(t_technolifeseccommandqueue& q, t_technolifeseccommand* out, int64_t now);
int technolifesecqueue_cleanqueue(t_technolifeseccommandqueue& q, int64_t now);
int technolifesecqueue_checkresponsearrived(t_technolifeseccommandqueue& q, char type, char command, int cs_id);
void technolifesecqueue_print(const t_technolifeseccommandqueue& q);

// A request list the gateway does not use: a copy appended; the first
// element matching as an answer does (type, section, command, 'A' for '1',
// '2' and 'T') taken out, or a record with index -1 when none matches.
using t_technolifesecrequestlist = panelgw::RequestList<t_technolifeseccommand>;
int technolifeseclist_addelement(t_technolifesecrequestlist& list, const t_technolifeseccommand& record);
t_technolifeseccommand technolifeseclist_getelement(t_technolifesecrequestlist& list, char type, char command, int cs_id);

// The process body; never returns.
[[noreturn]] void perform_TECHNOLIFEsecGateway(pid_t watchdog_process, int custom_process_id);

// The sections of type "TECHNOLIFEsec" of the process-table row, with their properties and polling flags.
void parse_technolifesec_table(const std::string& tablename, std::vector<t_technolifesecgateway>& technolifesecgateways,
                            int& count, int custom_process_id);
const char* get_technolifesecproperty_byname(const char* name, const gwskel::Section& gateway);

// The section functions of the running gateway.
int technolifesec_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
void technolifesecsuitecheck();
void technolifesecsuiteterminate();
void technolifesecsuitekill();
long get_technolifesec_request_id();
void out_map_technolifesec();

// The warnings' bytes 4 (ready), 6 (anomalies) and 5 (zones excluded) onto
// the partitions of section `section_id` by their number, each change
// reported; 0, or -1 on an empty payload or no partitions.
int check_technolifesec_centralwarningaffectpartition(std::string_view payload, int section_id);

// The gateway's traits, for tests that run it.
const gwskel::Traits& technolifesec_gateway_traits();
