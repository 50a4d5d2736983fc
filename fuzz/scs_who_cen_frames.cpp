// Bus text as the gateway class hands it to the scenario, clock and CEN
// libraries, each holding objects: every parsed body goes to the four in WHO
// order, as the gateway offers it, then becomes a call from the core (its
// WHAT as the value) on one of the objects, and the clock moves on a polling
// turn. Reports name a loaded object with a number the core can store;
// every frame put on the link is whole frames of digits, "#" and "*" only.
#include <array>
#include <string>

#include "fuzz_support.h"
#include "scs_message_codec.h"
#include "scs_who_cen.h"
#include "scs_who_clock.h"
#include "scs_who_scenarios.h"

namespace {

// Loads objects into three of four libraries, then takes each parsed body through three steps: the
// bus message until a library returns a positive result, a core call with the message's WHAT until
// one accepts it, and a polling turn for all four after the clock step. The sinks check what comes
// out while those calls run. The body's length picks the object and the time step, so the input
// alone decides both.
SCSClasses::ScsRow row(int id, const std::string& optionalp, const std::string& current) {
    return {{"ID", std::to_string(id)}, {"CURRENT_VALUE", current}, {"MSP", "x;y"},
            {"OPTIONALP", optionalp},   {"TYPE", "VIRTUAL"},        {"DESCRIPTION", ""}};
}

// A single send may carry one frame or two joined ones; the outer checks cover the whole text, and
// the split then counts the bodies.
void check_frames(const std::string& text) {
    FUZZ_CHECK(text.size() >= 4 && text.front() == '*' && text.compare(text.size() - 2, 2, "##") == 0);
    FUZZ_CHECK(text.find_first_not_of("0123456789#*") == std::string::npos);
    size_t frames = 0;
    for (const std::string& body : SCSClasses::SplitSCSFrames(text)) {
        FUZZ_CHECK(!body.empty() && body.find("##") == std::string::npos);
        ++frames;
    }
    FUZZ_CHECK(frames >= 1 && frames <= 2);
}

struct Libraries {
    LOCAL_SCSWho0::LOCAL_SCSWho scenarios;
    LOCAL_SCSWho13::LOCAL_SCSWho clock;
    LOCAL_SCSWho15::LOCAL_SCSWho cen;
    LOCAL_SCSWho25::LOCAL_SCSWho plus;
    int64_t now = 1709629662;

    // Only cen and plus go through here; scenarios and clock are given their sinks in the
    // constructor. The lambdas refer to the library and to this object, so neither may move after
    // wiring.
    template <class Library>
    void wire(Library& library) {
        library.Report = [&library](int32_t id, const std::string& value, int caller) {
            FUZZ_CHECK(caller == 900);
            FUZZ_CHECK(library.Objects.count(id) == 1);
            // Eleven characters is the length of -2147483648, the longest 32-bit integer in
            // decimal.
            FUZZ_CHECK(!value.empty() && value.size() <= 11);
            FUZZ_CHECK(value.find_first_not_of("-0123456789") == std::string::npos);
        };
        library.Store = [&library](int32_t id, const std::string& value) {
            FUZZ_CHECK(library.Objects.count(id) == 1 && value == "0");
        };
        library.Send = [](const std::string& frame, bool) { check_frames(frame); };
        library.Now = [this] { return now; };
    }

    Libraries() {
        scenarios.Send = [](const std::string& frame, bool) { check_frames(frame); };
        clock.Send = [](const std::string& frame, bool) { check_frames(frame); };
        clock.Now = [this] { return now; };
        wire(cen);
        wire(plus);
        const char* where[] = {"WHERE_TYPE=1|WHERE_N3=0|WHERE_N1=2|WHERE_N2=1",
                               "WHERE_TYPE=1|WHERE_N3=0|WHERE_N1=|WHERE_N2=45|LEVEL=3"};
        FUZZ_CHECK(scenarios.LoadRow(row(1, where[0], "3")));
        FUZZ_CHECK(scenarios.LoadRow(row(2, where[1], "20")));
        const char* buttons[] = {
            "WHERE_TYPE=1|WHERE_N1=1|WHERE_N2=5|WHERE_N3=1",   "WHERE_TYPE=1|WHERE_N1=1|WHERE_N2=5|WHERE_N3=01",
            "WHERE_TYPE=1|WHERE_N1=0|WHERE_N2=5|WHERE_N3=1",   "WHERE_TYPE=1|WHERE_N1=10|WHERE_N2=12|WHERE_N3=99",
            "WHERE_TYPE=1|WHERE_N1=1|WHERE_N2=5|WHERE_N3=1|LEVEL=2",
        };
        int id = 1;
        for (const char* b : buttons) FUZZ_CHECK(cen.LoadRow(row(id++, b, "1")));
        const char* plusses[] = {
            "WHERE_TYPE=2|WHERE_N1=1|WHERE_N2=0|WHERE_N3=1",    "WHERE_TYPE=2|WHERE_N1=1|WHERE_N2=0|WHERE_N3=01",
            "WHERE_TYPE=2|WHERE_N1=9999|WHERE_N2=0|WHERE_N3=31", "WHERE_TYPE=2|WHERE_N1=1|WHERE_N2=0|WHERE_N3=5|LEVEL=3",
            "WHERE_TYPE=3|WHERE_N1=1|WHERE_N2=0|WHERE_N3=0",    "WHERE_TYPE=3|WHERE_N1=999|WHERE_N2=0|WHERE_N3=0",
        };
        // IDs restart at 1 for each library, so they overlap: scenarios holds 1 and 2, cen 1 to 5,
        // plus 1 to 6. The same caller text can therefore name an object in several libraries.
        id = 1;
        for (const char* p : plusses) FUZZ_CHECK(plus.LoadRow(row(id++, p, "0")));
        for (SCSClasses::SCSWhos* library : libraries()) library->Init(900);
    }

    // The array order decides who is offered a message or call first.
    std::array<SCSClasses::SCSWhos*, 4> libraries() { return {&scenarios, &clock, &cen, &plus}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Libraries libraries;
    const std::string buffer(reinterpret_cast<const char*>(data), size);
    for (const std::string& body : SCSClasses::SplitSCSFrames(buffer)) {
        SCSClasses::SCSMessage message;
        message.Parse(body);
        for (SCSClasses::SCSWhos* library : libraries.libraries())
            if (library->ParseSCSMessage(900, &message) > 0) break;
        // Remainders run from 0 to 6: 0 names no loaded object, and 6 names one in plus only. A
        // 9-byte body gives caller 2 and moves the clock by 9; a 13-byte one gives 6 and leaves
        // the clock still.
        const std::string caller = std::to_string(body.size() % 7);
        for (SCSClasses::SCSWhos* library : libraries.libraries())
            if (library->CallFromCore(900, caller, message.What, "NO-HASHCODE")) break;
        libraries.now += static_cast<int64_t>(body.size() % 13);
        for (SCSClasses::SCSWhos* library : libraries.libraries()) library->Polling();
    }
    return 0;
}
