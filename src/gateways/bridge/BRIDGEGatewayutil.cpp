// The general bridge gateway (see BRIDGEGatewayutil.h).
#include "BRIDGEGatewayutil.h"

#include "bridge_gateway.h"

const gwskel::Traits& bridge_gateway_traits() { return bridge::gateway_traits(bridge::kBridge); }

void perform_BRIDGEGateway(pid_t /*watchdog_process*/, int custom_process_id) {
    bridge::run_gateway(bridge::kBridge, custom_process_id);
}

int bridge_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
void bridgesuitecheck() { gwskel::running().suitecheck(); }
void bridgesuiteterminate() { gwskel::running().suiteterminate(); }
void bridgesuitekill() { gwskel::running().suitekill(); }
long get_bridge_request_id() { return gwskel::running().requests_served() % 2147483647L; }
int out_map_bridge() { return 0; }
int bridgegateway_sendtospeaker(int endpoint, std::string_view payload, std::string_view payloadlen) {
    return bridge::send_to_speaker(bridge::kBridge, endpoint, payload, payloadlen);
}
