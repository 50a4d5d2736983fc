// Calls of the core on the thermoregulation library, with polling turns
// between them, on a plant of every class with a child of every kind and a
// central unit with two zones. Each input line is one step: its first byte
// picks a node (or, from 0xF0, a Polling turn that many seconds later than
// the last, low four bits), the rest is the call's value. Every frame sent
// is one frame of digits, "*" and "#" (a value never adds a command of its
// own), and every report names a loaded node under the runner's id.
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "scs_who4_library.h"

namespace {

constexpr int kRunner = 900;

using Cells = std::map<std::string, std::string>;

LOCAL_SCSWho4::ThermoRows rows(std::vector<Cells> list) {
    LOCAL_SCSWho4::ThermoRows out;
    out.Columns = {"ID", "CURRENT_VALUE", "MSP", "OPTIONALP", "TYPE", "DESCRIPTION", "VALUES_TYPE"};
    out.Rows = std::move(list);
    return out;
}
Cells object(const std::string& id, const std::string& type, const std::string& description,
             const std::string& optionalp, const std::string& value = "", const std::string& valuesType = "") {
    return {{"ID", id},     {"CURRENT_VALUE", value},       {"MSP", "4;"},          {"OPTIONALP", optionalp},
            {"TYPE", type}, {"DESCRIPTION", description}, {"VALUES_TYPE", valuesType}};
}

bool one_frame(const std::string& frame) {
    if (frame.size() < 4 || frame[0] != '*' || frame.compare(frame.size() - 2, 2, "##") != 0) return false;
    if (frame.find_first_not_of("0123456789*#") != std::string::npos) return false;
    return frame.find("##") == frame.size() - 2;
}

struct Plant {
    LOCAL_SCSWho4::LOCAL_SCSWho library;
    std::map<int32_t, std::string> loaded;
    std::vector<int32_t> ids;
    int64_t now = 1000;

    Plant() {
        const struct {
            const char* id;
            const char* optionalp;
            int first;  // children's ids from here
        } containers[] = {
            {"20", "WHERE_TYPE=1|WHERE_N1=1", 200},       {"10", "WHERE_TYPE=2|WHERE_N1=1", 100},
            {"30", "WHERE_TYPE=104|WHERE_N1=2", 300},     {"40", "WHERE_TYPE=102|WHERE_N1=3", 400},
            {"50", "WHERE_TYPE=3|WHERE_N1=5|WHERE_N2=2", 500},
        };
        for (const auto& c : containers) {
            LOCAL_SCSWho4::ThermoNode* container =
                library.AddLoadedObject(rows({object(c.id, "CONTAINER", "", c.optionalp)}));
            std::vector<Cells> children;
            for (int kind = 2; kind <= LOCAL_SCSWho4::kLastKind; ++kind)
                children.push_back(object(std::to_string(c.first + kind), "VIRTUAL", LOCAL_SCSWho4::ThermoKindName(kind),
                                          "WHERE_N2=" + std::to_string(kind % 5), "1", std::to_string(kind % 4)));
            library.AddLoadedChildren(container, rows(children));
        }
        library.AddLoadedObject(rows({object("60", "VIRTUAL", "pump", "WHERE_TYPE=0|WHERE_N2=2", "0")}));
        for (const auto& [id, node] : library.Objects) {
            loaded[id] = node->CurrentValue;
            ids.push_back(id);
        }
        library.ReportSink = [this](int callerId, int objectId, const std::string&) {
            FUZZ_CHECK(callerId == kRunner);
            FUZZ_CHECK(library.Objects.count(objectId) == 1);
        };
        library.Send = [](const std::string& frame, bool) { FUZZ_CHECK(one_frame(frame)); };
        library.Now = [this] { return now; };
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Plant plant;
    for (auto& [id, node] : plant.library.Objects) node->CurrentValue = plant.loaded[id];
    plant.library.PendingSetpoints.clear();
    plant.library.NextValvePoll = 0;
    plant.library.NextZonePoll = 0;
    plant.now = 1000;
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const auto pick = static_cast<uint8_t>(line[0]);
        if (pick >= 0xF0) {
            plant.now += pick & 0x0F;
            plant.library.Polling();
            continue;
        }
        const int32_t id = plant.ids[pick % plant.ids.size()];
        FUZZ_CHECK(plant.library.CallFromCore(kRunner, std::to_string(id), line.substr(1), "NO-HASHCODE"));
        FUZZ_CHECK(plant.library.PendingSetpoints.size() <= plant.ids.size());
    }
    return 0;
}
