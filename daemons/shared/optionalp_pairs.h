// The tag tables the daemons read from an object's OPTIONALP column:
// 'KEY=VALUE' pieces separated by "|", where a stretch between single quotes
// is not split and loses its quotes. A piece that splits at "=" into exactly
// two parts is a pair; the key is compared in upper case, and a later pair
// with the same key replaces an earlier one.
//
// The foundation's optional parameters (optionalp.h) read the same column
// with types and no quoted pieces; the daemons' readers split it this way.
#pragma once

#include <map>
#include <string>
#include <vector>

enum class PairCase {
    Keys,           // the key upper-cased, the value as written
    KeysAndValues,  // both upper-cased (the SCS WHO libraries)
};

struct OptionalPiece {
    bool paired = false;  // exactly two parts
    std::string key;      // after the case rule; empty when not paired
    std::string value;
};

struct OptionalPairs {
    std::map<std::string, std::string> tags;
    // Every piece in the order of the text, so that a caller can write its
    // line for each pair and each refused piece.
    std::vector<OptionalPiece> pieces;
};

OptionalPairs read_optional_pairs(const std::string& optionalp, PairCase upper);
