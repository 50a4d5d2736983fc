// Texts the OpenWebNet link handed over, cut and parsed as the gateway class
// does, offered to the thermoregulation library on a small plant of every
// class and kind, with a recording sink in place of the core: every report
// names a loaded node, carries the node's new value, differs from what the
// node held, and goes out under the runner's id.
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "scs_message_codec.h"
#include "scs_who4_library.h"

namespace {

// Loads a plant once, then for each input puts the node values back, feeds each parsed body to the
// library and replays the reports it made against a copy of the values taken just before. The
// report sink only records; the checks run after ParseSCSMessage returns. Values and reports are
// reset per input, the copy is retaken per body.
constexpr int kRunner = 900;

using Row = std::map<std::string, std::string>;

LOCAL_SCSWho4::ThermoRows rows(std::vector<Row> list) {
    LOCAL_SCSWho4::ThermoRows out;
    out.Columns = {"ID", "CURRENT_VALUE", "MSP", "OPTIONALP", "TYPE", "DESCRIPTION", "VALUES_TYPE"};
    out.Rows = std::move(list);
    return out;
}
Row object(const std::string& id, const std::string& type, const std::string& description, const std::string& optionalp,
           const std::string& value = "", const std::string& valuesType = "") {
    return {{"ID", id},     {"CURRENT_VALUE", value},       {"MSP", "4;"},          {"OPTIONALP", optionalp},
            {"TYPE", type}, {"DESCRIPTION", description}, {"VALUES_TYPE", valuesType}};
}

struct Plant {
    LOCAL_SCSWho4::LOCAL_SCSWho library;
    std::map<int32_t, std::string> loaded;
    std::vector<std::pair<int32_t, std::string>> reports;
    bool wrong_caller = false;

    Plant() {
        const struct {
            const char* id;
            const char* optionalp;
            int first;  // children's ids from here
        } containers[] = {
            {"10", "WHERE_TYPE=2|WHERE_N1=1", 100},           {"20", "WHERE_TYPE=1|WHERE_N1=1", 200},
            {"30", "WHERE_TYPE=104|WHERE_N1=2|LEVEL=1", 300}, {"40", "WHERE_TYPE=102|WHERE_N1=3", 400},
            {"50", "WHERE_TYPE=3|WHERE_N1=5|WHERE_N2=2", 500},
        };
        for (const auto& c : containers) {
            LOCAL_SCSWho4::ThermoNode* container =
                library.AddLoadedObject(rows({object(c.id, "CONTAINER", "", c.optionalp)}));
            std::vector<Row> children;
            // Child IDs are the container's base plus the kind, so kind 2 under container 10
            // becomes ID 102 with WHERE_N2=2 and VALUES_TYPE 2. Bases lie 100 apart, which keeps
            // IDs distinct as long as kinds stay below 100.
            for (int kind = 2; kind <= LOCAL_SCSWho4::kLastKind; ++kind)
                children.push_back(object(std::to_string(c.first + kind), "VIRTUAL", LOCAL_SCSWho4::ThermoKindName(kind),
                                          "WHERE_N2=" + std::to_string(kind % 5), "1", std::to_string(kind % 4)));
            library.AddLoadedChildren(container, rows(children));
        }
        library.AddLoadedObject(rows({object("60", "VIRTUAL", "pump", "WHERE_TYPE=0|WHERE_N2=2", "0")}));
        library.AddLoadedObject(rows({object("61", "VIRTUAL", "actuator", "WHERE_TYPE=0|WHERE_N2=1", "0", "2")}));
        for (const auto& [id, node] : library.Objects) loaded[id] = node->CurrentValue;
        // The sink holds a pointer to this Plant, so the object must stay where it was built.
        library.ReportSink = [this](int callerId, int objectId, const std::string& value) {
            wrong_caller = wrong_caller || callerId != kRunner;
            reports.emplace_back(objectId, value);
        };
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Plant plant;
    // The plant outlives one input; without putting the loaded values back, a result would depend
    // on the inputs run earlier.
    for (auto& [id, node] : plant.library.Objects) node->CurrentValue = plant.loaded[id];
    plant.reports.clear();
    const std::string buffer(reinterpret_cast<const char*>(data), size);
    for (const std::string& body : SCSClasses::SplitSCSFrames(buffer)) {
        SCSClasses::SCSMessage message;
        message.Parse(body);
        std::map<int32_t, std::string> held;
        for (const auto& [id, node] : plant.library.Objects) held[id] = node->CurrentValue;
        const size_t first = plant.reports.size();
        const int result = plant.library.ParseSCSMessage(kRunner, &message);
        const bool who4 = message.Who == "4" || message.Who == "4#";
        // The return value depends on WHO alone: -1 for 4 and 4#, even when nothing is reported,
        // and 0 for others, which must also add no report.
        FUZZ_CHECK(result == (who4 ? -1 : 0));
        FUZZ_CHECK(who4 || plant.reports.size() == first);
        for (size_t i = first; i < plant.reports.size(); ++i) {
            const auto& [id, value] = plant.reports[i];
            FUZZ_CHECK(plant.library.Objects.count(id) == 1);
            FUZZ_CHECK(held[id] != value);
            // Moving the copy forward lets one body report a node twice: from 1, reports of 2 then
            // 1 pass, while 2 then 2 fails on the second.
            held[id] = value;
        }
        // Catches a node changed with no report, or one whose last report is not the value it now
        // holds.
        for (const auto& [id, node] : plant.library.Objects) FUZZ_CHECK(node->CurrentValue == held[id]);
    }
    FUZZ_CHECK(!plant.wrong_caller);
    return 0;
}
