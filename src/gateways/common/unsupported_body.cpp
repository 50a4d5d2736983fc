// The body of a gateway process a build does not carry (see unsupported_body.h).
#include "unsupported_body.h"

#include <unistd.h>

#include <string>

#include "logging.h"

namespace gwskel {

void unsupported_in_this_version(std::string_view source_function) {
    error("entering %s: unsupported in this version", std::string(source_function).c_str());
    for (;;) sleep(kUnsupportedSleepSeconds);
}

}  // namespace gwskel
