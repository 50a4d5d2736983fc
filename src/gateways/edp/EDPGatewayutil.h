// The EDP gateway process: the gateway skeleton for a Siemens panel that
// connects in over TCP. One connection, accepted on the section's
// HVRA_EDP_ETHERNET_GATEWAY_PORT, is shared by the children of every
// section; the command socket takes SENDEDPAREACOMMANDDATAGRAM and
// SENDEDPZONECOMMANDDATAGRAM and answers EDPG codes; the exchange with the
// panel (edp_exchange.h) runs in the loop; a dead link restarts whole after
// ten seconds, without limit.
//
// Started by the supervisor's start_EDPGateway. Fatal as for every gateway
// (gateway_skeleton.h): no section, no command socket, no pipe.
//
// Where it differs from the gateway as first described:
// - The panel is awaited in the loop, not in a blocking accept: the command
//   socket, the keep-alive request and the other sections are served while
//   it has not connected, and commands queue in link state 0.
// - A connection from another address than HVRA_EDP_ETHERNET_PANEL_ADDRESS
//   is closed with a warning and the wait goes on; a value that is no IPv4
//   address accepts any peer, with a warning when the port is opened.
// - A port that is missing or invalid leaves the section waiting after its
//   error line; no children are started on a bad descriptor.
// - The listener pipe keeps the longest line a 2046-byte datagram makes;
//   a longer line is dropped with an error line. A complete line whose
//   payload is shorter than its length is logged and dropped, not carried
//   into the next line. A read that ends with a line feed logs nothing.
// - A value holding "|" or a control character is answered EDPG-2823.
// - A datagram goes to the section whose PanelID and GatewayID it carries,
//   whichever listener read it (one listener reads the shared connection).
// - The common ones of the skeleton: an exact section name before a prefix,
//   a deadline for silent clients.
#pragma once

#include <sys/types.h>

#include <string>

#include "edp_exchange.h"
#include "gateway_skeleton.h"

using t_edpgateway = gwskel::Section;
using t_edpgatewaylow = gwskel::SectionLow;

// Answers of the EDP gateway on its command socket (block 2801-2900).
namespace edpg {
inline constexpr int kBase = 2800;
inline constexpr int kQueued = 0;
inline constexpr int kNotServed = 2808;
inline constexpr int kNoSection = 2810;
inline constexpr int kNoIds = 2811;
inline constexpr int kMalformed = 2823;
}  // namespace edpg

// The process body; never returns.
[[noreturn]] void perform_EDPGateway(pid_t watchdog_process, int process_id);

// Opens the listening socket the panel connects to, from section `index`'s
// properties; its descriptor, -1 after the error line. The accept is the loop's.
int edpgateway_startup_procedure(int index);
// The section's PanelID and GatewayID; -1 for a negative index or a missing property.
long edpgateway_getpanelid(int index);
long edpgateway_getgatewayid(int index);

// The section functions of the running gateway.
int edp_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
void edpsuitecheck();
void edpsuiteterminate();
void edpsuitekill();
void edpgateway_sigkeep_handler(int signo);

// The gateway's traits, for tests that run it.
const gwskel::Traits& edp_gateway_traits();
// The exchange of the running gateway (made once the tables are loaded).
EdpExchange* edp_exchange();
