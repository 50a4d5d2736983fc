// Object-model writes the core's parent process answers itself (log texts
// "FSMCoreFunctions->..."): a gateway's new value, the stored state of a
// logic, clock or scenario object, a pending request and its answer, a log
// entry, a process's keep-alive stamp. Every one of them is a row of
// inline_rows.def: the request's parameters, the statement they compose
// (inline_statements.h) and the lines it logs; one handler serves all rows.
// It checks the count, composes, posts through the main manager's non-query
// FIFO without waiting for the database, and replies:
//   0  posted (not yet executed)      11  wrong parameter count
//   12 an Id that is not a whole number, or a statement beyond the FIFO's
//      4096-byte write (never cut to fit)
//   13 the post failed
// The rows written through the synchronous insert client (remotable
// interfaces and their relations) wait for the main manager's TCP answer
// instead, one statement after the other, and answer the insert client's
// failure number as it comes; a row that replies the new id adds it as the
// one parameter ("Unknown-ID" with every failure).
// RESUMEPROCESS continues a servant that stopped itself to wait for an answer.
#pragma once

#include "request_codec.h"

// One handler per row of inline_rows.def, named as the row names it
// (fsm_updateeibgroupobjectstatus, fsm_insertrequest, ...).
#define HVRA_INLINE_ROW(request, handler, definition) \
    int handler(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo);
// The rows written through the synchronous insert client take no FIFO.
#define HVRA_INLINE_INSERT_ROW(request, handler, definition) \
    int handler(int connection, int count, const fsmcodec::Slots& params);
#include "inline_rows.def"

// RESUMEPROCESS (Pid): SIGCONT to a servant of this core that a row of
// HVRAD_REQUEST names as its SERVANT_PID. 0 sent; 11 count; 12 a Pid that is
// not a whole number above 0; 13 the row could not be looked up; 21 no such
// servant, no row names it, or the signal failed.
int fsm_resumeprocess(int connection, int count, const fsmcodec::Slots& params);
