// Locality and session checks (see LoginManagerutil.h).
#include "LoginManagerutil.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "client_address.h"
#include "deadline_io.h"
#include "hvraws_utility.h"
#include "line_protocol.h"
#include "sockets.h"
#include "unique_fd.h"
#include "logging.h"
#include "whole_number.h"

namespace hvraws {

namespace {

constexpr std::string_view kRequestName = "CHECKEXISTINGLOGIN";
constexpr std::string_view kPrefix = "LGMG-";
constexpr size_t kAnswerLimit = 1024;
constexpr std::string_view kLineBreaks("\n\r\0", 3);
// The login manager answers from its session store at once; the bound only
// keeps a hung login manager from holding the web server's CGI for ever.
constexpr std::chrono::seconds kAnswerTimeout{30};

}  // namespace

int check_localaddress(const std::string& address) {
    if (address.empty()) {
        error("LoginManagerutil->check_localaddress error: address parameter is NULL or empty");
        return -1;
    }
    return is_loopback_address(address) ? 1 : 0;
}

LoginAnswer read_login_answer(std::string_view answer) {
    LoginAnswer out;
    answer = lineproto::until_zero(answer);
    if (!lineproto::starts_with_nocase(answer, lineproto::kTagResponseStatus)) {
        out.fault = LoginAnswerFault::Tag;
        return out;
    }
    answer.remove_prefix(lineproto::kTagResponseStatus.size());
    if (answer.substr(0, kPrefix.size()) != kPrefix) {
        out.fault = LoginAnswerFault::Prefix;
        return out;
    }
    answer.remove_prefix(kPrefix.size());
    // The number must end at the line feed: "LGMG-0" cut off by the peer, or
    // "LGMG-" with nothing after it, is no answer (an empty number would
    // otherwise read as 0, a valid session).
    bool had_newline = false;
    const std::string_view number = lineproto::first_line(answer, &had_newline);
    const NumberRead read = whole_number(number, NumberRule::Strtol32NotEmpty);
    if (!had_newline || !read.ok()) {
        out.fault = LoginAnswerFault::Number;
        out.number_text = std::string(number);
        out.error = had_newline ? read.errno_value() : EINVAL;
        return out;
    }
    out.code = static_cast<int>(read.value);
    return out;
}

int loginmanager_validate_request(int port, const std::string& client_address, const std::string& session_id) {
    // Each value is one line of the request: a line break inside one would
    // let a caller write lines of its own choosing ("IPAddress: 127.0.0.1")
    // into the check. Such a session is not sent; the caller is refused.
    if (session_id.find_first_of(kLineBreaks) != std::string::npos ||
        client_address.find_first_of(kLineBreaks) != std::string::npos) {
        error("LoginManagerutil->loginmanager_validate_request error: a line break in the session id or the address, "
              "nothing sent");
        return LOGIN_NOT_ALLOWED;
    }
    const UniqueFd connection(make_internettcpclient_socket("127.0.0.1", port));
    if (!connection) {
        error("LoginManagerutil->loginmanager_validate_request error opening socket LoginManager clientside for "
              "validation");
        return LOGIN_NOCONNECTION;
    }
    const std::string request =
        lineproto::request_block(kRequestName, {{"IPAddress: ", client_address}, {"SessionID: ", session_id}});
    if (!send_whole(connection.get(), request)) {
        error("LoginManagerutil->loginmanager_validate_request send writing request failed with error '%s'",
              strerror(errno));
        return LOGIN_SENDFAILED;
    }
    char answer[kAnswerLimit];
    const ssize_t n = recv_before(connection.get(), answer, sizeof answer,
                                  std::chrono::steady_clock::now() + kAnswerTimeout);
    if (n < 0) {
        error("LoginManagerutil->loginmanager_validate_request recv reading response failed with error '%s'",
              strerror(errno));
        return LOGIN_BADANSWER;
    }
    const LoginAnswer read = read_login_answer(std::string_view(answer, static_cast<size_t>(n)));
    switch (read.fault) {
        case LoginAnswerFault::None: return read.code;
        case LoginAnswerFault::Tag:
            error("LoginManagerutil->loginmanager_validate_request strtok parsing '%s' response tag failed",
                  std::string(lineproto::kTagResponseStatus).c_str());
            break;
        case LoginAnswerFault::Prefix:
            error("LoginManagerutil->loginmanager_validate_request error: LoginManager response not in the %s format",
                  "LGMG-NNN");
            break;
        case LoginAnswerFault::Number:
            error("LoginManagerutil->loginmanager_validate_request error strtol on value '%s' with error '%s'",
                  read.number_text.c_str(), strerror(read.error));
            break;
    }
    return LOGIN_BADANSWER;
}

int make_validate_login_request(const std::string& client_address, const std::string& session_id) {
    const int result = loginmanager_validate_request(gsettings.loginmanager_port, client_address, session_id);
    if (result != 0) error("LoginManagerutil->make_validate_login_request error %d", result);
    return result;
}

}  // namespace hvraws
