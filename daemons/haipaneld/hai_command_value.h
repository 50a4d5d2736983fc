// The value of a core's call on a command object, as the panel's kinds take
// it. Only a number written as such is a command: an empty or garbled value
// that read as 0 would disarm an area or bypass a zone. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace haivalue {

// Digits with an optional leading "-" and nothing else.
std::optional<int64_t> whole(std::string_view text);
// Digits with at most one decimal point among or before them, an optional
// leading "-" and nothing else (no exponent, no blanks); within float's range.
std::optional<float> decimal(std::string_view text);

}  // namespace haivalue
