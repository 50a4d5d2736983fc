/*
 * Builds the record by copying each text into a string of its own, so that it does not depend on
 * the buffers behind the views it was made from.
 */
#include "callfromcoreparameters.h"

namespace callfromcoreparametersnamespace {

CallFromCoreParameters::CallFromCoreParameters(long newObjectId, std::string_view newAction, std::string_view newValue,
                                               std::string_view newOptionals, std::string_view newHashcode,
                                               std::string_view newCallerId)
    : objectId(static_cast<int32_t>(newObjectId)),
      action(newAction),
      value(newValue),
      optionals(newOptionals),
      hashcode(newHashcode),
      callerId(newCallerId) {}

std::unique_ptr<CallFromCoreParameters> CallFromCoreParameters::clone() const {
    // The copy keeps the original's arrival time; it does not take a new one.
    return std::make_unique<CallFromCoreParameters>(*this);
}

}  // namespace callfromcoreparametersnamespace
