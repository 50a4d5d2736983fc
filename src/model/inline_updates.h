// Object-model writes the core's parent process answers itself (log texts
// "FSMCoreFunctions->..."): a gateway's new value, the stored state of a
// logic, clock or scenario object, a pending request and its answer, a log
// entry, a process's keep-alive stamp. Every one of them is a row of one
// table (inline_updates.cpp): the request's parameters, the statement they
// compose and the lines it logs; one handler serves all rows. It checks the
// count, composes, posts through the main manager's non-query FIFO without
// waiting for the database, and replies:
//   0  posted (not yet executed)      11  wrong parameter count
//   12 an Id that is not a whole number, or a statement beyond the FIFO's
//      4096-byte write (never cut to fit)
//   13 the post failed
// RESUMEPROCESS continues a servant that stopped itself to wait for an answer.
#pragma once

#include "request_codec.h"

// ---- Object values and states (HVRAD_OBJECT) ----------------------------------------
int fsm_updateeibgroupobjectstatus(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updateeibobjectobjectstatus(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updatelogicconditionobjectvalue(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updatelogicobjectvalue(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updateclockobjectstatus(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updatetimesetobjectstatus(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updatescenarioobjectstatus(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updatetecnoalarmcentralstatus(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updatebentelcentralstatus(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updateabbmacreaderobjectstatus(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updateintegratorobjectstatus(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updateadderobjectstatus(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updatetrackflagfromonread(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_resettrackflagfromonread(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updatecombinatorialmathobjectvalue(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_resetcombinatorialmathobjectvalue(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updatecustomscriptobjectvalue(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updatecustomscriptobjectstatusid(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updatecustomscriptobjectprocessid(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updatecustomscriptobjectport(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);

// ---- Pending requests and responses (HVRAD_REQUEST, HVRAD_RESPONSE) ----------------------
int fsm_insertrequest(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_insertresponse(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_insertresponsehavingparameters(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_insertbrowserresponse(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updaterequeststatus(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_deleterequestresponse(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_deletependingrequests(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_deleterunningpendingrequests(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_deletependingresponses(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_deleteexpiredrequests(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);

// ---- Log entries (HVRA_LOG) -----------------------------------------------------------
int fsm_insertlogmessage(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_inserttecnoalarmlogrecord(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_deletelogforced(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);

// ---- Process and swapper state ----------------------------------------------------------
int fsm_updateprocessstatus(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_updatesqliteswapperperiodigflag(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
int fsm_resetsqliteswapperperiodigflag(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);

// RESUMEPROCESS (Pid): SIGCONT to a servant of this core that a row of
// HVRAD_REQUEST names as its SERVANT_PID. 0 sent; 11 count; 12 a Pid that is
// not a whole number above 0; 13 the row could not be looked up; 21 no such
// servant, no row names it, or the signal failed.
int fsm_resumeprocess(int connection, int count, const fsmcodec::Slots& params);
