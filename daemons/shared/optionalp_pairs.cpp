/*
 * Splits the text into pieces and each piece at "=", filling the map and the ordered list in one
 * pass.
 */
#include "optionalp_pairs.h"

#include "Tarsel02.h"

OptionalPairs read_optional_pairs(const std::string& optionalp, PairCase upper) {
    OptionalPairs out;
    for (const std::string& piece : Tarsel02::Explode(optionalp, "|", "'", 1)) {
        const Tarsel02::StringList parts = Tarsel02::Explode(piece, "=", "'", 1);
        OptionalPiece read;
        if (parts.size() == 2) {
            read.paired = true;
            read.key = Tarsel02::ToUpperCase(parts[0]);
            read.value = upper == PairCase::KeysAndValues ? Tarsel02::ToUpperCase(parts[1]) : parts[1];
            out.tags[read.key] = read.value;
        }
        // Moved only after the map has copied key and value; unpaired pieces come here too.
        out.pieces.push_back(std::move(read));
    }
    return out;
}
