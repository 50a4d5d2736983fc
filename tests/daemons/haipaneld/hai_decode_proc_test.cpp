// haipaneld end to end against a scripted panel (area 1, zone 17, unit 3 of
// type 1, thermostat 2): the first-run discovery as the panel records it,
// statuses through the decoder into core reports and rows, and the event log
// into HVRA_LOG. The panel answers every second poll of the event log with a
// short record, so that the daemon keeps decoding messages.
#include <mutex>
#include <set>
#include <utility>

#include "hai_message_codec.h"
#include "haipaneld_test_kit.h"

using namespace haipaneld_test;
using haimsg::Kind;
using hvratest::HaiPanelSim;
using hvratest::PanelBytes;
using hvratest::PanelMessage;
using hvratest::PanelPacket;
using hvratest::PanelTraceEntry;
using hvratest::prints;

namespace {

constexpr long kArea = 10, kZone = 11, kUnit = 12, kThermostat = 13;
using Object = std::pair<uint8_t, int>;  // kind code, panel number

Object object(Kind kind, int number) { return {static_cast<uint8_t>(kind), number}; }

// A properties answer: kind, number, the rest 0 (status 0 everywhere).
PanelMessage properties(Object o, size_t size) {
    PanelBytes data(size, 0);
    data[0] = o.first;
    data[1] = static_cast<uint8_t>(o.second >> 8);
    data[2] = static_cast<uint8_t>(o.second);
    return {haimsg::kProperties, data};
}

bool is(const PanelTraceEntry& e, bool from_panel, uint8_t type, int connection) {
    return e.from_panel == from_panel && e.type == type && e.connection == connection;
}

}  // namespace

class Decoding : public Daemon {
protected:
    void SetUp() override {
        Daemon::SetUp();
        panel.respond(haimsg::kRequestProperties, [this](const PanelPacket& p) -> std::vector<PanelMessage> {
            const Object o{p.data.at(0), p.data.at(1) << 8 | p.data.at(2)};
            const std::lock_guard lock(script);
            if (silent.count(o) && silent[o]-- > 0) return {};
            const int index = haimsg::kind_index(o.first);
            const size_t size = lengths.count(o) ? lengths[o]
                                                 : haimsg::layout(haimsg::kDiscoveryOrder.at(static_cast<size_t>(index)))
                                                       .properties_length;
            return {properties(o, size)};
        });
        panel.respond(haimsg::kReadEventRecord, [this](const PanelPacket& p) -> std::vector<PanelMessage> {
            const std::lock_guard lock(script);
            // Every second poll: the daemon takes one message a cycle and
            // polls once a cycle, so a panel answering every poll would keep
            // a queue in front of each properties answer, and a queue that
            // outlasts three cycles makes the request go out again.
            if (!eventlog) {
                if (poll_count++ % 2) return {};
                return {{haimsg::kEventRecord, {0, 0, 0, 1, 1, 0, 0, 48, 1}}};
            }
            return eventlog(p.data);
        });
    }
    void start_with(const std::string& rows) {
        ASSERT_NO_FATAL_FAILURE(runner(panel_settings(panel.port()), rows));
        start();
        ASSERT_TRUE(daemon.ready(prints("0, ")));
    }
    static std::string full_tree() {
        return container_rows(kArea, "hvraHaiArea", "1", "", "", haitags::kArea) +
               container_rows(kZone, "hvraHaiZone", "17", "", "", haitags::kZone) +
               container_rows(kUnit, "hvraHaiUnit", "3", "1", "", haitags::kUnit) +
               container_rows(kThermostat, "hvraHaiThermostat", "2", "1", "", haitags::kThermostat);
    }
    // The trace once the daemon has turned the notifications on on `connection`.
    std::vector<PanelTraceEntry> discovered(int connection) {
        std::vector<PanelTraceEntry> trace;
        EXPECT_TRUE(hvratest::wait_until(
            [&] {
                trace = panel.trace();
                for (const auto& e : trace)
                    if (is(e, false, haimsg::kLogActivation, connection)) return true;
                return false;
            },
            std::chrono::seconds(30)));
        return trace;
    }
    static std::vector<Object> requests(const std::vector<PanelTraceEntry>& trace, int connection) {
        std::vector<Object> out;
        for (const auto& e : trace)
            if (is(e, false, haimsg::kRequestProperties, connection))
                out.push_back({e.data.at(0), e.data.at(1) << 8 | e.data.at(2)});
        return out;
    }
    std::string value(long container, int tag) const {
        return hvratest::sqlite_exec(managertest::kDatabase, "SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID=" +
                                                                 std::to_string(value_id(container, tag)) + ";");
    }
    // A report to the core of `value` on the value object of `tag`.
    bool reported(const hvratest::Sents& sents, long container, int tag, int value) const {
        for (const auto& s : sents)
            if (s.params.size() == 6 && s.params[0] == std::to_string(value_id(container, tag)) &&
                s.params[2] == std::to_string(value))
                return true;
        return false;
    }

