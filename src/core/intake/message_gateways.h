// The SMS spool gateway and the LINTRONIC infrared gateway seen from the core
// (log texts "FSMCoreFunctions->..."): the receivers of the messages and
// codes these gateways report, run in servants. Their senders are rows of
// gateway_sender_rows.def.
//
// Receivers: RECEIVESMSDATAGRAM (SmartPhoneID, IncomingMsg) answers 0 at once
// and hands the message to the phone object's COMMAND operation;
// RECEIVELINTRONICDATAGRAM (ObjectID, Payload) answers 0 once the object is
// loaded (12 not an id, 13 to 16 the loader's code), records the code when
// the object is tracked and fires its unconditioned relations. Both answer 11
// on a wrong count.
#pragma once

#include "request_codec.h"

int fsm_receivesmsdatagram(int connection, int count, const fsmcodec::Slots& params);
int fsm_receivelintronicdatagram(int connection, int count, const fsmcodec::Slots& params);

