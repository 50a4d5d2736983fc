// Handlers of the core's requests (log texts "FSMCoreFunctions->..."). Each
// writes exactly one reply on the connection it is given; the dispatcher
// closes the connection when the handler returns. The ones here are the
// service checks, the keep-alive protocol and the fixed answers.
#pragma once

#include <sys/types.h>

#include "request_codec.h"

// Result codes of the core's handlers that more than one handler answers.
inline constexpr int FSMC_SUCCESS = 0;
inline constexpr int FSMC_UNKNOWN_REQUEST = 1;
inline constexpr int FSMC_NOT_IMPLEMENTED = 2;
inline constexpr int FSMC_WRONG_PARAMETER_COUNT = 11;
inline constexpr int FSMC_INVALID_VALUE = 12;      // a parameter or id that is not valid
inline constexpr int FSMC_DATABASE_FAILED = 13;    // a post or a database request failed
inline constexpr int FSMC_ROWS_NOT_PARSABLE = 14;  // reply rows do not split into cells
inline constexpr int FSMC_INCONSISTENT_DATA = 15;
inline constexpr int FSMC_NOT_FOUND = 16;
inline constexpr int FSMC_RESUME_FAILED = 21;      // a waiting servant could not be resumed
inline constexpr int FSMC_SUPERVISOR_NOT_SIGNALLED = 27;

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