    HaiPanelSim panel{omnilink_test::kPrivateKey, omnilink_test::kSessionId};
    std::mutex script;
    std::map<Object, int> silent;      // requests left unanswered, per object
    std::map<Object, size_t> lengths;  // answers of another length
    std::function<std::vector<PanelMessage>(const PanelBytes&)> eventlog;
    int poll_count = 0;
};

// The properties requests in kind order, each after the answer to the one
// before; zone 17 unanswered once and asked again three cycles (polls)
// later; the notifications once; all of it again on a renewed session.
TEST_F(Decoding, DiscoveryTrace) {
    silent[object(Kind::Zone, 17)] = 1;
    ASSERT_NO_FATAL_FAILURE(start_with(full_tree()));
    const std::vector<Object> order = {object(Kind::Area, 1), object(Kind::Zone, 17), object(Kind::Zone, 17),
                                       object(Kind::Unit, 3), object(Kind::Thermostat, 2)};
    std::vector<PanelTraceEntry> trace = discovered(1);
    EXPECT_EQ(requests(trace, 1), order);

    // Discovery started with the third decoded message: the panel had sent
    // three before the first request.
    int from_panel = 0, polls_between = -1;
    std::set<Object> answered;
    for (const auto& e : trace) {
        if (e.from_panel) {
            ++from_panel;
            if (e.type == haimsg::kProperties) answered.insert({e.data.at(0), e.data.at(1) << 8 | e.data.at(2)});
        }
        if (is(e, false, haimsg::kReadEventRecord, 1) && polls_between >= 0) ++polls_between;
        if (!is(e, false, haimsg::kRequestProperties, 1)) continue;
        const Object o{e.data.at(0), e.data.at(1) << 8 | e.data.at(2)};
        if (o == order.front()) {
            EXPECT_GE(from_panel, 3);
        }
        // Each request after the answer to the one before it (the repeated
        // zone's first request had none).
        if (o == object(Kind::Zone, 17)) {
            if (polls_between < 0) {
                polls_between = 0;
            } else {
                EXPECT_EQ(polls_between, 3);
                polls_between = -1;
            }
        }
        for (const Object& before : order) {
            if (before == o) break;
            EXPECT_TRUE(answered.count(before)) << int(o.first) << "/" << o.second;
        }
    }
    // The zone's filter and the notification byte.
    const auto zone = std::find_if(trace.begin(), trace.end(),
                                   [](const auto& e) { return is(e, false, haimsg::kRequestProperties, 1) && e.data[0] == 1; });
    EXPECT_EQ(zone->data, (PanelBytes{1, 0, 17, 0, 0, 15, 0, 0}));
    const auto on = std::find_if(trace.begin(), trace.end(),
                                 [](const auto& e) { return is(e, false, haimsg::kLogActivation, 1); });
    EXPECT_EQ(on->data, (PanelBytes{1}));

    // Ten more polls: nothing more.
    const auto polls = [&] {
        int n = 0;
        for (const auto& e : panel.trace()) n += is(e, false, haimsg::kReadEventRecord, 1);
        return n;
    };
    const int now = polls();
    ASSERT_TRUE(hvratest::wait_until([&] { return polls() >= now + 10; }));
    trace = panel.trace();
    EXPECT_EQ(requests(trace, 1), order);
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](const auto& e) { return e.type == haimsg::kLogActivation && !e.from_panel; }),
              1);

    // A renewed session: discovery from the start.
    panel.drop();
    trace = discovered(2);
    EXPECT_EQ(requests(trace, 2), (std::vector<Object>{order[0], order[1], order[3], order[4]}));
    EXPECT_TRUE(panel_log_has("Sending Enable Notification message to HAI"));
}

