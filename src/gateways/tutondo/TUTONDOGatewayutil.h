// The Tutondo multiroom gateway: the gateway skeleton for one Tutondo central
// (MR6005/9005 or RD561) on a serial line. Its command socket takes
// SENDTUTONDOSETDATAGRAM and SENDTUTONDOGETDATAGRAM and puts the frames into
// the rings of the zones with that number; each idle pass sends one queued
// frame, or (every second idle pass) polls five zones for their statuses.
// Each status the listener reports is compared with the zone's last one and
// a change goes to the core, scaled to the object model, for the zone's
// control object.
//
// Started by the supervisor's start_TUTONDOGateway. Fatal as for every
// gateway (gateway_skeleton.h). Restarts of its children are limited: past
// the fifth, none.
//
// Where it differs from the gateway as first described:
// - A poll asks the Zone_Number of the zone at each position and carries only
//   the filled slots (it asked the position itself, and sent the empty slots
//   as zero bytes).
// - A command frame refused by a full ring answers base + 9 (it answered 0,
//   and the core wrote a value for a command never sent).
// - A zone number or scaled value outside 0 to 99 cannot be written in two
//   digits: answered base + 4, nothing queued.
// - A zone value counts as reported once the core answered 0; until then it
//   is sent again at each idle pass (the project's rule for value reports).
// - The common ones of the skeleton: a value holding "|" or a control
//   character refused as malformed, every listener line of a read handled, a
//   deadline for silent clients.
// Kept: "no zone with that number" answers 0; every frame goes to the first
// section's speaker; zones come from the first section; a request word in
// lower case answers base + 1.
#pragma once

#include <sys/types.h>

#include <vector>

#include "TUTONDOutil.h"

namespace tutg {
inline constexpr int kBase = 1500;
inline constexpr int kPosted = 0;
inline constexpr int kWordUnsupported = 1501;
inline constexpr int kBadArgument = 1504;
inline constexpr int kRingFull = 1509;
}  // namespace tutg

// The process body; never returns.
[[noreturn]] void perform_TUTONDOGateway(pid_t watchdog_process);

int tutondo_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
void tutondosuitecheck();
void tutondosuiteterminate();
void tutondosuitekill();

// The gateway's zone table (tutondozones), filled at start from the first section.
std::vector<t_tutondozone>& tutondozones();

const gwskel::Traits& tutondo_gateway_traits();
