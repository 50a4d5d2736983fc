// The PESS-panel bridge's helpers under their names (see BRIDGEutil.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gateway_skeleton.h"

int buildbridgepessdatagram(std::string_view payload, int& buildeddatagramlen, std::vector<uint8_t>& buildeddatagram);
int parse_bridgepess_table(const std::string& tablename, std::vector<gwskel::Section>& bridgepessgateways,
                           int& numbridgepessgateways, int custom_process_id);
const char* get_bridgepessproperty_byname(std::string_view name, const gwskel::Section& gateway);
