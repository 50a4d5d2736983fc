// The PESS-panel bridge's children (see BRIDGEPESSModules.h).
#include "BRIDGEPESSModules.h"

#include "BRIDGEModules.h"

void bridgepessmodules_getserialinfo(const gwskel::Section& gateway, std::string& device, int& baud, int& databits,
                                     int& stopbits, char& parity, int& hwcontrol, int& swcontrol) {
    bridge::serial_info_into(bridge::kBridgePess, gateway, device, baud, databits, stopbits, parity, hwcontrol, swcontrol);
}

void perform_module_bridgepesslistener_serial(int notify_endpoint, gwskel::Section gateway) {
    bridge::listener_serial(bridge::kBridgePess, notify_endpoint, gateway);
}
void perform_module_bridgepessspeaker_serial(int notify_endpoint, gwskel::Section gateway) {
    bridge::speaker_serial(bridge::kBridgePess, notify_endpoint, gateway);
}
void perform_module_bridgepesslistener_ethernet(int notify_endpoint, gwskel::Section /*gateway*/) {
    bridge::listener_ethernet(bridge::kBridgePess, notify_endpoint, gwskel::running().link());
}
void perform_module_bridgepessspeaker_ethernet(int notify_endpoint, gwskel::Section /*gateway*/) {
    bridge::speaker_ethernet(bridge::kBridgePess, notify_endpoint, gwskel::running().link());
}
