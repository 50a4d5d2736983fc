// The SAI intrusion system's services a user calls through the web service
// (log head "FSMCoreFunctions->"): the stop of a running alarm and a PIN's
// user grants, each with the PIN as its one parameter. Both run in a servant;
// the grants service waits there for the SAI's answer. The PIN goes into no
// log line.
#pragma once

#include "request_codec.h"

// The grants' reply for every failure, the wrong count included.
inline constexpr const char* kUnknownGrants = "Unknown-PartializationGrants";

// SERVICE_QUESSASAISTOPALARM (Pin): SENDSAISTOPALARM to the gateway, whose
// code (or its client's 2201/2205/2206/2207) is the answer.
int fsm_servicequessasaistopalarm(int connection, int count, const fsmcodec::Slots& params);
// SERVICE_QUESSASAIGETUSERGRANTS (Pin): 0 with the grants text, or the code
// with kUnknownGrants.
int fsm_servicequessasaigetusergrants(int connection, int count, const fsmcodec::Slots& params);
// The grants service's reply to a failure: the code with kUnknownGrants.
int answer_unknown_grants(int connection, int code);
