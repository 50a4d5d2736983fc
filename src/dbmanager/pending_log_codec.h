// The file form of a manager's pending transaction log (see pending_log_file.h):
// each statement as its length in decimal, a newline, the statement's bytes
// and a newline. The length, not a separator, frames an entry, since a
// statement may hold newlines of its own.
//
// Pure: bytes in, entries out. A process killed in the middle of an append
// leaves a torn last entry; it was never acknowledged, so the decoder stops
// there and tells how many bytes of whole entries came before it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pendinglog {

std::string encode_entry(std::string_view statement);

struct Decoded {
    std::vector<std::string> entries;
    size_t intact = 0;  // bytes of whole entries from the start; the rest is torn or foreign
};
// Entries longer than `max_entry` are taken as damage: nothing from there on is read.
Decoded decode_entries(std::string_view bytes, size_t max_entry);

}  // namespace pendinglog
