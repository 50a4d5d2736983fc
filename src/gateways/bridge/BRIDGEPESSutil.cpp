// The PESS-panel bridge's helpers (see BRIDGEPESSutil.h).
#include "BRIDGEPESSutil.h"

#include "BRIDGEutil.h"

int buildbridgepessdatagram(std::string_view payload, int& buildeddatagramlen,
                            std::vector<uint8_t>& buildeddatagram) {
    const int result = bridge::build_datagram(bridge::kBridgePess, payload, buildeddatagram);
    buildeddatagramlen = static_cast<int>(buildeddatagram.size());
    return result;
}

int parse_bridgepess_table(const std::string& tablename, std::vector<gwskel::Section>& bridgepessgateways,
                           int& numbridgepessgateways, int custom_process_id) {
    return bridge::parse_table(bridge::kBridgePess, tablename, bridgepessgateways, numbridgepessgateways,
                               custom_process_id);
}

const char* get_bridgepessproperty_byname(std::string_view name, const gwskel::Section& gateway) {
    return gwskel::property_byname(gateway, name);
}
