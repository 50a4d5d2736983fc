// An action that answers only once its device has reported: a pending
// request, the command, the wait, then the response that answered it, which
// is deleted with its request.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "runonelement.h"

// FSMC-020: no answer came before the request expired.
inline constexpr int ROE_NO_ANSWER = 20;

struct RoeWait {
    std::string_view request_type;   // the pending request's TYPE
    std::string_view response_type;  // the answer's TYPE
    std::string_view checked_type;   // the type the "Checking for response" line names
    time_t expiry;                   // seconds after now
    std::string caller_id;           // the pending request's CallerId
};

struct RoeWaitResult {
    bool inserted = false;  // false: INSERTREQUEST failed (logged) with `code`
    int code = ROE_NO_ANSWER;
};

// `send` hands the command to the gateway once the request is registered.
RoeWaitResult roe_wait_for_answer(const RoeRequest& request, const RoeWait& wait, const std::function<void()>& send);
