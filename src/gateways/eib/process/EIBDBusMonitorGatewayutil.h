// The EIBD bus monitor gateway process: it records the KNX bus traffic. Its
// one communication section (TYPE "EIBDBUSMONITOR", of its process-table
// row, named EIBDBUSMONITOREIBD...) runs a listener child
// (EIBDBusMonitorModules.h) on the EIBD gateway's notify stream that writes
// one RECDGRAM line per decoded frame; this process adds the EIS type the
// payload's bit length gives and the payload decoded by it, and sends each
// frame to the core as RECEIVEEIBDBUSMONITORDATAGRAM, which the core writes
// into the bus data log. It runs on the gateway skeleton: no command socket,
// a listener child only, restarts counted (five at most) only for a section
// named exactly "EIBDBUSMONITOREIBD".
//
// Where this differs from the gateway as first described:
// - A frame whose parameters do not fit the request's slots is dropped with
//   an error line, never sent cut.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "gateway_skeleton.h"

using t_eibdbusmonitorgateway = gwskel::Section;
using t_eibdbusmonitorgatewaylow = gwskel::SectionLow;

// The process body; never returns (1 on a start-up failure, 0 after SIGTERM).
[[noreturn]] void perform_EIBDBusMonitorGateway(pid_t watchdog_process, int custom_process_id);

const gwskel::Traits& eibdbusmonitor_gateway_traits();

// The sections of TYPE "EIBDBUSMONITOR" served by process-table row
// `process_id`, with their properties from `tablename`.
void parse_eibdbusmonitor_table(const std::string& tablename, std::vector<t_eibdbusmonitorgateway>& gateways,
                                int& gatewaysnumber, int process_id);

// The value of the section's first property whose name begins with `key`
// (any case), or none.
std::optional<std::string> get_eibdbusmonitorproperty_byname(const char* key,
                                                             const t_eibdbusmonitorgateway& gateway);

// The functions of the section set, on the running gateway.
int eibdbusmonitor_communication_level_startup(const std::string& name, int index, int mode);
void eibdbusmonitorsuitecheck();
void eibdbusmonitorsuiteterminate();
void eibdbusmonitorsuitekill();
int eibdbusmonitorgatewaylowstaticinit(const t_eibdbusmonitorgateway& gateway, int read_endpoint, pid_t child,
                                       int index);
int eibdbusmonitorgatewaylowstaticupdate(int index, int read_endpoint, pid_t child);
long get_eibdbusmonitor_request_id();
