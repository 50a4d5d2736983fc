// What the Solvo audio gateway's loop holds of its plant, loaded once before
// the loop starts and changed only by the loop: what both Solvo loops hold
// (solvo_loop_image.h), the two radio FM memory lists, and the gateway's own
// physical address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "solvo_loop_image.h"

struct SolvoAudioGatewayImage : SolvoLoopImage {
    int32_t radioFM_listenings_num = 0;
    std::vector<solvoaudioradioFMmemoryproperty> radioFM_listenings;
    int32_t radioFM_changed_num = 0;
    std::vector<solvoaudioradioFMmemoryproperty> radioFM_changed;
    std::string source_address;  // area.line.device
};
