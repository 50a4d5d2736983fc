// The caller's locality and the session check with the login manager, a
// service outside the suite on TCP 127.0.0.1:45300. One check is one
// connection: "Request: CHECKEXISTINGLOGIN", the client address and the
// session id, and an answer "Response Status: LGMG-<n>"; 0 means the session
// is valid, any other number is the login manager's refusal. The session id
// is a secret: no line here ever carries it.
#pragma once

#include <string>
#include <string_view>

namespace hvraws {

// The client's failures, in the database managers' block.
inline constexpr int LOGIN_NOCONNECTION = 308;
inline constexpr int LOGIN_SENDFAILED = 310;
inline constexpr int LOGIN_BADANSWER = 311;
// A session id or address that cannot travel as one line: not sent, the
// caller is not allowed.
inline constexpr int LOGIN_NOT_ALLOWED = 3210;

// 1 for "127.0.0.1" or "localhost" (case ignored), 0 for any other address,
// -1 (logged) for a missing or empty one.
int check_localaddress(const std::string& address);

// The login manager's answer read: pure, for the client and its fuzzer. It
// must begin "Response Status: " (any case), then "LGMG-" (exact), then a
// decimal number that ends at a line feed; what follows that line is not read.
enum class LoginAnswerFault { None, Tag, Prefix, Number };
struct LoginAnswer {
    LoginAnswerFault fault = LoginAnswerFault::None;
    int code = 0;
    std::string number_text;  // the text that did not read as a number
    int error = 0;            // its errno value
};
LoginAnswer read_login_answer(std::string_view answer);

// The exchange on `port` of 127.0.0.1: the login manager's number, or 308,
// 310, 311, or 3210 for a value holding a line break.
int loginmanager_validate_request(int port, const std::string& client_address, const std::string& session_id);

// The check with the settings' port; a non-zero number is logged.
int make_validate_login_request(const std::string& client_address, const std::string& session_id);

}  // namespace hvraws
