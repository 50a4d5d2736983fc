// The daily-schedule services of the core (log texts "FSMCoreFunctions->..."):
//   SERVICE_RUNDAILYSCHEDULE, SERVICE_RELOADALLDAILYSCHEDULE,
//   SERVICE_RELOADDAILYSCHEDULE   passed on to the schedule manager, whose
//                                 number (or its client's 2701, 2705-2707)
//                                 becomes the reply's FSMC code
// They are requests on the core's socket. Every one answers 11 for a wrong
// parameter count and carries no reply parameters.
#pragma once

#include "request_codec.h"

int fsm_servicerundailyschedule(int connection, int count, const fsmcodec::Slots& params);
int fsm_servicereloadalldailyschedule(int connection, int count, const fsmcodec::Slots& params);
int fsm_servicereloaddailyschedule(int connection, int count, const fsmcodec::Slots& params);
