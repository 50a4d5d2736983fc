// The Solvo plant loaders over the main manager's replies: the first byte
// chooses the loader (plant, labels, tracked load control, the audio plant), the rest is the
// reply texts, one per query in the order the loader asks, cut at each 0x1D
// byte. A query past the last reply fails as an unreachable manager would.
//
// The objects-space and label sizes are the table's own: a size past 65,536
// makes the loader allocate as much as the table says, which is no fault, so
// such a reply stands for a failed query here.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db_select.h"
#include "dbmanager_clients.h"
#include "fuzz_support.h"
#include "solvo_plant.h"
#include "textconv.h"

namespace {

constexpr char kCut = '\x1D';
constexpr int64_t kLargestSize = 65536;

bool asks_a_size(const std::string& query) {
    return query.rfind("SELECT MAX(", 0) == 0 || query.rfind("SELECT COUNT(", 0) == 0;
}

template <typename Element>
void check_counted(const std::vector<Element>& items, int32_t count) {
    FUZZ_CHECK(count >= 0 && items.size() == static_cast<size_t>(count));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int loader = data[0] % 4;
    std::vector<std::string> replies;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    for (;;) {
        const size_t cut = rest.find(kCut);
        replies.emplace_back(rest.substr(0, cut));
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    size_t next = 0;
    const SolvoPlantSource source = [&](const std::string& query, int columns, queryrows& rows) {
        rows = queryrows{};
        if (next == replies.size()) return SelectOutcome::QueryFailed;
        std::unique_ptr<queryresults> results;
        const int rc = dbmanager_parse_query_results(replies[next++], results);
        const SelectOutcome outcome = judge_select(rc, results, columns, rows);
        if (outcome == SelectOutcome::Rows) FUZZ_CHECK(rows.cells.size() == static_cast<size_t>(rows.nrows) * columns);
        if (outcome == SelectOutcome::Rows && asks_a_size(query) && rows.nrows > 1) {
            int64_t value = 0;
            if (strtol_whole(rows.value(1, 0).c_str(), 10, value) == 0 && value >= kLargestSize) {
                rows = queryrows{};
                return SelectOutcome::QueryFailed;
            }
        }
        return outcome;
    };

    switch (loader) {
        case 0: {
            std::vector<mcastgroupknx2system> groups;
            int32_t space_size = 0;
            std::vector<system2knx> space;
            std::vector<ucastpropertyknx2system> devices;
            solvo_load_plant(source, "HVRAD_SOLVO_GROUPADDRESSES", "HVRAD_SOLVO_OBJECTS", groups, space_size, space,
                             devices);
            FUZZ_CHECK(groups.empty() || groups.size() == kSolvoAddressCount);
            FUZZ_CHECK(devices.empty() || devices.size() == kSolvoAddressCount);
            for (size_t i = 0; i < space.size(); ++i) FUZZ_CHECK(space[i].Index == static_cast<int32_t>(i));
            for (const auto& group : groups) {
                check_counted(group.GrpoElement, group.GrpoElementCount);
                check_counted(group.PropElement, group.PropElementCount);
                check_counted(group.DisrElement, group.DisrElementCount);
                FUZZ_CHECK(group.IsPresent || (group.GrpoElement.empty() && group.PropElement.empty()));
                for (const auto& e : group.GrpoElement) check_counted(e.Objects, e.ObjectCount);
                for (const auto& e : group.PropElement) check_counted(e.Objects, e.ObjectCount);
            }
            for (const auto& device : devices) {
                check_counted(device.PropElement, device.PropElementCount);
                FUZZ_CHECK(device.IsPresent || device.PropElement.empty());
                for (const auto& e : device.PropElement) check_counted(e.Objects, e.ObjectCount);
            }
            break;
        }
        case 1: {
            // A failed query leaves the count as it was, whatever the labels hold by then.
            constexpr int32_t kUntouched = -2;
            int32_t count = kUntouched;
            std::vector<folelement> labels;
            solvo_load_labels(kSolvoBusPlant.labels, source, "HVRAD_SOLVO_FIELD_OPTION_LABEL", count, labels);
            if (count >= 0) check_counted(labels, count);
            break;
        }
        case 3: {
            // The audio loader: odd object ids cannot be loaded, so rows of theirs are left out.
            std::vector<mcastgroupknx2system> groups;
            int32_t space_size = 0;
            std::vector<system2knx> space;
            std::vector<ucastpropertyknx2system> devices;
            constexpr int32_t kUntouched = -2;
            int32_t listening_count = kUntouched, changed_count = kUntouched;
            std::vector<solvoaudioradioFMmemoryproperty> listening, changed;
            const SolvoObjectNamer names = [](int32_t id) {
                return id % 2 == 0 ? std::optional<std::string>("object") : std::nullopt;
            };
            solvoaudio_load_plant(source, names, "HVRAD_SOLVO_GROUPADDRESSES", "HVRAD_SOLVO_OBJECTS", "ML_TABLE",
                                  "MC_TABLE", groups, space_size, space, devices, listening_count, listening,
                                  changed_count, changed);
            for (const auto& group : groups)
                for (const auto& e : group.GrpoElement)
                    for (const auto& o : e.Objects) FUZZ_CHECK(o.ObjectID % 2 == 0 && o.ObjectName == "object");
            for (const auto& [count, memories] : {std::pair{listening_count, &listening}, {changed_count, &changed}}) {
                if (count == kUntouched) continue;
                FUZZ_CHECK(count >= 0 && static_cast<size_t>(count) <= memories->size());
                for (size_t i = 0; i < memories->size(); ++i)
                    FUZZ_CHECK(((*memories)[i].IsPresent != 0) == (i < static_cast<size_t>(count)));
            }
            break;
        }
        default: {
            int32_t count = 0;
            lctelement entry;
            solvo_load_tracked_load_control(source, "HVRAD_SOLVO_LOAD_CONTROL_TRACK", count, entry);
            FUZZ_CHECK(entry.IsPresent ? count == 1 && entry.ObjectID >= 0 : entry.ObjectID == -1);
            break;
        }
    }
    return 0;
}
