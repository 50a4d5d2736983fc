// The partition flags of the warning answer (see securforce_partition_flags.h).
#include "securforce_partition_flags.h"

#include "logging.h"
#include "securforce_codec.h"

namespace paneldec {

void take_partition_flags(std::string_view payload, const char* head, int number, uint8_t& status,
                          std::span<const PartitionFlag> flags) {
    const uint8_t mask = static_cast<uint8_t>(1u << (number - 1));
    for (const PartitionFlag& f : flags) {
        const uint8_t byte = static_cast<uint8_t>(sfcodec::hex_value(2, payload.substr(2 * f.byte, 2)));
        const bool on = (byte & mask) != 0;
        if (on == ((status & f.bit) != 0)) continue;
        status ^= f.bit;
        debug("%s partition %d %s", head, number, on ? f.set_word : f.clear_word);
    }
}

}  // namespace paneldec
