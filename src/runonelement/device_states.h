// State changes of KNX devices (EIBDEVICE) and PBX elements (PBXELEMENT),
// called by the run-on-element engine for their SETVALUE operation, in its
// servant and with its client's connection (log texts
// "FSMCoreFunctions->..."). Each answers once the object is loaded (0; 12 not
// an id; 13 to 16 the loader's code; 11 a wrong count), then stores a changed
// value through the core's inline update, records it when the object is
// tracked and fires the object's relations.
//
// A device fires only when its value changed, on a condition equal to the
// value whatever its type; a PBX element fires also on an unchanged value,
// only its logic relations, a conditioned one only when it is boolean.
#pragma once

#include "request_codec.h"

// DeviceID, value.
int fsm_sendeibdevicecurrentstatechange(int connection, int count, const fsmcodec::Slots& params);
// PBXElementID, value.
int fsm_sendpbxelementcurrentstatechange(int connection, int count, const fsmcodec::Slots& params);
