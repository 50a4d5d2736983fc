// Handlers of the core's requests on the track databases (log texts
// "FSMCoreFunctions->..."), run in servants: they wait for the track database
// manager, which the core's parent must not do.
//
// INSERTTRACKMESSAGE records one tracked value; the two size checks, sent by
// the ticker, answer at once and then ask the core for the forced deletion
// when a table has reached its limit; a forced deletion takes the table's
// chunk of oldest rows, has the track manager flush it, and takes the chunk
// again until the table is below its limit, then compacts the working copy
// of the track database (waiting a while for its lock). Codes: 0 done;
// 11 wrong parameter count; 13 the track manager refused or failed the
// statement; 328 the track manager was not reachable in time.
#pragma once

#include <string>

#include "request_codec.h"

// INSERTTRACKQEGMESSAGE: one energy-guard sample (three texts, nine whole
// numbers read by their leading digits, 0 when none) into HVRAD_QEG_TRACK
// through the energy-guard manager's port. 0 stored; 11 wrong count (refused
// by the dispatcher); 12 a sample whose statement passes 1023 characters
// (nothing sent); 13 the manager was not reached or refused the statement.
int fsm_inserttrackmessageQEG(int connection, int count, const fsmcodec::Slots& params);

int fsm_inserttrackmessageTRK(int connection, int count, const fsmcodec::Slots& params);
int fsm_cleartracktableTRK(int connection, int count, const fsmcodec::Slots& params);
int fsm_clearKNXlogtableTRK(int connection, int count, const fsmcodec::Slots& params);
int fsm_deletetrackforcedTRK(int connection, int count, const fsmcodec::Slots& params);
int fsm_deleteKNXlogforcedTRK(int connection, int count, const fsmcodec::Slots& params);

// One changing statement (`type` "INSERT", "DELETE" ...) to the track
// database manager: 0 done; 13 refused or failed; 328 the manager was not
// reachable in time.
int track_statement(const char* type, const std::string& statement);
