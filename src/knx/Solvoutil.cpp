#include "Solvoutil.h"

#include <string>
#include <string_view>
#include <vector>

#include "logging.h"
#include "whole_number.h"

namespace {

// The parts of `text` between runs of `separator`, as strtok gives them.
std::vector<std::string_view> tokens(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == separator) {
            ++at;
            continue;
        }
        const size_t end = std::min(text.find(separator, at), text.size());
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

}  // namespace

int32_t convert_hexstringtosolvophysicaladdress(const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    const auto parts = tokens(text, '.');
    if (parts.size() < 3) return -1;
    uint16_t value[3];
    for (size_t i = 0; i < 3; ++i) {
        const NumberRead n = whole_number(parts[i], NumberRule::StrtolLong);
        if (!n) return -1;
        value[i] = static_cast<uint16_t>(n.value);
    }
    if (value[0] > 15 || value[1] > 15 || value[2] > 255) {
        error("Solvoutil->convert_hexstringtosolvophysicaladdress error: physical addresses must live between 0.0.0 "
              "and 15.15.255");
        return -1;
    }
    return value[0] << 12 | value[1] << 8 | value[2];
}
