// The core's senders of TECHNOLIFEdom, Solvo, Solvo audio and SAI commands,
// run in the run-on-element engine's servant. Each checks its slot count
// (11 otherwise, logged), sends its slots to its gateway's command socket
// and either answers the caller with the gateway's number or, for the
// aligns, hands the number back and answers nobody. A connection below 0
// answers nobody either: the further rows of one Solvo SETVALUE.
#pragma once

#include "request_codec.h"

// SectionName, DeviceID, ChannelID, PropertyID, CommandType, Value (5 or 6: five sends an empty value).
int fsm_sendtechnolifedomcommanddatagram(int connection, int count, const fsmcodec::Slots& params);
// SectionName, Array_Index, ObjectId, Payload.
int fsm_sendsolvoobjectvaluedatagram(int connection, int count, const fsmcodec::Slots& params);
int fsm_sendsolvoaudioobjectvaluedatagram(int connection, int count, const fsmcodec::Slots& params);
// SectionName (not used by the gateway), ObjectId, Payload; no answer.
int fsm_alignsolvoobjectvalue(int connection, int count, const fsmcodec::Slots& params);
int fsm_alignsolvoaudioobjectvalue(int connection, int count, const fsmcodec::Slots& params);
// SectionName, GroupAddress.
int fsm_sendsolvogroupvaluereaddatagram(int connection, int count, const fsmcodec::Slots& params);
// Section Name, Source Address, Destination Address, Object Index, Property ID, Start Index, Element Count.
int fsm_sendsolvopropertyreaddatagram(int connection, int count, const fsmcodec::Slots& params);
// SectionName, Pin, Partialization ID, Payload.
int fsm_sendsaipartializationsetvaluedatagram(int connection, int count, const fsmcodec::Slots& params);
// SectionName (not used by the gateway), Pin, Partialization Id, Payload; no answer.
int fsm_alignsaipartializationvalue(int connection, int count, const fsmcodec::Slots& params);
// SectionName, Pin.
int fsm_sendsaipartializationgetvaluedatagram(int connection, int count, const fsmcodec::Slots& params);
