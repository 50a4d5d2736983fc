#include "object_intake.h"

#include <cstdint>

#include "fsmcore_client.h"
#include "fsmcore_codes.h"
#include "object_loading.h"

std::unique_ptr<hvrad_object> load_and_answer(int connection, const std::string& id_text, int& replied) {
    std::unique_ptr<hvrad_object> object;
    const int64_t id = validate_hvradobject_id(id_text);
    if (id < 0 || id > INT32_MAX) {
        replied = fsmcore_response(connection, FSMC_INVALID_VALUE);
        return nullptr;
    }
    if (const int rc = find_hvradobject_by_id(id, object); rc != FSMC_SUCCESS) {
        replied = fsmcore_response(connection, rc);
        return nullptr;
    }
    replied = fsmcore_response(connection, FSMC_SUCCESS);
    return object;
}
