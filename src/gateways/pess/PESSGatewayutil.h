// The PESS gateway process: the gateway skeleton for PESS intrusion panels.
// Per section a listener and a speaker (PESSModules) on a serial device, or
// on the process's one TCP link to the panel (PESSETHERNET) or to a byte
// bridge in front of it (PESSBRIDGE); the command socket turns each of its
// eight request words into one panel message at once (no queue, no polling);
// the login with the panel PIN, the keep-alive message, the intake of what
// the panel pushes and the STATUS_ID bookkeeping are pess_exchange's. A
// section whose child ends is stopped whole and starts again after 10 s,
// without limit.
//
// Started by the supervisor's start_PESSGateway with its process-table row.
// Fatal as for every gateway (gateway_skeleton.h): no section, no command
// socket, no pipe.
//
// Where it differs from the gateway as first described:
// - Restarts, their 10 s and the reconnection run in the loop, not in the
//   signal handler: the command socket and the other sections are served
//   meanwhile. A section whose link could not be opened is tried again after
//   the same 10 s instead of being left stopped.
// - Every complete listener line of a read is handled; a line that would
//   overflow the 1024-byte line buffer is dropped with an error line.
// - Ethernet and bridge sections share the process's one TCP link: it is
//   opened by the first of them that starts and opened anew after every
//   restart (a bridge section does not replace a link another section holds).
// - The timed steps (keep-alive every 7.5 s, the 3 s password check) run on
//   every loop pass, before anything is served.
// - A command for a section whose speaker is gone, or whose restart is
//   pending, is answered PESG-3109.
// - A value holding "|" or a control character is answered PESG-3123.
#pragma once

#include <sys/types.h>

#include <string>

#include "gateway_skeleton.h"
#include "pess_exchange.h"

using t_pessgatewaylow = gwskel::SectionLow;

// The process body; never returns.
[[noreturn]] void perform_PESSGateway(pid_t watchdog_process, int process_id);

// The section functions of the running gateway.
int pess_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
void pesssuitecheck();
void pesssuiteterminate();
void pesssuitekill();
void pessgateway_sigkeep_handler(int signo);
// One info line per loaded 24-hour alarm, area, output, function and flag.
void out_map_pess(const PessTables& tables);

// The gateway's traits, for tests that run it.
const gwskel::Traits& pess_gateway_traits();
// The exchange of the running gateway (made once the tables are loaded).
PessExchange* pess_exchange();
