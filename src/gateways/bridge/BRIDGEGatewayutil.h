// The general bridge gateway: a panel bus made reachable over TCP port
// 10011. Its process body and the frame operations of its set, on the
// family's one gateway (bridge_gateway.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "gateway_skeleton.h"

const gwskel::Traits& bridge_gateway_traits();

[[noreturn]] void perform_BRIDGEGateway(pid_t watchdog_process, int custom_process_id);
// startup_kind 0 listener, 1 speaker, 5 both.
int bridge_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind);
void bridgesuitecheck();
void bridgesuiteterminate();
void bridgesuitekill();
long get_bridge_request_id();
int out_map_bridge();
int bridgegateway_sendtospeaker(int endpoint, std::string_view payload, std::string_view payloadlen);
