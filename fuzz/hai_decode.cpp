// The HAI panel's messages through haipaneld's decoder and discovery on a
// small tree (area 1, zones 17, 5 and 17 again, unit 3, thermostat 2) with
// a context that records every update, request and row. The input is a run
// of messages: a type byte, a length byte, then that many data bytes (fewer
// at the end). Whatever they say: only objects that carry a record's number
// are updated, the counters stay within their phases, the notifications are
// turned on at most once, and every row has a text without a quote.
#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "fuzz_support.h"
#include "hai_decode_context.h"
#include "master_decode.h"
#include "master_firstrun.h"

namespace {

using haimsg::Kind;

class SmallTree : public HaiTreeView {
public:
    std::map<Kind, std::vector<int>> numbers = {
        {Kind::Area, {1}}, {Kind::Zone, {17, 5, 17}}, {Kind::Unit, {3}}, {Kind::Thermostat, {2}}};
    int count(Kind kind) const override { return static_cast<int>(numbers.at(kind).size()); }
    std::optional<int> number(Kind kind, int position) const override {
        if (position < 1 || position > count(kind)) return std::nullopt;
        return numbers.at(kind)[static_cast<size_t>(position - 1)];
    }
    void update(Kind kind, int position, const haimsg::Record& record) override {
        FUZZ_CHECK(record.kind == kind);
        FUZZ_CHECK(number(kind, position) == record.number);
        ++updates;
    }
    int updates = 0;
};

class Recorder : public HaiDecodeContext {
public:
    SmallTree small;
    int notifications = 0;
    HaiTreeView* tree() override { return &small; }
    void line(const std::string& text) override { FUZZ_CHECK(!text.empty()); }
    void busy() override {}
    int send(uint8_t type, std::span<const uint8_t> data) override {
        FUZZ_CHECK(type == haimsg::kRequestProperties && data.size() == 8);
        FUZZ_CHECK(haimsg::kind_index(data[0]) >= 0);
        return 0;
    }
    int logactivation() override {
        ++notifications;
        return 0;
    }
    void publish(int level, time_t, const std::string& text) override {
        FUZZ_CHECK(level == 0 && !text.empty() && text.find('\'') == std::string::npos);
    }
    std::tm now() const override {
        std::tm clock{};
        clock.tm_year = 126;
        clock.tm_mon = 5;
        return clock;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Recorder panel;
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t type = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        at += 2;
        // As the controller holds it: a cleared buffer of its own.
        std::array<uint8_t, 1024> buffer{};
        std::copy(data + at, data + at + length, buffer.begin());
        at += length;
        hai_decode(panel, static_cast<int>(length), type, buffer.data());
        discovery_activate(panel.discovery);
        if (panel.discovery.firstrun > 0) hai_firstrun(panel);
        const HaiDiscovery& d = panel.discovery;
        FUZZ_CHECK(d.firstrun == 0 || d.firstrun == 1 || d.firstrun == 3);
        FUZZ_CHECK(d.activatefirstrun >= 1 && d.activatefirstrun <= 7);
        for (int counter : {d.firstrunarea, d.firstrunzone, d.firstrununit, d.firstrunthermostat})
            FUZZ_CHECK(counter >= 0 && counter <= 11);
        FUZZ_CHECK(panel.notifications <= 1);
    }
    return 0;
}
