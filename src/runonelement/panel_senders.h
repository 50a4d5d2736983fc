// The senders of the intrusion panels' commands (log texts
// "FSMCoreFunctions->..."), run in the run-on-element servant. Each checks
// its count (11 otherwise, nothing sent), hands its slots to its gateway's
// client and answers the caller with the client's number: 0 or the gateway's
// own code, or the client's failures in the gateway's block (base + 1, 5, 6,
// 7). None logs a value: the user codes travel in these slots.
#pragma once

#include "request_codec.h"
#include "runonelement.h"

// SectionName, UserCode, Command, Payload.
int fsm_sendtecnoutcommanddatagram(int connection, int count, const fsmcodec::Slots& params);
int fsm_sendbentelcommanddatagram(int connection, int count, const fsmcodec::Slots& params);
// SectionName, UserCode, Command, PartitionId, Payload.
int fsm_sendhesanxcommanddatagram(int connection, int count, const fsmcodec::Slots& params);
// SectionName, UserCode, Header, Command, PartitionId, Payload.
int fsm_sendhesaevocommanddatagram(int connection, int count, const fsmcodec::Slots& params);
// SectionName, Command, PartitionID, Payload.
int fsm_sendtechnolifeseccommanddatagram(int connection, int count, const fsmcodec::Slots& params);
int fsm_sendsecurforcecommanddatagram(int connection, int count, const fsmcodec::Slots& params);
// The request name, SectionName, ObjectID, ObjectNUM, Command.
int fsm_sendedpcommanddatagram(int connection, int count, const fsmcodec::Slots& params);
// SectionName, Function (the request name), ObjectID, Payload.
int fsm_sendpesscommanddatagram(int connection, int count, const fsmcodec::Slots& params);

// A SETVALUE on a PESS object: picks the command and the object it
// addresses, checks the caller against the panel's grant code, and hands the
// command to the PESS sender. Answers the client exactly once; returns 0
// when the command was handed over, else the code it answered.
int fsm_receivepesscommandrequest(int connection, int count, const fsmcodec::Slots& params,
                                  const hvrad_object* object);
