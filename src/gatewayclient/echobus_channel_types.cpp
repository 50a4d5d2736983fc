// The ECHOBUS channel classification (see echobus_channel_types.h).
#include "echobus_channel_types.h"

bool check_channeltypeasboolean(int64_t channel_type) { return channel_type == 1; }
