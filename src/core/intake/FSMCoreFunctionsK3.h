// The core's side of the KNX bus monitor (log texts "FSMCoreFunctionsK3->..."):
// each monitored frame arrives from the EIBD bus monitor gateway as
// RECEIVEEIBDBUSMONITORDATAGRAM, is answered at once, stamped with the time
// of its reception and passed on to the core itself as
// INSERT_BUSDATALOGGINGMESSAGE, which writes it as one row of the bus data
// log (HVRAD_BUSDATALOG, track database). Neither touches an object. Both run
// in servants: the insert waits for the track database manager.
//
// Codes: 0 answered (the receiver) or written (the insert); 11 wrong
// parameter count, nothing stored; 13 the track database manager could not
// be reached or did not take the row.
#pragma once

#include "request_codec.h"

int fsm_receiveeibdbusmonitordatagram(int connection, int count, const fsmcodec::Slots& params);
int fsm_insertbusdataloggingmessageTRK(int connection, int count, const fsmcodec::Slots& params);
