// The HESA EVO gateway process: the gateway skeleton for HESA EVO panels on
// serial lines, with the command protocol SENDHESAEVOCOMMANDDATAGRAM and its
// HEVOG answers, the three message lists of message_lists.h (one request on
// the line at a time), polls of zones and areas, and the panel's answers and
// events turned into zone, area and warning reports to the core.
//
// Started by the supervisor's start_HESAEVOGateway. Fatal as for every
// gateway (gateway_skeleton.h): no section, no command socket, no pipe.
//
// Where it differs from the gateway as first described:
// - A request stays awaited only while its wait runs (message_lists.h), and
//   each wait lasts at least the time the request and the longest answer
//   take on the line at 2400 baud, whatever the loop timeout (a pass of the
//   loop lasts at least kPassFloorUs).
// - A command whose payload does not fit the 11 characters of a datagram is
//   answered HEVOG-2520.
// - Every line of a listener pipe read is handled, not only the first.
// - A zone or area report the core did not take (answer other than 0), and a
//   warning event it did not take, is sent again at a later idle step, at
//   most once a second, until the core takes it.
#pragma once

#include <sys/types.h>

#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "HESAEVOutil.h"
#include "gateway_skeleton.h"
#include "message_lists.h"

// Answers of the HESA EVO gateway on its command socket (block 2501-2600).
namespace hevog {
inline constexpr int kBase = 2500;
inline constexpr int kQueued = 0;
inline constexpr int kRequestNotServed = 2508;
inline constexpr int kNoSection = 2510;
inline constexpr int kUnresolved = 2514;
inline constexpr int kPayloadNotBuilt = 2520;
inline constexpr int kListRefused = 2522;
inline constexpr int kMalformed = 2523;

// The line: 2400 baud, 10 bits a byte.
inline constexpr long kBaud = 2400;
// A request (at most a whole datagram) and the longest answer on the line.
inline constexpr long kExchangeUs = gwskel::line_time_us(hevocodec::kDatagramBytes + hevocodec::kLongestFrame, kBaud);
// Each pass lasts at least this long, so that the silence budget covers a whole exchange.
inline constexpr long kPassFloorUs = gwskel::pass_floor_us(kExchangeUs);

// The polling phases: zones, areas and a pause; the gateway starts at areas.
inline constexpr gwskel::PollPhase kPhases[] = {{"zones", 30}, {"areas", 70}, {"rest", 0}};
inline constexpr size_t kZonePhase = 0;
inline constexpr size_t kAreaPhase = 1;
inline constexpr size_t kFirstPhase = kAreaPhase;
}  // namespace hevog

using t_hesaevogatewaylow = gwskel::SectionLow;

// One message: a request for the panel or what the panel sent.
struct t_hesaevocommand {
    int Gatewaytohesaevo_Inx = -1;
    char Header = 0;
    char Command = 0;
    std::string Payload;
    std::string Source;  // "HESAEVOGW", "HESAEVOGWSOCKET", "HESAEVOLISTENER"
    int CommunicationSectionId = -1;
};

// 0.
int hesaevocommandstaticinit(t_hesaevocommand& record, int gateway_index, char header, char command,
                             std::string_view payload, std::string_view source, int communicationsection);
// 0; -1 for no record.
int hesaevocommandstaticfree(t_hesaevocommand* record);

// The rules of the three lists: equal records (command, section, index,
// source, payload without case) and the answer match (section and command letter).
bool hesaevocommand_same(const t_hesaevocommand& a, const t_hesaevocommand& b);
bool hesaevocommand_answers(const t_hesaevocommand& request, const t_hesaevocommand& message);
using t_hesaevolists = gwskel::MessageLists<t_hesaevocommand>;
t_hesaevolists make_hesaevolists();

// The lists' operations under their names. Enqueue: 0 (no list refuses).
// Dequeue: the oldest element, removed with every element equal to it; -1
// when empty. Getelement: the newest awaiting request of that section and
// command letter, or a record with index and section -1 when none.
int hesaevoqueue_enqueueelement(std::list<t_hesaevocommand>& list, const t_hesaevocommand& record);
int hesaevoqueue_dequeueelement(std::list<t_hesaevocommand>& list, t_hesaevocommand* out);
int hesaevolist_addelement(t_hesaevolists& lists, const t_hesaevocommand& record);
t_hesaevocommand hesaevolist_getelement(t_hesaevolists& lists, char header, char command, int communicationsection,
                                        std::string_view payload);

// "RECDGRAM|H|C|payload\n" to the section's speaker: 0, or the skeleton's
// write failure code after its error line.
int hesaevo_ejectCommandToSpeaker(gwskel::Gateway& gateway, size_t section, char header, char command,
                                  std::string_view payload);

// The process body; never returns.
[[noreturn]] void perform_HESAEVOGateway(pid_t watchdog_process, int custom_process_id);

// The section functions of the running gateway.
int hesaevo_communication_level_startup(const std::string& name, int inx, int startup_kind);
void hesaevosuitecheck();
void hesaevosuiteterminate();
void hesaevosuitekill();
long get_hesaevo_request_id();
void out_map_hesaevo();

// The gateway's traits, for tests that run it.
const gwskel::Traits& hesaevo_gateway_traits();
