#include "RunOnElementForPELLIX.h"

#include "Tarsel02.h"
#include "box_places.h"
#include "core_request.h"
#include "fsmcore_requests.h"

namespace ForPELLIX {

int RunOnElementForPELLIX(long callerid, long destinationid, const std::string& newvalue) {
    const std::string destination = Tarsel02::LongToString(destinationid);
    const std::string caller = Tarsel02::LongToString(callerid);
    libenvcore::core_request request(HVRA_FSMCORE_SOCKET,
                                     std::string(fsmreq::SERVICE_RUNONELEMENT).c_str());
    for (const char* parameter : {destination.c_str(), "SETVALUE", newvalue.c_str(), "NO-OPTIONALS", "NO-HASHCODE",
                                  caller.c_str()})
        request.set_coreservicerequestparameter(parameter);
    return request.run();
}

}  // namespace ForPELLIX
