// The option texts lightlinkd reads from rows the web front end writes: a
// runner's OPTIONALP through the runner reader and the installation rewrite,
// a relation's OPTIONAL through both TAG_COMPLEX_ELEMENT readers; the
// runner's pairs then through the settings reader with EXTRA's sub-options.
#include "fuzz_support.h"
#include "lightlinkd_optionalp_codec.h"
#include "lightlinkd_settings.h"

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

    LightlinkdSettings settings;
    for (const RunnerOption& item : read.items) {
        const SettingEffect effect = apply_runner_option(settings, item.key, item.value.value_or(""));
        if (effect.log_level) FUZZ_CHECK(*effect.log_level >= 0 && *effect.log_level <= 7);
    }
    FUZZ_CHECK(protocol_code(settings) == 2 || protocol_code(settings) == 3);
    FUZZ_CHECK(settings.Parameter_TTY_485_RTSMode == 0 || settings.Parameter_TTY_485_RTSMode == 1);
    FUZZ_CHECK(settings_report(settings).size() == 15);

    // Whatever the row held, the rewrite names an interpreter.
    FUZZ_CHECK(installed_optionalp(text).find("='c'") != std::string::npos);

    if (const auto tag = related_complex_tag(text)) FUZZ_CHECK(trimmed(*tag, " '"));
    FUZZ_CHECK(trimmed(implicit_complex_tag(text), " \"'"));
    return 0;
}
