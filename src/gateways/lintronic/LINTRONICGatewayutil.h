// The LINTRONIC infrared gateway: the gateway skeleton for the IR units of a
// LINTRONIC multiroom system on serial lines. Its command socket takes
// SENDLINTRONICDATAGRAM (a section, a unit, a command, a payload) and hands
// it to the section's speaker as one line; each code a unit reports is looked
// up among the IR command objects of that section and sent to the core as
// RECEIVELINTRONICDATAGRAM.
//
// Started by the supervisor's start_LINTRONICGateway. Fatal as for every
// gateway (gateway_skeleton.h). Restarts of its children are limited: past
// the fifth, none.
//
// Where it differs from the gateway as first described:
// - The speaker line ends with a line feed, so that the speaker can tell two
//   commands of one read apart (one was lost before).
// - The common ones of the skeleton: an exact section name before a prefix,
//   a value holding "|" or a control character refused as malformed, one
//   reassembly buffer per section, a deadline for silent clients.
// - A code the core refuses is logged and not sent again: an IR code is an
//   event, not a value the core should catch up with.
#pragma once

#include <sys/types.h>

#include "LINTRONICutil.h"

// Answers of the gateway on its command socket (block 1001-1100).
namespace lint {
inline constexpr int kBase = 1000;
inline constexpr int kPosted = 0;
inline constexpr int kRequestNotServed = 1008;
inline constexpr int kWriteFailed = 1009;
inline constexpr int kNoSection = 1010;
}  // namespace lint

// The process body; never returns.
[[noreturn]] void perform_LINTRONICGateway(pid_t watchdog_process);

// The section functions of the running gateway.
int lintronic_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
void lintronicsuitecheck();
void lintronicsuiteterminate();
void lintronicsuitekill();
// The served counter; folded back to 0 once it reached 2147483647.
long get_lintronic_request_id();

// The gateway's traits, for tests and benches that run it.
const gwskel::Traits& lintronic_gateway_traits();
