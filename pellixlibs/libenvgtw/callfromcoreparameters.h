// The record of one run-on-element call from the core, as the handler loop
// hands it to its gateways: the object id and the five texts exactly as they
// arrived (at most 511 characters each), and when the call came in; nothing
// here interprets them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace callfromcoreparametersnamespace {

class CallFromCoreParameters {
public:
    CallFromCoreParameters(long newObjectId, std::string_view newAction, std::string_view newValue,
                           std::string_view newOptionals, std::string_view newHashcode, std::string_view newCallerId);

    // An independent copy, for a gateway that needs the call after its
    // callback returned (the handler destroys its record then).
    std::unique_ptr<CallFromCoreParameters> clone() const;

    int32_t objectId;
    std::string action;
    std::string value;
    std::string optionals;
    std::string hashcode;
    std::string callerId;
    // When the request reached the daemon: its caller has been waiting
    // since then, also while the call waited for the loop. The record's
    // making unless the loop knows better.
    std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now();
};

}  // namespace callfromcoreparametersnamespace
