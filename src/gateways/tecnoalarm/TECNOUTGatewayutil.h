// The Tecnoalarm gateway process: the gateway skeleton for Tecnoalarm panels
// on three link kinds (PROG32 serial lines, the process's one PROGNET TCP
// connection, the process's one PROGNET2 connection enciphered with
// AES-128 CFB), with the command protocol SENDTECNOUTCOMMANDDATAGRAM and its
// TECG answers, the 6000-slot command ring, the supervisor code, the panel
// tables and the log store loaded once its children run, and the idle step
// with its polling cycle and the panel's replies (tecnout_exchange.h).
//
// Started by the supervisor's start_TECNOUTGateway. Fatal as for every
// gateway (gateway_skeleton.h): no section, no command socket, no pipe; and
// no supervisor code, or a cipher set-up that fails (exit 1, children killed first).
//
// Where it differs from the gateway as first described:
// - A network connection whose panel closed it is opened again (with a new
//   cipher set-up on PROGNET2) before the sections on it start again: the
//   listener that saw the end exits, and the skeleton reopens the link.
// - A PROGNET2 section's cipher key is taken from the section that opened the
//   connection; a later section on it needs no key of its own.
// - Every line of one pipe read is handled (the listener's and the speaker's).
// - The listener lines are logged with their user-code field left out; the
//   skeleton does not log the raw bytes of a listener read.
// - The idle step's line is at debug level (a loop that wakes every 50 ms).
// - The common ones of the skeleton: an exact section name before a prefix,
//   one reassembly buffer per section, a deadline for silent clients, and a
//   child that fails within a second of its start waits out that second.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "TECNOUTutil.h"
#include "command_ring.h"
#include "gateway_skeleton.h"

using t_tecnoutgateway = gwskel::Section;
using t_tecnoutgatewaylow = gwskel::SectionLow;

// Answers of the Tecnoalarm gateway on its command socket (block 1201-1300).
namespace tecg {
inline constexpr int kBase = 1200;
inline constexpr int kQueued = 0;
inline constexpr int kRequestNotServed = 1208;
inline constexpr int kNoSection = 1210;
inline constexpr int kNotLoaded = 1214;
inline constexpr int kCommandNotServed = 1215;
inline constexpr int kQueueFull = 1222;
}  // namespace tecg

// One command for a panel, or a reply built from a listener line; empty when its Source is.
struct t_tecnoutcommand {
    int Gatewaytotecnout_Inx = -1;
    std::string UserCode;
    std::string Command;
    std::string Payload;
    std::string Source;  // "TECNOUTGW", "TECNOUTGWSOCKET", "TECNOUTLISTENER"
};

inline constexpr size_t kTecnoutQueueSlots = 6000;
using t_tecnoutcommandqueue = gwskel::CommandRing<t_tecnoutcommand>;

// 0.
int tecnoutcommandstaticinit(t_tecnoutcommand& record, int gateway_index, std::string_view usercode,
                             std::string_view command, std::string_view payload, std::string_view source);
// 0; -1 for no record.
int tecnoutcommandstaticfree(t_tecnoutcommand* record);
// 0; -1 when the queue holds 5999 commands.
int tecnoutqueue_enqueueelement(t_tecnoutcommandqueue& q, const t_tecnoutcommand& command);
// 0; -1 when empty; -2 without an output record.
int tecnoutqueue_dequeueelement(t_tecnoutcommandqueue& q, t_tecnoutcommand* command);

// The commands a local client may send (compared without regard to case).
inline constexpr std::string_view kTecnoutSocketCommands[] = {
    "GENERAL_STATUS_REQUEST",   "ZONE_STATUS_REQUEST",         "ZONE_STATUS_EXTENDED_REQUEST",
    "PROGRAM_STATUS_REQUEST",   "CENTRAL_STATUS_REQUEST",      "GET_TIME_REQUEST",
    "SET_TIME_REQUEST",         "PROGRAM_MANAGEMENT_REQUEST",  "ZONE_MANAGEMENT_REQUEST",
};

// The process body; never returns.
[[noreturn]] void perform_TECNOUTGateway(pid_t watchdog_process);

// The sections of type "TECNOUT" with their properties from `tablename`.
void parse_tecnout_table(const std::string& tablename, std::vector<t_tecnoutgateway>& tecnoutgateways,
                         int& tecnoutgatewaysnumber);
// The Value of the first property whose whole Name equals `name` (any case);
// null when none. A whole-name match: HVRA_TECNOUT_PROGNET2_CRYPTOGRAPHYKEY
// must not find HVRA_TECNOUT_PROGNET2_CRYPTOGRAPHYKEYLENGTH.
const char* get_tecnoutproperty_byname(const char* name, const t_tecnoutgateway& gateway);

// The section functions of the running gateway.
int tecnout_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
void tecnoutsuitecheck();
void tecnoutsuiteterminate();
void tecnoutsuitekill();
// The served counter, folded back to 0 above 4999.
long get_tecnout_request_id();

// The gateway's traits, for tests that run it.
const gwskel::Traits& tecnout_gateway_traits();
// The command ring of the running gateway.
t_tecnoutcommandqueue& tecnoutcmdqueue();

// The process's network connections, for the children the gateway forks.
int tecnout_prognet_link();
int tecnout_prognet2_link();

// What the last PROGNET2 cipher set-up hands the child started after it: a
// context and a feedback register (with its position) per direction.
struct TecnoutCipherStream {
    UniqueCipherCtx context;
    TecnoutFeedback feedback{};
    int position = 0;
};
struct TecnoutCipherHandoff {
    TecnoutCipherStream speaker;
    TecnoutCipherStream listener;
};
TecnoutCipherHandoff& tecnout_cipher_handoff();
