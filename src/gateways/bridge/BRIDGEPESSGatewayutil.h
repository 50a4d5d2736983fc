// The bridge for PESS panels: a PESS panel bus made reachable over TCP port
// 2101, where the PESS gateway's bridge link connects. The twin of
// BRIDGEGatewayutil on the family's one gateway (bridge_gateway.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "gateway_skeleton.h"

const gwskel::Traits& bridgepess_gateway_traits();

[[noreturn]] void perform_BRIDGEPESSGateway(pid_t watchdog_process, int custom_process_id);
int bridgepess_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
void bridgepesssuitecheck();
void bridgepesssuiteterminate();
void bridgepesssuitekill();
long get_bridgepess_request_id();
int out_map_bridgepess();
int bridgepessgateway_sendtospeaker(int endpoint, std::string_view payload, std::string_view payloadlen);
