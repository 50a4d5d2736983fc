// The SMS spool gateway and the LINTRONIC infrared gateway seen from the core
// (log texts "FSMCoreFunctions->..."): the receivers of the messages and
// codes these gateways report, run in servants, and the senders the
// run-on-element engine calls in its own servant with its client's
// connection.
//
// Receivers: RECEIVESMSDATAGRAM (SmartPhoneID, IncomingMsg) answers 0 at once
// and hands the message to the phone object's COMMAND operation;
// RECEIVELINTRONICDATAGRAM (ObjectID, Payload) answers 0 once the object is
// loaded (12 not an id, 13 to 16 the loader's code), records the code when
// the object is tracked and fires its unconditioned relations. Both answer 11
// on a wrong count.
//
// Senders: the gateway's result number (its "Response Status:" code, or the
// client's own failures in the gateway's block), 11 on a wrong count.
#pragma once

#include "request_codec.h"

int fsm_receivesmsdatagram(int connection, int count, const fsmcodec::Slots& params);
int fsm_receivelintronicdatagram(int connection, int count, const fsmcodec::Slots& params);

// SectionName, Destination, Payload.
int fsm_sendsmsdatagram(int connection, int count, const fsmcodec::Slots& params);
// The same send for the further phones of one notification, whose caller has
// its answer already: answers nobody and returns the gateway's number.
int fsm_sendsmsdatagram_noreply(int connection, int count, const fsmcodec::Slots& params);
// SectionName, Device, Command, Payload.
int fsm_sendlintronicdatagram(int connection, int count, const fsmcodec::Slots& params);
