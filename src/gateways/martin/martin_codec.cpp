#include "martin_codec.h"

namespace martin {

Split split_command(std::string_view text) {
    constexpr std::string_view kNames[] = {"Command", "Type", "Payload"};
    std::string fields[3];
    for (size_t i = 0; i < 3; ++i) {
        const size_t bar = i < 2 ? text.find('|') : std::string_view::npos;
        fields[i] = std::string(text.substr(0, bar));
        if (fields[i].empty()) return {std::nullopt, kNames[i]};
        text = bar == std::string_view::npos ? std::string_view() : text.substr(bar + 1);
        if (i < 2 && bar == std::string_view::npos) return {std::nullopt, kNames[i + 1]};
    }
    return {Command{fields[0], fields[1], fields[2]}, {}};
}

std::string datagram(const Command& c) { return "$" + c.type + "," + c.command + "," + c.payload + "\r"; }

}  // namespace martin
