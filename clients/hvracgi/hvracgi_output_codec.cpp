#include "hvracgi_output_codec.h"

#include "logging.h"

namespace hvracgi {

std::optional<int32_t> client_result_code(std::string_view output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.remove_suffix(1);
    const size_t start = output.rfind('\n');
    const std::string_view last = start == std::string_view::npos ? output : output.substr(start + 1);
    const ResultCodeParts parts = split_result_code(last, NumberRule::ResultCode);
    if (!parts.ok()) return std::nullopt;
    return static_cast<int32_t>(parts.number.value);
}

std::string client_current_value(std::string_view output) {
    size_t at = 0;
    while (at < output.size()) {
        const size_t end = std::min(output.find('\n', at), output.size());
        const std::string_view line = output.substr(at, end - at);
        at = end + 1;
        if (line.find("Current Value: ") == std::string_view::npos) continue;
        const size_t colon = line.find(':');
        const size_t blank = line.find(' ', colon);
        if (blank == std::string_view::npos) return {};
        std::string_view value = line.substr(blank);
        value = value.substr(0, std::min(value.find('\33'), value.size()));
        if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
        return std::string(value.substr(0, kClientFieldMax));
    }
    return {};
}

}  // namespace hvracgi
