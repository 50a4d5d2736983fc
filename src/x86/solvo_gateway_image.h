// What the Solvo gateway's loop holds of its plant, loaded once before the
// loop starts and changed only by the loop: the group and device images that
// turn telegrams into object values (compact, by 16-bit address), the
// objects the core writes by array index, the field option labels, the one
// tracked load-control object, and the gateway's own physical address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "solvo_plant.h"

struct SolvoGatewayImage {
    SolvoGroupImage gincoming;
    SolvoDeviceImage pincoming;
    int32_t outgoing_num = 0;
    std::vector<system2knx> outgoing;
    int32_t fol_num = 0;
    std::vector<folelement> fol;
    int32_t lct_num = 0;
    lctelement lct;
    uint16_t webserver_address = 0;
    std::string webserver_address_str;
};
