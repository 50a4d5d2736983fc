// The command records of the Securforce-type gateways: filled, freed, copied
// out of the answer-checked ring and counted the same way behind the faces
// of SECURFORCEGatewayutil and TECHNOLIFEsecGatewayutil, whose records differ
// only in their index member's name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gateway_skeleton.h"

namespace panelrecords {

// 0: `record` holds the fields given, not yet answered, no retry.
template <class Command>
int fill(Command& record, int index, uint8_t address, char type, char command, std::string_view payload,
         std::string_view source, int section_id, bool sent, int64_t timestamp) {
    record = {index, address, type, command, std::string(payload), std::string(source), section_id, sent, timestamp,
              false, 0};
    return 0;
}

// 0 with `record` as the ring frees a slot; -1 for no record.
template <class Ring, class Command>
int release(Command* record) {
    if (record == nullptr) return -1;
    *record = Ring::free_record();
    return 0;
}

// The ring's dequeue with a copy of the record to send (its slot stays).
template <class Ring, class Command>
int dequeue_copy(Ring& q, Command* out, int64_t now) {
    typename Ring::Taken taken;
    const int rc = q.dequeue(now, out == nullptr ? nullptr : &taken);
    if (rc == 0) *out = taken.record;
    return rc;
}

// The skeleton counts the passes; its readers see them fold back to 0 at 2147483647.
inline long request_id() { return gwskel::running().requests_served() % 2147483647L; }

}  // namespace panelrecords
