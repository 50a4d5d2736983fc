// The EIB receiver: RECEIVEEIBUSDATAGRAM, sent by the EIB gateway for every
// group telegram it takes from the bus (log texts "FSMCoreFunctions->...").
// Run in a servant: it answers the gateway as soon as the group object is
// loaded, then brings the group and its listening EIB objects up to date,
// records tracked values, has the waits on the group answered, passes
// access-control telegrams on, sets the clock from configured clock groups
// and fires the listeners' relations. Each telegram is a servant of its own,
// so two telegrams of one group may reach the database in either order.
//
// Replies (FSMC): 0 the group was loaded; 11 wrong parameter count; 12 not
// an object id; 13 to 16 the loader's code. Nothing after the reply reaches
// the gateway.
#pragma once

#include <string>

#include "request_codec.h"

int fsm_receiveeibusdatagram(int connection, int count, const fsmcodec::Slots& params);

// Whether `group_address` is the one configured clock source of its kind
// (HVRA_WEB_CONFIGURATION rows knx_time_change_source,
// knx_date_change_source, knx_datetime_change_source): 1 or 0.
int isknxtimesrc(const std::string& group_address);
int isknxdatesrc(const std::string& group_address);
int isknxdatetimesrc(const std::string& group_address);

// The clock script, given the new date ("%Y-%m-%d") and time ("%H:%M:%S").
inline constexpr const char* kKnxDateTimeScript = "/usr/local/bin/hvradatetimechange.sh";
