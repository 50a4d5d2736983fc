#include "solvo_programming.h"

#include "fsmcore_codes.h"
#include "logging.h"

int solvoeventprogramming_runonelementwrap(long object_id, const hvrad_object& /*object*/, int /*count*/,
                                           const fsmcodec::Slots& /*params*/) {
    warning("SolvoProgramming->solvoeventprogramming_runonelementwrap object id %ld: event programming is not "
            "available in this build",
            object_id);
    return FSMC_NOT_IMPLEMENTED;
}

int solvoclimateprogramming_runonelementwrap(long object_id, const hvrad_object& /*object*/, int /*count*/,
                                             const fsmcodec::Slots& /*params*/) {
    warning("SolvoProgramming->solvoclimateprogramming_runonelementwrap object id %ld: climate programming is not "
            "available in this build",
            object_id);
    return FSMC_NOT_IMPLEMENTED;
}
