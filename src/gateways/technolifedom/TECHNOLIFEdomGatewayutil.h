// The TECHNOLIFEdom gateway process: the gateway skeleton for the
// TECHNOLIFEdom domotics bus. Per section a listener and a speaker
// (TECHNOLIFEdomModules) on a serial line or on a TCP connection of the
// section's own; the command socket turns each SENDTECHNOLIFEdomDATAGRAM into
// one speaker line at once (no queue, no polling); what the listeners hear
// goes to the core as RECEIVETECHNOLIFEdomDATAGRAM (technolifedom_exchange).
// A section whose child ends is stopped whole and starts again after 10 s,
// without limit.
//
// Started by the supervisor's start_TECHNOLIFEdomGateway. Fatal as for every
// gateway (gateway_skeleton.h): no section, no command socket, no pipe.
//
// Where it differs from the gateway as first described:
// - The start does not wait for the bus interface: an Ethernet section whose
//   connection fails is tried again from the loop every 5 s (the keep-alive
//   request and the other sections are served meanwhile); its commands are
//   answered TLDG-2110 until its connection stands. Each Ethernet section has
//   a connection of its own, from its own address and port (one connection
//   read by two listeners would split its bytes between them).
// - A restart waits its 10 s in the loop, not in a signal handler, and stops
//   only the section whose child ended.
// - The command tag is "CommandType: " with its space, as every other tag.
// - Kept: there is no restart limit; RECEIVETECHNOLIFEdomZONECHANGE goes to a
//   core that answers it as unknown; the TCP command and notify port settings
//   are read and serve nothing; thermostat-mode commands are answered TLDG-2104.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "gateway_skeleton.h"
#include "technolifedom_exchange.h"

using t_technolifedomgatewaylow = gwskel::SectionLow;

// The process body; never returns.
[[noreturn]] void perform_TECHNOLIFEdomGateway(pid_t watchdog_process, int process_id);

// The section functions of the running gateway.
int technolifedom_communication_level_startup(const std::string& communication_section_name, int inx,
                                              int startup_kind);
void technolifedomsuitecheck();
void technolifedomsuiteterminate();
void technolifedomsuitekill();
void technolifedomgateway_sigkeep_handler(int signo);

// The light managers and the poll-all of the running gateway (technolifedom_exchange).
float technolifedom_manage_dimmeronoff(int device, int channel, std::string_view value);
float technolifedom_manage_rgbonoff(int device, int channel, std::string_view value);
int technolifedom_manage_rgbsetvalue(int device, int channel, uint32_t value);
void technolifedom_update_status();

// The gateway's traits, for tests that run it.
const gwskel::Traits& technolifedom_gateway_traits();
