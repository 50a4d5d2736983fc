// The core's side of KNX group reads towards the EIB gateway and the
// answering of pending requests (log texts "FSMCoreFunctions->..."), each run
// in a servant: the group read whose answer a waiting servant collects, and
// the checkers that mark waits answered, write their responses and resume
// their servants. The senders of KNX telegrams are rows of
// gateway_sender_rows.def.
//
// Codes (FSMC): 0 done; 11 wrong parameter count; 12 a bad row field; 13 a
// query failed; 14 rows did not split.
#pragma once

#include <sys/types.h>

#include "object_records.h"
#include "request_codec.h"

int fsm_checkeibrequests(int connection, int count, const fsmcodec::Slots& params);
int fsm_checkbrowserrequests(int connection, int count, const fsmcodec::Slots& params);

// Records an EIBSYNCREAD request of `object_id` for `waiting` that expires
// kSyncReadExpiry from now and sends a group read for `group` (its section,
// MSP and VALUES_TYPE). 0, 13 (section query failed), 16 (no section), the
// INSERTREQUEST send's code or the gateway client's code.
inline constexpr int kSyncReadExpiry = 5;
int eibgroup_syncreadrequest(long object_id, const hvrad_object& group, pid_t waiting);
