// The Tutondo MondoT gateway: the gateway skeleton for one MondoT central,
// on a serial line (ASCII) or on the local network (MondoT-Net over UDP). Its
// command socket takes SENDTUTONDOSETDATAGRAM and SENDTUTONDOGETDATAGRAM and
// puts each frame (with its status read behind it on a serial link) into the
// ring of the zones with that number; an idle pass sends one queued frame,
// or polls the next zone and the next supersource in turn. Every status the
// listeners report is compared with the zone's last one and a change goes
// to the core, scaled to the object model, for the zone's control object;
// every supersource status goes to the core as it comes.
//
// Started by the supervisor's start_TUTONDOMondoTGateway. Fatal as for every
// gateway (gateway_skeleton.h). Restarts of its children are limited: past
// the fifth, none.
//
// Where it differs from the gateway as first described:
// - The frame form follows the first section, whose speaker gets every frame
//   (the section started last decided it, so a second section of the other
//   kind sent frames its speaker could not carry).
// - A poll asks the number of the zone (supersource) at the poll position,
//   not the position itself.
// - A frame refused by a full ring answers base + 9 (it answered 0, and the
//   core wrote a value for a command never sent).
// - A zone or value that the frame cannot carry (two digits on the serial
//   line, one byte on the network) answers base + 4, nothing queued.
// - A zone value counts as reported once the core answered 0; until then it
//   is sent again at each idle pass (the project's rule for value reports).
// - The common ones of the skeleton: a value holding "|" or a control
//   character refused as malformed, every listener line of a read handled,
//   the end of a listener pipe taken as its listener's end.
// Kept: "no zone with that number" answers 0; the section name of a request
// is read but not used; zones and supersources come from the first section.
#pragma once

#include <sys/types.h>

#include <vector>

#include "TUTONDOMondoTutil.h"

// The process body; never returns.
[[noreturn]] void perform_TUTONDOMondoTGateway(pid_t watchdog_process);

int tutondo_mondot_communication_level_startup(const std::string& communication_section_name, int inx,
                                               int startup_kind);
void tutondomondotsuitecheck();
void tutondomondotsuiteterminate();
void tutondomondotsuitekill();

// The served counter; folded back to 0 once it reached 2147483647.
long get_tutondo_mondot_request_id();

const gwskel::Traits& tutondo_mondot_gateway_traits();
