// Handlers of the core's requests (log texts "FSMCoreFunctions->..."). Each
// writes exactly one reply on the connection it is given; the dispatcher
// closes the connection when the handler returns. The ones here are the
// service checks, the keep-alive protocol and the fixed answers.
#pragma once

#include <sys/types.h>

#include "fsmcore_codes.h"
#include "request_codec.h"

// FSMC-001, no parameters: a request name no row knows.
int fsm_unknown(int connection);
// FSMC-002, no parameters: a known request that is answered but not served.
int fsm_unimplemented(int connection);

// SERVICE_TEST: FSMC-000 with no parameters.
int fsm_servicetest(int connection);
// SERVICE_VERSIONINFO: FSMC-000 with the version text as its one parameter.
int fsm_serviceversioninfo(int connection);

// PROCESSKEEPALIVEREQUEST: stamps the core's row of the process table and
// signals the supervisor's group (SIGRTMAX-1); FSMC-027 when that fails.
int fsm_processkeepaliverequest(int connection, pid_t supervisor);
// PROCESSKEEPALIVERESPONSE (ProcessName, Timestamp): answers first, then stamps
// that process's row; FSMC-011 for another number of parameters.
int fsm_processkeepaliveresponse(int connection, int count, const fsmcodec::Slots& params);

// The core's start-up clean-up of the object model, with the non-query FIFO.
// Negative when it fails.
int fsm_cleanup(int nonquery_fifo);
