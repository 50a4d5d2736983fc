// The LINTRONIC gateway's sections and checksum (see LINTRONICutil.h).
#include "LINTRONICutil.h"

#include "LINTRONICGatewayutil.h"

// Keeps the family's function names over shared code: sections and properties come from the
// gateway skeleton, the checksum from the codec. Loading depends on the traits that
// lintronic_gateway_traits() returns.
void parse_lintronic_table(const std::string& tablename, std::vector<t_lintronicgateway>& lintronicgateways,
                           int& numlintronicgateways) {
    numlintronicgateways = gwskel::load_sections(lintronic_gateway_traits(), tablename, lintronicgateways);
}

const char* get_lintronicproperty_byname(const char* name, const t_lintronicgateway& gateway) {
    return gwskel::property_byname(gateway, name);
}

int calculate_lintronicframe_checksum(const std::string& frame) { return lintronic::frame_checksum(frame); }
