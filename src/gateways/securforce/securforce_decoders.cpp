// The Securforce-type panels' decoders (see securforce_decoders.h).
#include "securforce_decoders.h"

#include <algorithm>

namespace paneldec {

// Table look-up, range checks and payload trimming shared by the panel families' decoders; rows
// must hold at least one entry, as the fallback takes its front.
const DecoderRow& row_of(std::span<const DecoderRow> rows, Decoder decoder) {
    for (const DecoderRow& row : rows)
        if (row.decoder == decoder) return row;
    return rows.front();
}

DecodeFault bound_fault(std::string_view payload, int number, int lowest, int highest, int floor, int upper) {
    if (payload.empty()) return DecodeFault::EmptyPayload;
    if (number < lowest || number > highest) return DecodeFault::PlantBound;
    if (number < floor || number > upper) return DecodeFault::PanelBound;
    return DecodeFault::None;
}

std::string_view carried(std::string_view payload, int length) {
    // Without the max, a negative length would become a huge size_t and let the whole payload
    // through.
    return payload.substr(0, static_cast<size_t>(std::max(0, length)));
}

}  // namespace paneldec
