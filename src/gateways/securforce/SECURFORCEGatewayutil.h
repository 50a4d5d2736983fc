// The Securforce gateway process: the gateway skeleton for Securforce panels
// on serial lines or on the process's one TCP link, with the command protocol
// SENDSECURFORCECOMMANDDATAGRAM and its SFG answers, the two answer-checked
// command rings (answered_ring.h) and the polling cycle (polling_cycle.h) run
// by the idle step, and the panel's answers turned into zone, partition and
// warning reports to the core.
//
// Started by the supervisor's start_SECURFORCEGateway. Fatal as for every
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
//   answered SFG-2915 like every other unsupported command.
// - Warning bytes 9 and 10 (not ready, zones excluded) flag only the
//   partitions of the section that answered.
// - Decoders read only the answer's bytes: an entry beyond them keeps its state.
// - A sent command stays in its ring slot, marked sent (answered_ring.h).
// - The rings count milliseconds (SentTimeStamp, and the timeout line, in
//   milliseconds since the epoch), so an answer is awaited a whole 3 seconds.
// - A resend's reset of every partition's status id in the core is followed
//   here too: a status id the next answer decodes is reported again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "SECURFORCEutil.h"
#include "answered_ring.h"
#include "panel_gateway.h"
#include "gateway_skeleton.h"
#include "polling_cycle.h"

// Answers of the Securforce gateway on its command socket (block 2901-3000).
namespace sfg {
inline constexpr int kBase = 2900;
inline constexpr int kQueued = 0;
inline constexpr int kRequestNotServed = 2908;
inline constexpr int kNoSection = 2910;
inline constexpr int kUnresolved = 2914;
inline constexpr int kCommandNotServed = 2915;
inline constexpr int kRingFull = 2922;
}  // namespace sfg

using t_securforcegatewaylow = gwskel::SectionLow;

// A section record with its polling flag.
struct t_securforcegateway : gwskel::Section {
    bool PollingEnabled = true;
};

// One queued or sent panel command, or one decoded panel answer.
struct t_securforcecommand {
    int Gatewaytosecurforce_Inx = -1;
    uint8_t Address = 0;  // 0x04 to the panel, 0x84 from it
    char MessageType = 0;
    char Command = 0;
    std::string Payload;
    std::string Source;  // "SECURFORCEGW", "SECURFORCEGWSOCKET", "SECURFORCELISTENER"
    int CommunicationSectionId = -1;
    bool Sent = false;
    int64_t SentTimeStamp = -1;  // milliseconds since the epoch
    bool ResponseArrived = false;
    int Retry = 0;
};

using t_securforcecommandqueue = gwskel::AnsweredRing<t_securforcecommand, &t_securforcecommand::Gatewaytosecurforce_Inx>;

// 0.
int securforcecommandstaticinit(t_securforcecommand& record, int index, uint8_t address, char type, char command,
                                std::string_view payload, std::string_view source, int section_id, bool sent,
                                int64_t timestamp);
// 0; -1 for no record.
int securforcecommandstaticfree(t_securforcecommand* record);

int securforcequeue_enqueueelement(t_securforcecommandqueue& q, const t_securforcecommand& record);
// 0 with a copy of the record to send (its slot stays, see answered_ring.h); -2, -4, -3, -1.
int securforcequeue_dequeueelement(t_securforcecommandqueue& q, t_securforcecommand* out, int64_t now);
int securforcequeue_cleanqueue(t_securforcecommandqueue& q, int64_t now);
int securforcequeue_checkresponsearrived(t_securforcecommandqueue& q, char type, char command, int cs_id);
void securforcequeue_print(const t_securforcecommandqueue& q);

// A request list the gateway does not use: a copy appended; the first
// element matching as an answer does (type, section, command, 'A' for '1',
// '2' and 'T') taken out, or a record with index -1 when none matches.
using t_securforcerequestlist = panelgw::RequestList<t_securforcecommand>;
int securforcelist_addelement(t_securforcerequestlist& list, const t_securforcecommand& record);
t_securforcecommand securforcelist_getelement(t_securforcerequestlist& list, char type, char command, int cs_id);

// The process body; never returns.
[[noreturn]] void perform_SECURFORCEGateway(pid_t watchdog_process, int custom_process_id);

// The sections of type "SECURFORCE" of the process-table row, with their properties and polling flags.
void parse_securforce_table(const std::string& tablename, std::vector<t_securforcegateway>& securforcegateways,
                            int& count, int custom_process_id);
const char* get_securforceproperty_byname(const char* name, const gwskel::Section& gateway);

// The section functions of the running gateway.
int securforce_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
void securforcesuitecheck();
void securforcesuiteterminate();
void securforcesuitekill();
long get_securforce_request_id();
void out_map_securforce();

// The warnings' bytes 9 (not ready) and 10 (zones excluded) onto the
// partitions of section `section_id`, each change reported; 0, or -1 on an
// empty payload or no partitions.
int check_securforce_centralwarningaffectpartition(std::string_view payload, int section_id);

// The gateway's traits, for tests that run it.
const gwskel::Traits& securforce_gateway_traits();
