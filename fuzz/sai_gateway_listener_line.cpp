// The SAI gateway's listener lines: bytes of a listener's pipe cut into
// lines and fields as the gateway cuts them, each RECDGRAM line handed to
// the programming machine with recording effects. Every answer it writes is
// one of its three kinds, and the state it saves is one the machine knows.
#include <string>

#include "fuzz_support.h"
#include "pipe_lines.h"
#include "sai_programming.h"

namespace {

int gState = 0;

SaiProgrammingEffects effects() {
    SaiProgrammingEffects fx;
    fx.read_flag = [] { return 1; };
    fx.write_flag = [](int v) { FUZZ_CHECK(v == 0); };
    fx.state = [] { return gState; };
    fx.save_state = [](int s) {
        FUZZ_CHECK(s == kSaiStateAddressing || s == kSaiStateProgramming || s == kSaiStateConfigured);
        gState = s;
        return 0;
    };
    fx.address_response = [] { return ssize_t{1}; };
    fx.descriptor_response = [](std::string_view type, std::string_view) {
        FUZZ_CHECK(!type.empty() && type.size() <= 2);
        return ssize_t{1};
    };
    fx.property_response = [](std::string_view source, std::string_view, std::string_view oi, std::string_view pid,
                              std::string_view, std::string_view, std::string_view) {
        FUZZ_CHECK(source == "1.1.250" && oi == "01" && pid == "CE");
        return ssize_t{1};
    };
    fx.assign_address = [](uint16_t) { return 0; };
    return fx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const SaiProgrammingEffects fx = effects();
    static const SaiDeviceAddresses addresses{0x11FA, "1.1.250", 0x1104, "1.1.4"};
    gState = 0;
    pipelines::Reassembly lines(262144);
    if (!lines.append(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    while (const auto line = lines.next_line()) {
        const std::vector<std::string_view> fields = pipelines::split_fields(*line);
        if (fields.size() < 6 || fields[0] != "RECDGRAM") continue;
        sai_programming_frame(addresses, {fields[1], fields[2], fields[3], fields[4], fields[5]}, fx);
    }
    return 0;
}
