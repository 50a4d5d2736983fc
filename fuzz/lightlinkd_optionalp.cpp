// The option texts lightlinkd reads from rows the web front end writes: a
// runner's OPTIONALP through the runner reader and the installation rewrite,
// a relation's OPTIONAL through both TAG_COMPLEX_ELEMENT readers.
#include "fuzz_support.h"
#include "lightlinkd_optionalp_codec.h"

using namespace lightlinkd_optionalp;

namespace {

bool trimmed(const std::string& text, const char* set) {
    return text.empty() || (text.find_first_of(set) != 0 && text.find_last_of(set) != text.size() - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::c_text(data, size);

    const RunnerOptions read = read_runner_options(text);
    FUZZ_CHECK(!read.items.empty() || !read.complete);
    for (const RunnerOption& item : read.items)
        if (item.value) FUZZ_CHECK(trimmed(*item.value, " \"'"));

    // Whatever the row held, the rewrite names an interpreter.
    FUZZ_CHECK(installed_optionalp(text).find("='c'") != std::string::npos);

    if (const auto tag = related_complex_tag(text)) FUZZ_CHECK(trimmed(*tag, " '"));
    FUZZ_CHECK(trimmed(implicit_complex_tag(text), " \"'"));
    return 0;
}