// With only a thermostat, the empty kinds are passed over in the step that
// starts discovery.
TEST_F(Decoding, EmptyKindsInOneStep) {
    ASSERT_NO_FATAL_FAILURE(
        start_with(container_rows(kThermostat, "hvraHaiThermostat", "2", "1", "", haitags::kThermostat)));
    EXPECT_EQ(requests(discovered(1), 1), (std::vector<Object>{object(Kind::Thermostat, 2)}));
    const std::string log = hvratest::read_file(kPanelLog);
    const size_t areas = log.find("Sending GetObjectProperties message to HAI for all areas (0)");
    const size_t asked = log.find("Sending RequestObjectProperties message to HAI for thermostat 2");
    ASSERT_NE(areas, std::string::npos);
    ASSERT_NE(asked, std::string::npos);
    EXPECT_EQ(log.substr(areas, asked - areas).find("First Run..."), std::string::npos);
    EXPECT_NE(log.find("Sending GetObjectProperties message to HAI for all units (0)"), std::string::npos);
}

// Three zones in one extended status, two containers with zone 17 both
// updated; a zone whose properties come in 23 bytes is not updated by them
// and discovery goes on; unit records of 7 bytes refused, of 5 decoded.
TEST_F(Decoding, Statuses) {
    constexpr long kZone17b = 14, kZone18 = 15, kZone19 = 16;
    lengths[object(Kind::Zone, 18)] = 23;
    ASSERT_NO_FATAL_FAILURE(start_with(full_tree() + container_rows(kZone17b, "hvraHaiZone", "17", "", "", haitags::kZone) +
                                       container_rows(kZone18, "hvraHaiZone", "18", "", "", haitags::kZone) +
                                       container_rows(kZone19, "hvraHaiZone", "19", "", "", haitags::kZone)));
    const auto trace = discovered(1);
    EXPECT_EQ(requests(trace, 1),
              (std::vector<Object>{object(Kind::Area, 1), object(Kind::Zone, 17), object(Kind::Zone, 17),
                                   object(Kind::Zone, 18), object(Kind::Zone, 19), object(Kind::Unit, 3),
                                   object(Kind::Thermostat, 2)}));
    EXPECT_TRUE(panel_log_has("for zone, but object record length <17> unsupported (expected <18>) "));
    // The properties (status 0) reached both zone 17s and zone 19 but not 18.
    hvratest::Sents sents = core.taken();
    for (long c : {kZone, kZone17b, kZone19}) EXPECT_TRUE(reported(sents, c, 3, 0)) << c;
    EXPECT_FALSE(reported(sents, kZone18, 3, 0));
    EXPECT_EQ(value(kZone18, 1), "255\n");
    EXPECT_TRUE(reported(sents, kUnit, 1, 0));
    EXPECT_EQ(value(kUnit, 11), "0\n");

    // Armed (arming 1) for 17, 18 and 19 in one message. Each zone reports
    // its arming and then its combined state (3, armed), so zone 19's
    // combined state is the message's last report: the wait takes every
    // report of this message, and none of them is left to the unit's step.
    ASSERT_TRUE(panel.push({haimsg::kExtendedStatus, {1, 4, 0, 17, 0x10, 0, 0, 18, 0x10, 0, 0, 19, 0x10, 0}}));
    ASSERT_TRUE(hvratest::wait_until([&] { return panel_log_has("Detecting zone change 19, value 16"); }));
    sents.clear();
    ASSERT_TRUE(hvratest::wait_until([&] {
        for (auto& s : core.taken()) sents.push_back(std::move(s));
        return reported(sents, kZone19, 1, 3);
    }));
    for (long c : {kZone, kZone17b, kZone18, kZone19}) EXPECT_TRUE(reported(sents, c, 3, 1)) << c;
    for (long c : {kZone, kZone17b, kZone18}) EXPECT_TRUE(reported(sents, c, 1, 3)) << c;
    for (long c : {kZone, kZone17b, kZone18, kZone19}) EXPECT_EQ(value(c, 1), "0\n") << c;

    // Unit 3 on: refused in records of 7 bytes, taken in records of 5.
    ASSERT_TRUE(panel.push({haimsg::kExtendedStatus, {2, 7, 0, 3, 1, 0, 0, 0, 0}}));
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return panel_log_has("frametype EXTENDEDOBJECTSTATUS for unit, but object record length <07> unsupported"); }));
    EXPECT_EQ(value(kUnit, 11), "0\n");
    ASSERT_TRUE(panel.push({haimsg::kExtendedStatus, {2, 5, 0, 3, 1, 0, 0}}));
    ASSERT_TRUE(hvratest::wait_until([&] { return value(kUnit, 11) == "1\n"; }));
    sents = core.taken();
    EXPECT_TRUE(reported(sents, kUnit, 1, 1));
    EXPECT_EQ(sents.size(), 1u);
}

