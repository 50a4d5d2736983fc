// The audio senders: each hands one command to its gateway and, except the
// infrared-record sender, answers the caller with the gateway's result code.
// All return the gateway's result code (or the client's own failure code), so
// that an action can tell whether the device took the command.
#pragma once

#include "request_codec.h"

// SectionName, GioveNumber, RC20Number, On/Off, Volume, High, Low, Channel, CD, Track, Tuner.
int fsm_sendvivaldisetdatagram(int connection, int count, const fsmcodec::Slots& params);
// SectionName, GioveNumber, SceneNumber or IRCodeNumber.
int fsm_sendvivaldiplayscenedatagram(int connection, int count, const fsmcodec::Slots& params);
int fsm_sendvivaldiplayircodedatagram(int connection, int count, const fsmcodec::Slots& params);
// Answers nobody: the recording action answers once the central has learned.
int fsm_sendvivaldirecordircodedatagram(int count, const fsmcodec::Slots& params);
// SectionName, ZoneNumber, Command, Payload.
int fsm_sendtutondosetdatagram(int connection, int count, const fsmcodec::Slots& params);
int fsm_sendtutondomondotsetdatagram(int connection, int count, const fsmcodec::Slots& params);
