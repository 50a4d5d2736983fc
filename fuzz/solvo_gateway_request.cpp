// The Solvo gateway's command words: a request over the one reader of
// command sockets with the gateway's grammar, then its checks and line over
// a small objects space. A line for a child is one line of "|"-separated
// fields; a refusal is one of the gateway's codes.
#include <set>

#include "fuzz_support.h"
#include "solvo_gateway_commands.h"

namespace {

system2knx slot(int32_t index, const char* group, const char* dpt, const char* field, int32_t bits, int32_t offset) {
    system2knx s;
    s.Index = index;
    s.IsPresent = 1;
    s.Element.ObjectID = 10 + index;
    s.Element.GroupAddress = group;
    s.Element.Dpt = dpt;
    s.Element.DptFieldName = field;
    s.Element.BitLength = bits;
    s.Element.Offset = offset;
    s.Element.CurrentValue = "1";
    return s;
}

SolvoGatewayImage objects() {
    SolvoGatewayImage image;
    image.outgoing = {slot(0, "0A01", "DPTDimmingValue87", "Level", 8, 0),
                      slot(1, "0A01", "DPTDimmingValue87", "Speed", 8, 8),
                      system2knx{2, 0, {}},
                      slot(3, "0A03", "DPTQuessaScene", "Scene", 8, 0),
                      slot(4, "0A04", "DPTInfoClimaReport", "Mode", 8, 0),
                      slot(5, "0A05", "DPTSetupClima", "setpoint", 16, 8)};
    image.outgoing_num = static_cast<int32_t>(image.outgoing.size());
    folelement label;
    label.IsPresent = 1;
    label.Dpt = "DPTQuessaScene";
    label.DptFieldName = "Scene";
    label.NumValue = "4";
    label.SymValue = "evening";
    image.fol = {label, folelement{}};
    image.fol_num = 2;
    return image;
}

const std::set<int> kCodes = {0, 2001, 2011, 2012, 2013, 2014, 2015, 2016, 2017, 2018, 2019, 2020, 2021};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const gwrequest::Parse parse = gwrequest::parse_request(text, solvo_command_grammar());
    if (!parse.ok()) return 0;
    static SolvoGatewayImage image = objects();
    const SolvoCommand command = solvo_serve_command(image, parse.request);
    FUZZ_CHECK(kCodes.count(command.code) == 1);
    if (command.child == SolvoChild::None) {
        FUZZ_CHECK(command.line.empty());
        return 0;
    }
    FUZZ_CHECK(command.code == 0);
    FUZZ_CHECK(!command.line.empty() && command.line.back() == '\n');
    FUZZ_CHECK(command.line.find('\n') == command.line.size() - 1);
    return 0;
}
