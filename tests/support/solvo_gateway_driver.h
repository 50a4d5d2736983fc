// The Solvo gateway suite on the KNX gateway test driver (knx_gateway_driver.h):
// "Child: " 1 is the property-read manager, 2 the function-property manager.
#pragma once

#include <string>

#include "SolvoGatewayutil.h"
#include "dbsettings_gateways.h"
#include "knx_gateway_driver.h"

namespace hvratest {

inline const std::string& kSolvoDriverLines = kDriverLines;

[[noreturn]] inline void run_solvo_driver(int process_id) { run_knx_driver(solvo_gateway_traits(), process_id); }

inline std::string solvo_pass(const std::string& section, int child, const std::string& line) {
    return knx_pass(ghvra_solvocommand_socket_file, section, child, line);
}

}  // namespace hvratest
