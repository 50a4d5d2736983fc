// The user grants of a PIN (see SAIProgrammingFunctions.h).
#include "SAIProgrammingFunctions.h"

#include "blocking_requests.h"
#include "logging.h"

int saiprogramming_getusergrantswrap(int params_num, const fsmcodec::Slots& params, std::string* grants) {
    if (params_num != 1) {
        error("SAIProgrammingFunctions->saiprogramming_getusergrantswrap error too few or too much parameters <%d>, "
              "Pin is needed",
              params_num);
        return 11;
    }
    const int rc = sai_getusergrants(params[0].str(), grants);
    if (rc != 0)
        error("SAIProgrammingFunctions->saiprogramming_getusergrantswrap error calling sai_getusergrants function, "
              "return value is %d",
              rc);
    return rc;
}

int sai_getusergrants(const std::string& pin, std::string* grants) {
    int count = 0;
    std::string text;
    const int rc =
        fsmcore_requestoverblockingenvironment_saipin(pin, static_cast<int>(pin.size()), &count, &text);
    if (rc < 0) {
        error("SAIutil->sai_getusergrants error calling fsmcore_requestoverblockingenvironment_saigroupaddress, "
              "return value %d",
              rc);
        return rc;
    }
    if (count != 1) {
        error("SAIutil->sai_getusergrants error: too much/less parameters returned from "
              "fsmcore_requestoverblockingenvironment_saipin (%d) more/less than expected (1: grants)",
              count);
        return -1;
    }
    if (grants != nullptr) *grants = text;
    return rc;
}
