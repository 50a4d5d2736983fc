// Small services of the core (log texts "FSMCoreFunctions->..."):
//   SERVICE_RUNDAILYSCHEDULE, SERVICE_RELOADALLDAILYSCHEDULE,
//   SERVICE_RELOADDAILYSCHEDULE   passed on to the schedule manager, whose
//                                 number (or its client's 2701, 2705-2707)
//                                 becomes the reply's FSMC code
//   fsm_startvoipcall             a call through the web application's PBX
//                                 script run by the PHP interpreter (no
//                                 shell): 0, 12 source or destination
//                                 missing, 22 no fork, 25 the script failed
//   fsm_userredirect              SERVICE_RUNONELEMENT for every browser of
//                                 a user: 0, 12 a bad user id, 13 query
//                                 failed, 15 rows unreadable, or the code of
//                                 the first request that failed
// The daily-schedule services are requests on the core's socket; the VoIP
// call and the user redirect are called by the run-on-element engine in its
// servant with its client's connection and the request's parameters (the
// redirect takes the six run-on-element parameters). Every one answers 11
// for a wrong parameter count and carries no reply parameters.
#pragma once

#include "request_codec.h"

// Built-in paths of the VoIP call.
inline constexpr const char* kVoipInterpreter = "/usr/bin/php";
inline constexpr const char* kVoipScript = "/web/html/smarthalvora/modules/pbx/hvracliaction.php";

int fsm_servicerundailyschedule(int connection, int count, const fsmcodec::Slots& params);
int fsm_servicereloadalldailyschedule(int connection, int count, const fsmcodec::Slots& params);
int fsm_servicereloaddailyschedule(int connection, int count, const fsmcodec::Slots& params);

// CallSource, CallDestination.
int fsm_startvoipcall(int connection, int count, const fsmcodec::Slots& params);
// ObjectId (the user), Operation, Payload, Optionals, HashCode, CallSource.
int fsm_userredirect(int connection, int count, const fsmcodec::Slots& params);
