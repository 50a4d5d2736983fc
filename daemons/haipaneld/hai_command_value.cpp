#include "hai_command_value.h"

#include <cctype>
#include <charconv>

#include "whole_number.h"

namespace haivalue {

std::optional<int64_t> whole(std::string_view text) {
    const NumberRead n = whole_number(text, NumberRule::DigitsLong);
    if (!n) return std::nullopt;
    return n.value;
}

std::optional<float> decimal(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && body.front() == '-') body.remove_prefix(1);
    size_t digits = 0, points = 0;
    for (char c : body) {
        if (std::isdigit(static_cast<unsigned char>(c)))
            ++digits;
        else if (c == '.')
            ++points;
        else
            return std::nullopt;
    }
    if (digits == 0 || points > 1) return std::nullopt;
    float value = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (fault != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace haivalue
