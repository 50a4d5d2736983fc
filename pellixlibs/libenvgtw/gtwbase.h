// The callback interface of a gateway on the handler loop. The handler calls
// every registered gateway for each call from the core, and the one gateway
// whose descriptor is ready for its own data; the newer edition of the loop
// also tells every gateway when the core asks the runner to end ("QUIT").
//
// The destructor is virtual: a daemon that keeps its gateways through this
// interface may delete them through it (without it, that delete was
// undefined). The handler itself never destroys a gateway.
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
    virtual ~GtwBaseClass() = default;

    // A SERVICE_RUNONELEMENT call. `call` belongs to the handler and lives
    // until the last gateway returned.
    virtual int didReceiveCallFromCore(gtwhandlernamespace::GtwHandler* handler,
                                       callfromcoreparametersnamespace::CallFromCoreParameters* call) = 0;
    // The descriptor `fd` this gateway registered is readable.
    virtual int didReceiveCustomGatewayData(gtwhandlernamespace::GtwHandler* handler, int fd) = 0;
    // A "QUIT" call (edition 0.0.8): the core waits for its answer until every
    // gateway has returned from here. Only the newer loop calls it; a gateway
    // with nothing to prepare keeps this one.
    virtual int willTerminate(gtwhandlernamespace::GtwHandler*, callfromcoreparametersnamespace::CallFromCoreParameters*) {
        return 0;
    }

protected:
    GtwBaseClass() = default;
    GtwBaseClass(const GtwBaseClass&) = default;
    GtwBaseClass& operator=(const GtwBaseClass&) = default;
};

}  // namespace gtwbasenamespace
