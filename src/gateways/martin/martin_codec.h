// The lighting desk's one datagram: the gateway's command text
// "Command|Type|Payload" to the Martin LightJockey's ASCII line
// "$Type,Command,Payload" and a carriage return. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace martin {

inline constexpr size_t kPipeReadBytes = 4096;

struct Command {
    std::string command, type, payload;
};
// The fields of one command text; the payload is all that follows the second
// "|", bars included. `missing` names the first field absent or empty
// ("Command", "Type", "Payload").
struct Split {
    std::optional<Command> command;
    std::string_view missing;
};
Split split_command(std::string_view text);

// "$" Type "," Command "," Payload and a carriage return.
std::string datagram(const Command& command);

}  // namespace martin
