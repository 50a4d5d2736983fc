// The core's configuration, login and message services (log texts
// "FSMCoreFunctions->..."), each run in a servant:
//   SERVICE_RETRIEVECONFIGURATION  exports the configuration tables, moves
//                                  the export to the exposed path and
//                                  exposes it in the web server's root (each
//                                  step a child of its own); 0 with
//                                  "Halvora.db", or 25 with "Invalid-Url".
//                                  A clean-up request (RETRIEVECONFIGURATION,
//                                  60 seconds) then lets the ticker hide it.
//   SERVICE_LOGIN                  a USER object with that name and password:
//                                  0, or 16
//   SERVICE_CHECKLOGGED            a browser session of the user at that
//                                  address, or a trusted address of the user:
//                                  0, 16, or 13 when a query failed
//   SERVICE_RETRIEVEMESSAGES       accepted, nothing done: 0
// A wrong parameter count, or a value too long for the query, answers 11.
// A password never reaches a log line: the texts are quoted into the
// queries, and the query paths log SQL only with its secrets redacted.
#pragma once

#include "request_codec.h"

int fsm_serviceretrieveconfiguration(int connection, int count, const fsmcodec::Slots& params);
int fsm_servicelogin(int connection, int count, const fsmcodec::Slots& params);
int fsm_checklogged(int connection, int count, const fsmcodec::Slots& params);
int fsm_serviceretrievemessages(int connection, int count, const fsmcodec::Slots& params);

// The ticker's step for an expired clean-up request: the expose script hides
// the exposed file again. Failures are logged only.
void hide_exposed_configuration();
