// The Vivaldi multiroom gateway: the gateway skeleton for one GIOVE central on
// a serial line, serving up to 40 RC20 room controllers (zones). Its command
// socket takes five Commands (set and read an RC20, play a scene, record and
// play an infrared code) and puts their frames into the ring of the zone;
// each idle time-out sends one queued frame, or (every fifth idle time-out)
// a status poll. The RC20s the central flags as changed are read, and what
// they report is compared with the zone table: a change goes to the core,
// scaled to the object model, for the zone's control object. The end of an
// infrared recording goes to the object of the code last asked for.
//
// Started by the supervisor's start_VIVALDIGateway. Fatal as for every
// gateway (gateway_skeleton.h). Restarts of its children are limited.
//
// Where it differs from the gateway as first described:
// - A command frame refused by a full ring answers base + 9 (it answered 0
//   and dropped the frame, and the core's actions then wrote a future value
//   for a command never sent).
// - A zone value counts as reported once the core answered 0; until then it
//   is sent again at each idle pass (the project's rule for value reports).
// - The common ones of the skeleton: a value holding "|" or a control
//   character refused as malformed, every listener line of a read handled, a
//   deadline for silent clients.
// Kept: the Command value decides, not the request word; a number that does
// not read uses the part read (the core sends numbers); a scene or IR code
// out of range is logged and sent; the gateway's own frames address central
// 1; "no zone with that number" answers 0; every frame goes to the first
// section's speaker; zones come from the first section.
#pragma once

#include <sys/types.h>

#include <vector>

#include "VIVALDIutil.h"

namespace vivg {
inline constexpr int kBase = 900;
inline constexpr int kPosted = 0;
inline constexpr int kCommandUnsupported = 901;
inline constexpr int kRingFull = 909;
}  // namespace vivg

// The process body; never returns.
[[noreturn]] void perform_VIVALDIGateway(pid_t watchdog_process);

int vivaldi_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
void vivaldisuitecheck();
void vivaldisuiteterminate();
void vivaldisuitekill();

// The gateway's zone table (vivaldizones), filled at start from the first section.
std::vector<t_vivaldizone>& vivaldizones();

const gwskel::Traits& vivaldi_gateway_traits();
