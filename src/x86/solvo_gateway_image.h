// What the Solvo gateway's loop holds of its plant, loaded once before the
// loop starts and changed only by the loop: what both Solvo loops hold
// (solvo_loop_image.h), the one tracked load-control object, and the
// gateway's own physical address.
#pragma once

#include <cstdint>
#include <string>

#include "solvo_loop_image.h"

struct SolvoGatewayImage : SolvoLoopImage {
    int32_t lct_num = 0;
    lctelement lct;
    uint16_t webserver_address = 0;
    std::string webserver_address_str;
};
