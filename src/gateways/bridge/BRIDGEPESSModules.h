// The PESS-panel bridge's children under their names (see BRIDGEModules.h).
#pragma once

#include <string>

#include "gateway_skeleton.h"

void bridgepessmodules_getserialinfo(const gwskel::Section& gateway, std::string& device, int& baud, int& databits,
                                     int& stopbits, char& parity, int& hwcontrol, int& swcontrol);

[[noreturn]] void perform_module_bridgepesslistener_serial(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_bridgepessspeaker_serial(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_bridgepesslistener_ethernet(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_bridgepessspeaker_ethernet(int notify_endpoint, gwskel::Section gateway);
