// The Solvo audio gateway's listener intake: bytes of the listener's pipe cut
// into lines and fields as the gateway cuts them, each RECDGRAM line taken
// over a small plant (a channel disrupting an on/off, the three radio FM
// memory types, memory lists on their addresses). What reaches the core has
// two parameters; the memory number stays within its bounds once set.
#include "fuzz_support.h"
#include "fsmcore_requests.h"
#include "pipe_lines.h"
#include "solvoaudio_telegram_intake.h"

namespace {

knx2systemelementsolvoobject object(int32_t id, const char* name, const char* dpt, const char* field,
                                    const char* bits, const char* offset) {
    knx2systemelementsolvoobject o;
    o.ObjectID = id;
    o.ObjectName = name;
    o.Dpt = dpt;
    o.DptFieldName = field;
    o.BitLength = bits;
    o.Offset = offset;
    return o;
}

// Builds one group with a single element. The element's address and each count are derived from
// the arguments, so counts and vectors agree by construction.
void add_group(SolvoAudioGatewayImage& image, int32_t address, const char* dpt,
               std::vector<knx2systemelementsolvoobject> objects, std::vector<int32_t> disrupted = {}) {
    mcastgroupknx2system& g = image.gincoming.add(address);
    knx2systemgroupobjectelement e;
    e.GroupAddress = address;
    e.Dpt = dpt;
    // The count is taken before the next line moves the vector away; read after the move, it could
    // no longer be relied on.
    e.ObjectCount = static_cast<int32_t>(objects.size());
    e.Objects = std::move(objects);
    g.GrpoElement.push_back(std::move(e));
    g.GrpoElementCount = 1;
    // Each disrupted address is entered as an on/off, whether or not the plant has a group there.
    for (const int32_t d : disrupted) g.DisrElement.push_back({d, "DPTOnOff"});
    g.DisrElementCount = static_cast<int32_t>(g.DisrElement.size());
}

solvoaudioradioFMmemoryproperty memory(int32_t object, int32_t group, int32_t number) {
    solvoaudioradioFMmemoryproperty m;
    m.Object_Id = object;
    m.GroupAddress = group;
    m.Memory_Number = number;
    m.IsPresent = 1;
    return m;
}

SolvoAudioGatewayImage plant() {
    SolvoAudioGatewayImage image;
    // Of the two disrupted addresses, 0x0E02 gets a group on the next line and 0x0F00 gets none,
    // so the list holds one of each kind.
    add_group(image, 0x0E00, "DPTChannel", {object(20, "channel", "DPTChannel", "Channel", "8", "0")}, {0x0E02, 0x0F00});
    add_group(image, 0x0E02, "DPTOnOff", {object(41, "on/off", "DPTOnOff", "value", "1", "0")});
    add_group(image, 0x0C01, "DPTMemoryControl",
              {object(30, "memory", "DPTMemoryControl", "memory", "4", "0"),
               object(31, "action", "DPTMemoryControl", "action", "4", "4")});
    add_group(image, 0x0C02, "DPTSkipMemoryFM", {object(32, "skip", "DPTSkipMemoryFM", "direction", "1", "0")});
    // The memory takes bits 0 to 3 and the frequency bits 8 to 23, so bits 4 to 7 belong to no
    // field.
    add_group(image, 0x0C03, "DPTInfoFrequencyMemory",
              {object(33, "memory", "DPTInfoFrequencyMemory", "memory", "4", "0"),
               object(34, "memory_2_frequency", "DPTInfoFrequencyMemory", "Frequency", "16", "8")});
    add_group(image, 0x0D00, "DPTRDSStringOut", {object(42, "rds", "DPTRDSStringOut", "text", "500", "0")});
    // 0x0C01 stands in both memory lists, while 0x0C03 is only listened to and 0x0C02 only
    // changed.
    image.radioFM_listenings = {memory(50, 0x0C03, 5), memory(51, 0x0C01, 6)};
    image.radioFM_listenings_num = 2;
    image.radioFM_changed = {memory(60, 0x0C01, 3), memory(62, 0x0C02, 3)};
    image.radioFM_changed_num = 2;
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once per process, so anything written to the image carries over to the next input,
    // while the intake and the line buffer start afresh.
    static SolvoAudioGatewayImage image = plant();
    SolvoAudioTelegramIntake intake(image, [](std::string_view request, std::span<const hvrad_fsmparam> params) {
        FUZZ_CHECK(request == fsmreq::RECEIVESOLVOAUDIODATAGRAMGA && params.size() == 2);
        return 0;
    });
    pipelines::Reassembly lines(262144);
    if (!lines.append(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    while (const auto line = lines.next_line()) {
        const std::vector<std::string_view> fields = pipelines::split_fields(*line);
        // The size test comes first: it guards both fields[0] and first(6). A line of five fields
        // is skipped; one of eight is taken by its first six.
        if (fields.size() < 6 || fields[0] != "RECDGRAM") continue;
        intake.take(std::span(fields).first(6));
    }
    return 0;
}
