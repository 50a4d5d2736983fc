// One registration in the handler's gateway list: a descriptor to watch and
// the gateway to call when it is readable. Owns neither.
#pragma once

#include <cstdint>

#include "gtwbase.h"

namespace gtwlistelementnamespace {

class GtwListElement {
public:
    GtwListElement() = default;
    GtwListElement(int newFd, gtwbasenamespace::GtwBaseClass* newHandler) : fd(newFd), handler(newHandler) {}

    int getFd() const { return fd; }
    void setFd(long newFd) { fd = static_cast<int32_t>(newFd); }
    gtwbasenamespace::GtwBaseClass* getHandler() const { return handler; }
    void setHandler(gtwbasenamespace::GtwBaseClass* newHandler) { handler = newHandler; }

private:
    int32_t fd = -1;
    gtwbasenamespace::GtwBaseClass* handler = nullptr;
};

}  // namespace gtwlistelementnamespace
