// The partition flags the warning answer of the Securforce-type panels
// carries (not ready, zones excluded, anomalies), taken into the status byte
// of each partition of the section that answered. The families differ only in
// which bytes hold which flag and in the words of their lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace paneldec {

struct PartitionFlag {
    size_t byte;             // the warning answer's byte (two hex digits each) that holds the flag
    uint8_t bit;             // the partition status bit it sets
    const char* set_word;    // the debug line's word when the flag is set
    const char* clear_word;  // and when it is not
};

// For each flag in turn: bit number - 1 of its byte of the hex `payload`
// says whether partition `number`'s status has the flag's bit; a status that
// differs takes it, logged "<head> partition <number> <word>" at debug level.
// `payload` holds every flag's byte.
void take_partition_flags(std::string_view payload, const char* head, int number, uint8_t& status,
                          std::span<const PartitionFlag> flags);

}  // namespace paneldec
