// Optional parameters from object rows and service requests: parsed, looked
// up, edited and written back.
#include "fuzz_support.h"
#include "optionalp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::c_text(data, size);
    const optionalp_list list = parse_optionalp_variables(text.c_str());
    FUZZ_CHECK(list);
    const std::string written = encode_optionalp_variables(list);
    parse_optionalp_variables(written.c_str());
    if (list->Head) {
        const std::string name = list->Head->Element->Name;
        optionalp_variables_searchbyname(list, name.c_str());
        optionalp_variables_insertorreplace(list, name.c_str(), text.c_str(), OPTIONALP_DOUBLE);
        optionalp_variables_deletebynameprefix(list, name.c_str());
    }
    return 0;
}
