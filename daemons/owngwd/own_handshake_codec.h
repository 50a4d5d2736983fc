// The bytes of an OpenWebNet session's opening, apart from the sockets: the
// start frames the link sends, what the gateway's greeting and replies mean,
// the nonce a reply carries and the password code that answers it. Pure:
// bytes in, records out, no logging; the link (OpenWebNetClass) maps each
// kind of reply to its error text, and the fuzz target feeds it raw bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace own_handshake {

inline constexpr std::string_view kAck = "*#*1##";
inline constexpr std::string_view kNack = "*#*0##";

// The two sessions of a gateway: the command session ("write" in the link)
// and the event session ("read").
enum class Session { Command, Event };

// "*99*0##" or "*99*1##"; through an F459 gateway the wrapped gateway's
// number goes in front: "*990*3*99*0##".
std::string start_frame(Session session);
std::string wrapped_start_frame(Session session, int32_t wrapped_id);

enum class Reply {
    Short,     // fewer than 6 bytes (nothing, or a read that failed)
    Refused,   // begins with "*#*0##"
    Accepted,  // begins with "*#*1##"
    Nonce,     // "*#", the nonce, "##" (only where a nonce may come)
    Other,     // anything else: the link's "Code Error"
};

// The greeting on connection and the reply to a password answer.
Reply read_reply(std::string_view received);
// The reply to the start frame over plain IP, where the gateway may ask for
// its password instead.
Reply read_start_reply(std::string_view received);

// The nonce of a Nonce reply as the answer is computed from: the bytes
// between "*#" and "##" read as an unsigned decimal number and written back,
// so that leading zeros go ("*#0012##" gives "12").
std::string nonce_text(std::string_view reply);

// The password code for `password` (decimal) and `nonce`; each nonce digit
// turns the code, other characters are skipped. An empty nonce gives "0".
std::string password_code(const std::string& password, std::string_view nonce);

// "*#", the password code, "##".
std::string password_answer(const std::string& password, std::string_view nonce);

}  // namespace own_handshake
