// The Solvo audio gateway's command words: a request over the one reader of
// command sockets with the gateway's grammar, then its checks and line over
// a small objects space. A line for the speaker is one line of
// "|"-separated fields; a refusal is one of the gateway's codes.
#include <set>

#include "fuzz_support.h"
#include "solvoaudio_gateway_commands.h"

namespace {

system2knx slot(int32_t id, const char* group, const char* dpt, const char* field, int32_t bits, int32_t offset) {
    system2knx s;
    s.IsPresent = 1;
    s.Element.ObjectID = id;
    s.Element.GroupAddress = group;
    s.Element.Dpt = dpt;
    s.Element.DptFieldName = field;
    s.Element.BitLength = bits;
    s.Element.Offset = offset;
    s.Element.CurrentValue = "1";
    return s;
}

SolvoAudioGatewayImage objects() {
    SolvoAudioGatewayImage image;
    image.outgoing = {slot(20, "0E00", "DPTChannel", "Channel", 8, 0),
                      system2knx{},
                      slot(30, "0C01", "DPTMemoryControl", "memory", 4, 0),
                      slot(31, "0C01", "DPTMemoryControl", "action", 4, 4),
                      slot(32, "0B01", "DPTSetFrequency", "value", 16, 0),
                      slot(40, "0D00", "DPTOnOff", "value", 1, 0)};
    image.outgoing_num = static_cast<int32_t>(image.outgoing.size());
    folelement label;
    label.IsPresent = 1;
    label.Dpt = "DPTOnOff";
    label.DptFieldName = "value";
    label.NumValue = "1";
    label.SymValue = "on";
    image.fol = {label, folelement{}};
    image.fol_num = 2;
    return image;
}

const std::set<int> kCodes = {0, 2311, 2312, 2313, 2315, 2321};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const gwrequest::Parse parse = gwrequest::parse_request(text, solvoaudio_command_grammar());
    if (!parse.ok()) return 0;
    static SolvoAudioGatewayImage image = objects();
    const SolvoAudioCommand command = solvoaudio_serve_command(image, parse.request);
    FUZZ_CHECK(kCodes.count(command.code) == 1);
    if (command.line.empty()) return 0;
    FUZZ_CHECK(command.code == 0);
    FUZZ_CHECK(command.line.back() == '\n');
    FUZZ_CHECK(command.line.find('\n') == command.line.size() - 1);
    return 0;
}