// An 11-byte record is one row dated under TZ=UTC (December: this year in
// December, else the last); the next poll asks for the record after it; a
// 9-byte record only moves the index.
TEST_F(Decoding, EventLog) {
    setenv("TZ", "UTC", 1);
    eventlog = [](const PanelBytes& poll) -> std::vector<PanelMessage> {
        if (poll == PanelBytes{0, 0, 255, 0}) return {{haimsg::kEventRecord, {0, 5, 0, 12, 31, 23, 59, 49, 3, 0, 1}}};
        if (poll == PanelBytes{0, 5, 1, 0}) return {{haimsg::kEventRecord, {0, 6, 0, 1, 1, 0, 5, 48, 3}}};
        return {};
    };
    ASSERT_NO_FATAL_FAILURE(start_with(""));
    const auto asked = [&](const PanelBytes& poll) {
        for (const auto& e : panel.trace())
            if (is(e, false, haimsg::kReadEventRecord, 1) && e.data == poll) return true;
        return false;
    };
    ASSERT_TRUE(hvratest::wait_until([&] { return asked({0, 6, 1, 0}); }));
    EXPECT_TRUE(asked({0, 5, 1, 0}));

    const time_t clock = time(nullptr);
    std::tm now{};
    gmtime_r(&clock, &now);
    std::tm record{};
    record.tm_year = now.tm_mon == 11 ? now.tm_year : now.tm_year - 1;
    record.tm_mon = 11;
    record.tm_mday = 31;
    record.tm_hour = 23;
    record.tm_min = 59;
    const long long stamp = timegm(&record);
    EXPECT_EQ(hvratest::sqlite_exec(managertest::kDatabase, "SELECT TYPE, LEVEL, MESSAGE, POST_TIMESTAMP FROM HVRA_LOG;"),
              "LEVITON_LOG_RECORD|0|Area 1 armed in day mode with code 3|" + std::to_string(stamp) + "\n");
}
