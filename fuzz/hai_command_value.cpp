// A core's call value on a HAI command object, as the areas, zones, units and
// thermostats read it: a whole number or a decimal set-point, taken through
// the temperature scale into the panel's 0 to 255 and into the thermostat
// devices' message, whose bytes must sum to 0.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "HAIConversions.h"
#include "dynalite_codec.h"
#include "fuzz_support.h"
#include "hai_command_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto whole = haivalue::whole(text);
    const auto decimal = haivalue::decimal(text);
    if (decimal) {
        for (size_t i = 0; i < text.size(); ++i)
            FUZZ_CHECK(std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.' ||
                       (i == 0 && text[i] == '-'));
        for (int hai : {HAIConversions::Celsius_to_HAITemperature(*decimal),
                        HAIConversions::Fahrenheit_to_HAITemperature(*decimal)}) {
            FUZZ_CHECK(hai >= 0 && hai <= 255);
            const auto message = dynalite::message(2, dynalite::Reading::Temperature, static_cast<uint8_t>(hai));
            FUZZ_CHECK(message && dynalite::checksum(*message, false) == 0);
        }
    }
    // A whole number (64 bits at most) is also a decimal one.
    if (whole) FUZZ_CHECK(decimal && text.find('.') == std::string_view::npos);
    return 0;
}
