// The core's periodic services (log texts "FSMCoreFunctions->..."), each run
// in a servant on the ticker's requests. Each answers its caller at once (0,
// or 11 for parameters where none are taken) and then does its work, which
// reports only in the log:
//   TICKER                               expired waits: marked expired (101),
//                                        their servants resumed, the rows deleted
//   CLEARLOGTABLE, CLEARTRACKTABLE       the log (and main-database track) table
//                                        brought below its row limit: as many
//                                        forced deletions of its oldest rows
//                                        (DELETELOGFORCED 5000, DELETETRACKFORCED
//                                        50000) as the rows over it need
//   SERVICE_AUTORUNUSERACTIONSONSTARTUP  the actions objects ask for at start
//   CHECKINTEGRATORSFORUPDATE            one step of every integrator object
#pragma once

#include "request_codec.h"

int fsm_ticker(int connection, int count, const fsmcodec::Slots& params);
int fsm_clearlogtable(int connection, int count, const fsmcodec::Slots& params);
int fsm_cleartracktable(int connection, int count, const fsmcodec::Slots& params);
int fsm_autorunuseractionsonstartup(int connection, int count, const fsmcodec::Slots& params);
int fsm_checkintegratorsforupdate(int connection, int count, const fsmcodec::Slots& params);
