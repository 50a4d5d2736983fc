// The SMS spool gateway's texts: the two request words of its command socket
// with their tag rows, the line the gateway hands its speaker, and the
// message file the speaker writes for the spool daemon. Pure: no I/O.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command_request.h"
#include "gateway_requests.h"

namespace smstool {

inline constexpr std::string_view kSendWord = gwreq::SENDSMSTOOLDATAGRAM;
inline constexpr std::string_view kReceiveWord = "RECVSMSTOOLDATAGRAM";

inline constexpr gwrequest::TagRow kSendTags[] = {{"SectionName: ", "Section"}, {"To: ", "To"}, {"Msg: ", "Msg"}};
// The incoming message is the phone's own text, handed to the core whole.
inline constexpr gwrequest::TagRow kReceiveTags[] = {{"From: ", "From"}, {"Msg: ", "Msg", false, true}};

// The command socket's grammar: each word compared exactly (a word in
// another case is not served), each with its own tags; the empty line after
// the last tag line may be missing.
const gwrequest::Grammar& grammar();

// Parent to speaker: the number, "|", the message and a line feed.
std::string speaker_line(std::string_view number, std::string_view message);

// One speaker line (its line feed cut) taken apart: the number before the
// first "|", the message after it up to a further "|" or the end.
enum class LineFault { None, To, Message };
struct Message {
    LineFault fault = LineFault::None;
    std::string number;
    std::string text;
};
Message read_line(std::string_view line);

// The message file: "To: ", the number, an empty line, the message and its line feed.
std::string message_file(std::string_view number, std::string_view text);

}  // namespace smstool
