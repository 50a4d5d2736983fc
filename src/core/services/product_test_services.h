// SERVICE_QUESSARUNPRODUCTTESTS (log texts "FSMCoreFunctions->..."), run in a
// servant: the product-test script runs in a child of the servant, which
// waits for it and answers how it ended: 0 the script exited with 0; its exit
// status otherwise (255 also when it could not be started, or the fork
// failed); the number of the signal that ended it. A wrong count (11) is
// refused by the dispatcher before the handler runs.
#pragma once

#include "request_codec.h"

int fsm_servicequessarunproducttest(int connection, int count, const fsmcodec::Slots& params);
