// The bridge for PESS panels (see BRIDGEPESSGatewayutil.h).
#include "BRIDGEPESSGatewayutil.h"

#include "bridge_gateway.h"

const gwskel::Traits& bridgepess_gateway_traits() { return bridge::gateway_traits(bridge::kBridgePess); }

void perform_BRIDGEPESSGateway(pid_t /*watchdog_process*/, int custom_process_id) {
    bridge::run_gateway(bridge::kBridgePess, custom_process_id);
}

int bridgepess_communication_level_startup(const std::string& communication_section_name, int inx,
                                           int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
void bridgepesssuitecheck() { gwskel::running().suitecheck(); }
void bridgepesssuiteterminate() { gwskel::running().suiteterminate(); }
void bridgepesssuitekill() { gwskel::running().suitekill(); }
long get_bridgepess_request_id() { return gwskel::running().requests_served() % 2147483647L; }
int out_map_bridgepess() { return 0; }
int bridgepessgateway_sendtospeaker(int endpoint, std::string_view payload, std::string_view payloadlen) {
    return bridge::send_to_speaker(bridge::kBridgePess, endpoint, payload, payloadlen);
}
