// The Bentel gateway process: the gateway skeleton for Bentel panels on serial
// lines, with the command protocol SENDBENTELCOMMANDDATAGRAM and its BENG
// answers, the 60-slot command ring, the supervisor code and the four panel
// tables loaded once its children run, the idle step with its polling cycle
// and panel answers (bentel_exchange.h), and the link reports (COMMOK,
// COMMERROR) its listeners make, handed to the core as section status changes.
//
// Started by the supervisor's start_BENTELGateway. Fatal as for every gateway
// (gateway_skeleton.h): no section, no command socket, no pipe; and a
// negative supervisor code (exit 1, its children killed first).
//
// Where it differs from the gateway as first described:
// - A value holding "|" or a control character is refused as malformed (no
//   answer): it would add fields or lines to the speaker's line.
// - A link status the core did not take (answer other than 0) is sent again
//   at a later quiet pass, at most once a second, until the core takes it;
//   the refusal is logged once per change of the core's answer.
// - A quiet pass lasts at least about 4.3 ms whatever HVRA_BENTELLOOP_TIMEOUT
//   says: the wait for an answer is counted in passes (more than five), and
//   must cover the longest answer (136 bytes at 57600 baud, 8E1).
// - The common ones of the skeleton: an exact section name before a prefix,
//   one reassembly buffer per section, every line of one pipe read handled, a
//   deadline for silent clients.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "command_ring.h"
#include "gateway_skeleton.h"

using t_bentelgateway = gwskel::Section;
using t_bentelgatewaylow = gwskel::SectionLow;

// Answers of the Bentel gateway on its command socket (block 1301-1400).
namespace beng {
inline constexpr int kBase = 1300;
inline constexpr int kQueued = 0;
inline constexpr int kRequestNotServed = 1308;
inline constexpr int kNoSection = 1310;
inline constexpr int kBadNumber = 1314;
inline constexpr int kCommandNotServed = 1315;
inline constexpr int kQueueFull = 1322;
}  // namespace beng

// One command for a panel (t_bentelcommand); an empty record has index -1.
struct t_bentelcommand {
    int Gatewaytobentel_Inx = -1;
    std::string UserCode;
    std::string Command;
    std::string Payload;
    std::string Source;  // "BENTELGW", "BENTELGWSOCKET", "BENTELLISTENER"
};

inline constexpr size_t kBentelQueueSlots = 60;
using t_bentelcommandqueue = gwskel::CommandRing<t_bentelcommand>;

// 0.
int bentelcommandstaticinit(t_bentelcommand& record, int gateway_index, std::string_view usercode,
                            std::string_view command, std::string_view payload, std::string_view source);
// 0; -1 for no record.
int bentelcommandstaticfree(t_bentelcommand* record);
// 0; -1 when the queue holds 59 commands.
int bentelqueue_enqueueelement(t_bentelcommandqueue& q, const t_bentelcommand& frame);
// 0; -1 when empty; -2 without an output record.
int bentelqueue_dequeueelement(t_bentelcommandqueue& q, t_bentelcommand* frame);

// The command words of the socket, in the order the gateway lists them.
inline constexpr std::string_view kBentelCommands[] = {
    "HOLD_REQUEST",          "GET_TIME_REQUEST",          "SET_TIME_REQUEST",
    "ZONE_STATUS1_REQUEST",  "ZONE_STATUS2_REQUEST",      "PARTITION_STATUS_REQUEST",
    "ZONE_MANAGEMENT_REQUEST", "PARTITION_MANAGEMENT_REQUEST", "OUTPUT_MANAGEMENT_REQUEST",
};

// The process body; never returns.
[[noreturn]] void perform_BENTELGateway(pid_t watchdog_process);

// The sections of type "BENTEL" with their properties from `tablename`.
void parse_bentel_table(const std::string& tablename, std::vector<t_bentelgateway>& bentelgateways,
                        int& numbentelgateways);
// The Value of the first property whose Name begins with `name` (any case); null when none.
const char* get_bentelproperty_byname(const char* name, const t_bentelgateway& gateway);

// The section functions of the running Bentel gateway.
int bentel_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
void bentelsuitecheck();
void bentelsuiteterminate();
void bentelsuitekill();
int bentelgatewaylowstaticinit(const t_bentelgateway& g, int read_endpoint, int write_endpoint, pid_t listener,
                               pid_t speaker, int inx);
int bentelgatewaylowstaticupdate(int gatewayindex, int read_endpoint, int write_endpoint, pid_t listener,
                                 pid_t speaker);
// The served counter; folded back to 0 once it reached 2147483647.
long get_bentel_request_id();

// What each signal leads to (the skeleton's loop runs it).
[[noreturn]] void bentelgateway_sigterm_handler(int signo);
void bentelgateway_sigpipe_handler(int signo);
void bentelgateway_sigchld_handler(int signo);
void bentelgateway_sigkeep_handler(int signo);

// The gateway's settings (main settings table): loop timeout, command socket, views.
void parse_bentelconf_table(const std::string& table);

// The gateway's traits, for tests and benches that run it.
const gwskel::Traits& bentel_gateway_traits();
// The command ring of the running gateway.
t_bentelcommandqueue& bentelcmdqueue();
