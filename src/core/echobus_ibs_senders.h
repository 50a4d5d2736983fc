// The core's senders of ECHOBUS and IBS commands, run in the run-on-element
// engine's servant (log texts "FSMCoreFunctions->..."). Each sends its six
// values to its gateway's command socket; the gateway's number is 0 when it
// took the command, its own code when it refused, or the client's failures
// (ECHOBUS 201, 205, 206, 207; IBS 1401, 1405, 1406, 1407). A count other
// than 6 is 11.
#pragma once

#include "request_codec.h"

// SectionName, DeviceType, CardNumber, CommandType, PortNumber, Payload (sent as "Value: ").
// Answers the caller with the number.
int fsm_sendechobusdatagram(int connection, int count, const fsmcodec::Slots& params);
// The same, answering nobody: returns the number, for an action that answers
// with the outcome of its own wait. `connection` is not used.
int fsm_sendechobusdatagram_noreply(int connection, int count, const fsmcodec::Slots& params);
// SectionName, DestinationDevice, DestinationChannel, DestinationType, DataType, Payload.
// Answers the caller with the number.
int fsm_sendibssetdatagram(int connection, int count, const fsmcodec::Slots& params);

// Hands the core's bus senders to the run-on-element engine; once, before any servant is forked.
void install_runonelement_senders();
