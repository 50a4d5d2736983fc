// Two services the run-on-element engine calls in its servant with its
// client's connection (log texts "FSMCoreFunctions->..."); each answers the
// caller itself and carries no reply parameters:
//   fsm_startvoipcall   a call through the web application's PBX script run
//                       by the PHP interpreter (no shell): 0, 11 a wrong
//                       count, 12 source or destination missing, 22 no fork,
//                       25 the script failed
//   fsm_userredirect    SERVICE_RUNONELEMENT for every browser of a user: 0,
//                       11 a wrong count, 12 a bad user id, 13 query failed,
//                       15 rows unreadable, or the code of the first request
//                       that failed
#pragma once

#include "request_codec.h"

// Built-in paths of the VoIP call.
inline constexpr const char* kVoipInterpreter = "/usr/bin/php";
inline constexpr const char* kVoipScript = "/web/html/smarthalvora/modules/pbx/hvracliaction.php";

// CallSource, CallDestination.
int fsm_startvoipcall(int connection, int count, const fsmcodec::Slots& params);
// ObjectId (the user), Operation, Payload, Optionals, HashCode, CallSource.
int fsm_userredirect(int connection, int count, const fsmcodec::Slots& params);
