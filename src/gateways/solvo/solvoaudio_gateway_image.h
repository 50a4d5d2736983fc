// What the Solvo audio gateway's loop holds of its plant, loaded once before
// the loop starts and changed only by the loop: the group and device images
// (compact, by 16-bit address) that turn frames into object values, the
// objects the core writes by array index, the field option labels, the two
// radio FM memory lists, and the gateway's own physical address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "solvo_plant.h"

struct SolvoAudioGatewayImage {
    SolvoGroupImage gincoming;
    SolvoDeviceImage pincoming;
    int32_t outgoing_num = 0;
    std::vector<system2knx> outgoing;
    int32_t fol_num = 0;
    std::vector<folelement> fol;
    int32_t radioFM_listenings_num = 0;
    std::vector<solvoaudioradioFMmemoryproperty> radioFM_listenings;
    int32_t radioFM_changed_num = 0;
    std::vector<solvoaudioradioFMmemoryproperty> radioFM_changed;
    std::string source_address;  // area.line.device
};
