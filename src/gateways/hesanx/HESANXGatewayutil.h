// The HESA NX gateway process: the gateway skeleton for HESA NX panels on a
// serial line or on one TCP connection shared by every Ethernet section,
// with the command protocol SENDHESANXCOMMANDDATAGRAM and its HNXG answers,
// the three message lists of message_lists.h (one request on the link at a
// time, answers matched by number plus 0x20), polls of the system status,
// zones and areas, positive acknowledgements of the panel's messages, and
// the answers turned into zone, area and central warning reports.
//
// Started by the supervisor's start_HESANXGateway. Fatal as for every
// gateway (gateway_skeleton.h): no section, no command socket, no pipe.
//
// Where it differs from the gateway as first described:
// - An area management payload that cannot be built (area above 7 for 3C,
//   above 8 for 3D and 3E, an empty user code) is answered HNXG-1806 and
//   nothing is queued.
// - A request stays awaited only while its wait runs (message_lists.h): an
//   unanswered 0x3C, whose acknowledgement never matches it, leaves with its
//   wait. Each wait lasts at least the time a request and the longest answer
//   take on the line at 9600 baud, whatever the loop timeout.
// - An Ethernet listener whose panel closed the connection ends, and the
//   connection is opened again (3 attempts, 5 s apart) before the children
//   on it start again.
// - Every line of a listener pipe read is handled, not only the first.
// - A zone, area or warning report the core did not take (answer other than
//   0) is sent again at a later idle step, at most once a second, until the
//   core takes it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "HESANXutil.h"
#include "gateway_skeleton.h"
#include "message_lists.h"

// Answers of the HESA NX gateway on its command socket (block 1801-1900).
namespace hnxg {
inline constexpr int kBase = 1800;
inline constexpr int kQueued = 0;
inline constexpr int kMalformed = 1806;
inline constexpr int kRequestNotServed = 1808;
inline constexpr int kNoSection = 1810;
inline constexpr int kUnresolved = 1814;
inline constexpr int kUnsupported = 1815;
inline constexpr int kListRefused = 1822;

// A request (at most twice its longest frame, escaped) and the longest
// answer the gateway reads (a system status of 88 warnings: 12 data bytes,
// escaped) on the line, 10 bits a byte.
inline constexpr long kLongestAnswerBytes = 2 * (4 + 1 + 12);
inline constexpr long kExchangeUs =
    gwskel::line_time_us(2 * static_cast<long long>(hnxcodec::kLongestSent) + kLongestAnswerBytes, 9600);
// Each pass lasts at least this long, so that the silence budget covers a whole exchange.
inline constexpr long kPassFloorUs = gwskel::pass_floor_us(kExchangeUs);

// The polling phases, in the order the idle ticks take them: system status
// (central warnings), zones, areas and a pause.
inline constexpr gwskel::PollPhase kPhases[] = {{"warnings", 110}, {"zones", 30}, {"areas", 70}, {"rest", 0}};
inline constexpr size_t kWarningPhase = 0;
inline constexpr size_t kZonePhase = 1;
inline constexpr size_t kAreaPhase = 2;
}  // namespace hnxg

using t_hesanxgatewaylow = gwskel::SectionLow;

// One message: a request for the panel or what the panel sent.
struct t_hesanxcommand {
    int Gatewaytohesanx_Inx = -1;
    uint8_t Command = 0;  // the message number
    std::string Payload;
    std::string Source;  // "HESANXGW", "HESANXGWSOCKET", "HESANXLISTENER"
    int CommunicationSectionId = -1;
};

// 0.
int hesanxcommandstaticinit(t_hesanxcommand& record, int gateway_index, uint8_t messagenumber,
                            std::string_view payload, std::string_view source, int communicationsection);
// 0 (the number set to 0); -1 for no record.
int hesanxcommandstaticfree(t_hesanxcommand* record);

// Equal records (number, section, index, source, payload without case) and
// the answer match (same section, the request's number is the answer's plus 0x20).
bool hesanxcommand_same(const t_hesanxcommand& a, const t_hesanxcommand& b);
bool hesanxcommand_answers(const t_hesanxcommand& request, const t_hesanxcommand& message);
using t_hesanxlists = gwskel::MessageLists<t_hesanxcommand>;
t_hesanxlists make_hesanxlists();

// The lists' operations under their names. Enqueue: 0 (no list refuses).
// Dequeue: the oldest element, removed with every element equal to it; -1
// when empty. Addelement: not when an equal request awaits already.
// Getelement: the newest awaiting request of that section answered by
// `messagenumber`, or a record with index and section -1 when none.
int hesanxqueue_enqueueelement(std::list<t_hesanxcommand>& list, const t_hesanxcommand& record);
int hesanxqueue_dequeueelement(std::list<t_hesanxcommand>& list, t_hesanxcommand* out);
int hesanxlist_addelement(t_hesanxlists& lists, const t_hesanxcommand& record);
t_hesanxcommand hesanxlist_getelement(t_hesanxlists& lists, uint8_t messagenumber, int communicationsection);

// "RECDGRAM|<number byte>|payload\n" to the section's speaker: 0, or the
// skeleton's write failure code after its error line.
int hesanx_ejectCommandToSpeaker(gwskel::Gateway& gateway, size_t section, uint8_t messagenumber,
                                 std::string_view payload);

// The process body; never returns.
[[noreturn]] void perform_HESANXGateway(pid_t watchdog_process, int custom_process_id);

// The section functions of the running gateway.
int hesanx_communication_level_startup(const std::string& name, int inx, int startup_kind);
void hesanxsuitecheck();
void hesanxsuiteterminate();
void hesanxsuitekill();
long get_hesanx_request_id();
void out_map_hesanx();

// The gateway's traits, for tests that run it.
const gwskel::Traits& hesanx_gateway_traits();
