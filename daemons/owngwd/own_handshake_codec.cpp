#include "own_handshake_codec.h"

#include <bit>

#include "Tarsel02.h"

namespace own_handshake {

namespace {

bool begins_with(std::string_view bytes, std::string_view head) { return bytes.substr(0, head.size()) == head; }

}  // namespace

std::string start_frame(Session session) { return session == Session::Command ? "*99*0##" : "*99*1##"; }

std::string wrapped_start_frame(Session session, int32_t wrapped_id) {
    return "*990*" + Tarsel02::IntegerToString(wrapped_id) + start_frame(session);
}

Reply read_reply(std::string_view received) {
    if (received.size() < 6) return Reply::Short;
    if (begins_with(received, kNack)) return Reply::Refused;
    if (begins_with(received, kAck)) return Reply::Accepted;
    return Reply::Other;
}

Reply read_start_reply(std::string_view received) {
    const Reply reply = read_reply(received);
    if (reply != Reply::Other) return reply;
    // "*#", then anything up to the last two bytes received, "##".
    if (begins_with(received, "*#") && received.substr(received.size() - 2) == "##") return Reply::Nonce;
    return Reply::Other;
}

std::string nonce_text(std::string_view reply) {
    if (reply.size() < 4) return Tarsel02::UnsignedLongToString(0);
    const std::string digits(reply.substr(2, reply.size() - 4));
    return Tarsel02::UnsignedLongToString(Tarsel02::StringToUnsignedLong(digits));
}

std::string password_code(const std::string& password, std::string_view nonce) {
    const auto p = static_cast<uint32_t>(Tarsel02::StringToInteger(password));
    uint32_t a = 0;
    bool first = true;
    for (const char ch : nonce) {
        if (ch < '0' || ch > '9') continue;
        const uint32_t v = first ? p : a;
        first = false;
        const auto byte = [v](int n) { return (v >> (8 * n)) & 0xFFu; };
        switch (ch) {
            case '0': break;
            case '1': a = std::rotl(v, 25); break;
            case '2': a = std::rotl(v, 28); break;
            case '3': a = std::rotl(v, 29); break;
            case '4': a = std::rotl(v, 1); break;
            case '5': a = std::rotl(v, 5); break;
            case '6': a = std::rotl(v, 12); break;
            // b3 b2 b1 b0 becomes b0 b3 b1 b2, and b1 b0 b2 b3.
            case '7': a = (byte(0) << 24) | (byte(3) << 16) | (byte(1) << 8) | byte(2); break;
            case '8': a = (byte(1) << 24) | (byte(0) << 16) | (byte(2) << 8) | byte(3); break;
            case '9': a = ~v; break;
        }
    }
    return Tarsel02::UnsignedLongToString(a);
}

std::string password_answer(const std::string& password, std::string_view nonce) {
    return "*#" + password_code(password, nonce) + "##";
}

}  // namespace own_handshake
