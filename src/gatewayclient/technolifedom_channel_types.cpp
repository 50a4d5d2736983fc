// The TECHNOLIFEdom channel classification (see technolifedom_channel_types.h).
#include "technolifedom_channel_types.h"

bool check_technolifedomchanneltypeasboolean(int64_t channel_type) {
    // Masked as an unsigned number: a negative code keeps its low byte, as
    // the bits of the stored code say, on every target.
    return (static_cast<uint64_t>(channel_type) & 0xFFu) <= 3;
}
