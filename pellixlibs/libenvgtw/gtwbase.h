// The callback interface of a gateway on the handler loop. The handler calls
// every registered gateway for each call from the core, and the one gateway
// whose descriptor is ready for its own data. The destructor is protected and
// not virtual: the handler never destroys a gateway, the daemon that made it
// does, through its own type.
#pragma once

namespace callfromcoreparametersnamespace {
class CallFromCoreParameters;
}
namespace gtwhandlernamespace {
class GtwHandler;
}

namespace gtwbasenamespace {

class GtwBaseClass {
public:
    // A SERVICE_RUNONELEMENT call, already answered to the core. `call`
    // belongs to the handler and lives until the last gateway returned.
    virtual int didReceiveCallFromCore(gtwhandlernamespace::GtwHandler* handler,
                                       callfromcoreparametersnamespace::CallFromCoreParameters* call) = 0;
    // The descriptor `fd` this gateway registered is readable.
    virtual int didReceiveCustomGatewayData(gtwhandlernamespace::GtwHandler* handler, int fd) = 0;

protected:
    GtwBaseClass() = default;
    ~GtwBaseClass() = default;
    GtwBaseClass(const GtwBaseClass&) = default;
    GtwBaseClass& operator=(const GtwBaseClass&) = default;
};

}  // namespace gtwbasenamespace
