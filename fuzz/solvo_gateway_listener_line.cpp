// The Solvo gateway's listener intake: bytes of a listener's pipe cut into
// lines and fields as the gateway cuts them, each RECDGRAM line taken over a
// small plant (a dimming control and a scene disrupting a dimmer's group
// that is read back by property, a climate set-up, a device with a tracked
// object and an object whose value follows an external group). What reaches
// the core has the request's parameter count; every property read is one
// whole PROPREAD line.
#include "fuzz_support.h"
#include "fsmcore_requests.h"
#include "pipe_lines.h"
#include "solvo_telegram_intake.h"

namespace {

// Runs each input through a line buffer, a field splitter and the intake, which works over one
// plant image and answers through two callbacks, one for core requests and one for property-read
// lines. The checks on what comes out sit in those callbacks. The image is built once and is not
// reset between inputs, while the intake and the line buffer are new for each.
knx2systemelementsolvoobject object(int32_t id, const char* dpt, const char* field, const char* offset,
                                    const char* bits, int32_t external = -1) {
    knx2systemelementsolvoobject o;
    o.ObjectID = id;
    o.Dpt = dpt;
    o.DptFieldName = field;
    o.Offset = offset;
    o.BitLength = bits;
    o.ExternalRef = external;
    return o;
}

// Both element counts are set again from the vectors after the pushes, so they match the sizes on
// repeated calls; ObjectCount must be read before objects is moved away.
void add_group(SolvoGatewayImage& image, int32_t address, const char* device, const char* dpt,
               std::vector<knx2systemelementsolvoobject> objects, std::vector<int32_t> disrupted = {}) {
    mcastgroupknx2system& g = image.gincoming.add(address);
    knx2systemgroupobjectelement e;
    e.GroupAddress = address;
    e.PhysicalAddress = device;
    e.Dpt = dpt;
    e.ObjectCount = static_cast<int32_t>(objects.size());
    e.Objects = std::move(objects);
    g.GrpoElement.push_back(std::move(e));
    g.GrpoElementCount = static_cast<int32_t>(g.GrpoElement.size());
    for (const int32_t d : disrupted) g.DisrElement.push_back({d, "DPT_Switch"});
    g.DisrElementCount = static_cast<int32_t>(g.DisrElement.size());
}

knx2systempropertyelement property(const char* device, const char* pid, std::vector<knx2systemelementsolvoobject> o) {
    knx2systempropertyelement p;
    p.PhysicalAddress = device;
    p.ObjectIndex = "01";
    p.PropertyId = pid;
    p.StartAddress = "00";
    p.NumberOfElement = "1";
    p.ObjectCount = static_cast<int32_t>(o.size());
    p.Objects = std::move(o);
    return p;
}

SolvoGatewayImage plant() {
    SolvoGatewayImage image;
    image.webserver_address = 0x11FE;
    image.webserver_address_str = "1.1.254";
    add_group(image, 0x0A00, "1.1.1", "DPTControlDimming", {object(20, "DPTControlDimming", "Step", "0", "4")}, {0x0A01});
    add_group(image, 0x0A01, "1.1.1", "DPTDimmingValue", {object(21, "DPTDimmingValue", "Value", "0", "8")});
    add_group(image, 0x0A01, "1.1.1", "DPT_Switch", {object(22, "DPT_Switch", "On", "0", "1")});
    // This must come after 0x0A01 is added, since the result of find is dereferenced at once.
    // PropElement is filled directly here, so its count is set by hand.
    image.gincoming.find(0x0A01)->PropElement = {property("1.1.1", "1B", {object(21, "DPTDimmingValue", "Value", "0", "8")})};
    image.gincoming.find(0x0A01)->PropElementCount = 1;
    add_group(image, 0x0A02, "1.1.1", "DPTQuessaScene", {object(23, "DPTQuessaScene", "Scene", "0", "8")}, {0x0A01});
    // Three fields share one value: offsets 0, 1 and 8 with lengths 1, 3 and 16 leave 4 to 7
    // unused and end at 24.
    add_group(image, 0x0A03, "1.1.5", "DPTSetupClima",
              {object(24, "DPTSetupClima", "stagione", "0", "1"), object(26, "DPTSetupClima", "funzionamento", "1", "3"),
               object(27, "DPTSetupClima", "setpoint", "8", "16")});
    add_group(image, 0x0A04, "1.1.6", "DPTLoadManagerForcedOn",
              {object(25, "DPTLoadManagerForcedOn", "funzionamento", "0", "1")});
    ucastpropertyknx2system& device = image.pincoming.add(0x1107);
    // Object 31 refers to 0x0A01, a group of this plant, while 32 refers to 0x0B0B, which no group
    // here has; object 30 is also the one lct names.
    device.PropElement = {property("1.1.7", "1C", {object(30, "PDT_Unsigned_Char", "Value", "0", "8")}),
                          property("1.1.7", "1D", {object(31, "DPTDimmingValue", "Value", "0", "8", 0x0A01)}),
                          property("1.1.7", "1E", {object(32, "PDTSensoreCorrente", "Current", "0", "8", 0x0B0B)})};
    device.PropElementCount = 3;
    image.lct.IsPresent = 1;
    image.lct.ObjectID = 30;
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SolvoGatewayImage image = plant();
    SolvoTelegramIntake intake(
        image, {[](std::string_view request, std::span<const hvrad_fsmparam> params) {
                    // Each request name has a fixed parameter count, 12, 4 or 2, and a name
                    // outside these three fails.
                    if (request == fsmreq::INSERTTRACKQEGMESSAGE) FUZZ_CHECK(params.size() == 12);
                    else if (request == fsmreq::RECEIVESOLVODATAGRAMFP) FUZZ_CHECK(params.size() == 4);
                    else FUZZ_CHECK(request == fsmreq::RECEIVESOLVODATAGRAMGA && params.size() == 2);
                    return 0;
                },
                [](const std::string& line) {
                    FUZZ_CHECK(line.rfind("PROPREAD|1.1.254|", 0) == 0 && line.back() == '\n');
                    FUZZ_CHECK(pipelines::split_fields(std::string_view(line).substr(0, line.size() - 1)).size() == 7);
                }});
    pipelines::Reassembly lines(262144);
    if (!lines.append(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    while (const auto line = lines.next_line()) {
        const std::vector<std::string_view> fields = pipelines::split_fields(*line);
        // Taking the first six below needs at least six fields; a line of eight passes on its
        // first six. The fields are views into the line, so they are used before the next turn
        // replaces it.
        if (fields.size() < 6 || fields[0] != "RECDGRAM") continue;
        intake.take(std::span(fields).first(6));
    }
    return 0;
}
