// The custom objects of the Technolife domotics gateway's season/mode
// properties (log texts "FSMCoreFunctions->", "FSMCoreFunctions2->"): the
// season and the thermostat mode that a property's value stands for, each
// sent by the property's datagram handler (a row of intake_rows.def) and
// kept by an object of its own, whose logic relations it drives.
#pragma once

#include "request_codec.h"

// RECEIVETECHNOLIFEdomCUSTOMSEASON and RECEIVETECHNOLIFEdomCUSTOMMODE
// (ObjectID of the property, the derived value in decimal): answered once
// the property is loaded (11 count, 12 an id that is no number, the loader's
// code); the rest shows only in the log.
int fsm_receivetechnolifedomcustomseason(int connection, int count, const fsmcodec::Slots& params);
int fsm_receivetechnolifedomcustommode(int connection, int count, const fsmcodec::Slots& params);
