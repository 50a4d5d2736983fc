// The RECDGRAM line a KNX line's listener makes of an accepted frame, one
// code for the Solvo bus and audio lines and the SAI listener: each gives
// its codec profile (address and length texts), its frame-kind word and the
// converter names its refusals name, so that none links another's library
// for it. The refusals are logged under the caller's head.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "knx_telegrams.h"
#include "solvo_codec.h"

// The converter names the refusals of a RECDGRAM line give.
struct SolvoLineNames {
    const char* source;          // the sender's address
    const char* group;           // a group destination
    const char* no_destination;  // neither destination
    const char* length;
    const char* payload;
};

// The line of `record`, its line feed included: source, destination (group
// "%2i/%1i/%3i" or individual), the frame kind `kind`, data length in bits
// ("%4u") and payload, with the address and length texts of `codec`. None
// when a conversion fails: logged under `head` with the converter `names`
// gives, for a group address with `received` (the frame's text) syslog-only.
std::optional<std::string> solvo_recdgram_line(const SolvoProfile& codec, const SolvoLineNames& names,
                                               std::string_view kind, const std::string& head,
                                               const t_eibdatagram& record, std::string_view received);
