// Bus text as the gateway class hands it to the lighting, automation and
// on/off libraries, each holding objects of every kind: every parsed body
// goes to the three in WHO order, as the gateway offers it, with reports and
// frames caught by recording sinks. A report names a loaded object, and
// values are plain texts a core can store.
#include <set>
#include <string>

#include "fuzz_support.h"
#include "scs_message_codec.h"
#include "scs_who_lighting.h"

namespace {

// Builds three libraries with the same ten address rows, then offers each parsed body to them in
// turn until one returns a positive result. The checks on output sit in the sinks, so they run
// inside the library calls that report or send. The libraries and the clock are built anew for
// each input, so they carry nothing over to the next.
std::map<std::string, std::string> row(int id, const std::string& optionalp, const std::string& valuesType) {
    return {{"ID", std::to_string(id)}, {"CURRENT_VALUE", "0"}, {"MSP", "1;x"},
            {"OPTIONALP", optionalp},   {"TYPE", "VIRTUAL"},    {"DESCRIPTION", ""},
            {"VALUES_TYPE", valuesType}};
}

struct Libraries {
    LOCAL_SCSWho1::LOCAL_SCSWho lighting;
    LOCAL_SCSWho2::LOCAL_SCSWho automation;
    LOCAL_SCSWho14::LOCAL_SCSWho onoff;
    int64_t now = 100;
    size_t reports = 0;

    Libraries() {
        const char* kinds[][2] = {
            {"WHERE_TYPE=0|WHERE_N1=0|WHERE_N2=0|WHERE_N3=0", "1"},
            {"WHERE_TYPE=0|WHERE_N1=0|WHERE_N2=0|WHERE_N3=0|LEVEL=3", "1"},
            {"WHERE_TYPE=1|WHERE_N1=1|WHERE_N2=0|WHERE_N3=0", "1"},
            {"WHERE_TYPE=1|WHERE_N1=10|WHERE_N2=0|WHERE_N3=0", "1"},
            {"WHERE_TYPE=3|WHERE_N1=0|WHERE_N2=0|WHERE_N3=4", "1"},
            {"WHERE_TYPE=2|WHERE_N1=1|WHERE_N2=2|WHERE_N3=4", "2"},
            {"WHERE_TYPE=2|WHERE_N1=1|WHERE_N2=2|WHERE_N3=4", "12"},
            {"WHERE_TYPE=2|WHERE_N1=0|WHERE_N2=5|WHERE_N3=0", "25"},
            {"WHERE_TYPE=2|WHERE_N1=10|WHERE_N2=12|WHERE_N3=0|LEVEL=01", "2"},
            {"WHERE_TYPE=2|WHERE_N1=1|WHERE_N2=2|WHERE_N3=0|LEVEL=2", "16"},
        };
        int id = 1;
        // The sinks and clock are set before rows are loaded and Init runs, so whatever those
        // calls report or send is checked too. The id keeps counting across libraries: lighting
        // gets 1 to 10, automation 11 to 20, onoff 21 to 30.
        for (SCSClasses::ScsAddressLibrary* library : {static_cast<SCSClasses::ScsAddressLibrary*>(&lighting),
                                                       static_cast<SCSClasses::ScsAddressLibrary*>(&automation),
                                                       static_cast<SCSClasses::ScsAddressLibrary*>(&onoff)}) {
            // The library pointer is captured by value because the loop variable changes; each
            // sink thus checks IDs against its own library, and 15 reported by lighting fails.
            library->Report = [this, library](int32_t objectId, const std::string& value, int caller) {
                FUZZ_CHECK(caller == 900);
                FUZZ_CHECK(library->Objects.count(objectId) == 1);
                FUZZ_CHECK(!value.empty() && value.size() <= 12);
                ++reports;
            };
            library->Send = [](const std::string& frame, bool) {
                FUZZ_CHECK(frame.size() >= 4 && frame.front() == '*' && frame.compare(frame.size() - 2, 2, "##") == 0);
            };
            library->Now = [this] { return now; };
            for (const auto& kind : kinds) FUZZ_CHECK(library->LoadRow(row(id++, kind[0], kind[1])));
            library->Init(900);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Libraries libraries;
    const std::string buffer(reinterpret_cast<const char*>(data), size);
    for (const std::string& body : SCSClasses::SplitSCSFrames(buffer)) {
        SCSClasses::SCSMessage message;
        message.Parse(body);
        // A zero or negative result passes the message on; the break leaves only this loop, so the
        // clock step below still runs.
        for (SCSClasses::SCSWhos* library : {static_cast<SCSClasses::SCSWhos*>(&libraries.lighting),
                                             static_cast<SCSClasses::SCSWhos*>(&libraries.automation),
                                             static_cast<SCSClasses::SCSWhos*>(&libraries.onoff)})
            if (library->ParseSCSMessage(900, &message) > 0) break;
        // Only lighting is polled here. The clock starts at 100, so its turns see 116, 132 and so
        // on.
        libraries.now += 16;
        libraries.lighting.Polling();
    }
    return 0;
}
