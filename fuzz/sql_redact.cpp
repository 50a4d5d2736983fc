// Statement texts as they reach a failure log line: whatever a client sent
// is redacted and masked without a fault, and redacting is settled after one
// pass (a masked value is never taken apart again).
#include "fuzz_support.h"
#include "sql_redact.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string redacted = redact_sql_secrets(text);
    FUZZ_CHECK(redact_sql_secrets(redacted) == redacted);
    mask_sql_literals(text);
    return 0;
}
