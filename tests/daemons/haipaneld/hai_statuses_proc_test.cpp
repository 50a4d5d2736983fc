// The panel's statuses as the kinds take them: each status turned into
// reports to the core and rows of the main database, through the real
// manager and the core's socket played by the recording proxy. Each table
// runs in order on one container, so that a row sees what the rows before it
// left held; a row without reports and writes is a status that costs nothing.
#include <functional>
#include <utility>

#include "haipaneld_test_kit.h"
#include "objHAIarea.h"
#include "objHAIthermostat.h"
#include "objHAIunit.h"

using namespace haipaneld_test;

namespace {

using TagValues = std::vector<std::pair<int, int>>;

struct Step {
    std::string what;
    std::function<int()> status;
    TagValues reports;  // to the core, in order
    TagValues writes;   // CURRENT_VALUE rows written
};

}  // namespace

class Statuses : public Daemon {
protected:
    void with(const std::string& rows) { ASSERT_NO_FATAL_FAILURE(runner("", rows)); }

    // Runs the steps on container `c`; a row's writes show as the rows of its
    // value objects that no longer hold the marker.
    void run(long c, const std::vector<Step>& steps) {
        core.taken();
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            const std::string range = " WHERE ID BETWEEN " + std::to_string(value_id(c, 0)) + " AND " +
                                      std::to_string(value_id(c, 999));
            ASSERT_EQ(managertest::sql("UPDATE HVRAD_OBJECT SET CURRENT_VALUE='-'" + range + ";"), "");
            step.status();
            hvratest::Sents reports;
            for (const auto& [tag, value] : step.reports)
                reports.push_back({"SERVICE_RUNONELEMENT", {std::to_string(value_id(c, tag)), "SETVALUE",
                                                            std::to_string(value), "NO-OPTIONALS", "NO-HASHCODE",
                                                            std::to_string(kPanel)}});
            EXPECT_EQ(core.taken(), reports);
            std::string writes;
            for (const auto& [tag, value] : step.writes)
                writes += std::to_string(value_id(c, tag)) + "|" + std::to_string(value) + "\n";
            EXPECT_EQ(hvratest::sqlite_exec(managertest::kDatabase, "SELECT ID, CURRENT_VALUE FROM HVRAD_OBJECT" +
                                                                        range + " AND CURRENT_VALUE <> '-' ORDER BY ID;"),
                      writes);
        }
    }
};

// Every value object starts at 255: the first status reports all it has.
TEST_F(Statuses, Area) {
    with(container_rows(10, "hvraHaiArea", "1", "", "", haitags::kArea));
    objHAIarea area(kPanel, 10);
    auto status = [&](int mode, int alarms) { return [&area, mode, alarms] { return area.update(nullptr, mode, alarms, 0, 0); }; };
    run(10, {
        {"away", status(3, 0), {{1, 3}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {7, 0}, {8, 0}, {9, 0}}, {{10, 3}}},
        {"away with the fire alarm", status(3, 0x02), {{1, 10}, {3, 1}}, {{10, 10}}},
        {"the alarm cleared", status(3, 0), {{1, 3}, {3, 0}}, {{10, 3}}},
        {"repeated", status(3, 0), {}, {}},
        {"the auxiliary bit alone", status(3, 0x08), {{1, 10}}, {{10, 10}}},
        {"freeze", status(3, 0x10), {{5, 1}}, {}},
        {"every bit but the auxiliary one", status(3, 0xF7), {{2, 1}, {3, 1}, {4, 1}, {7, 1}, {8, 1}, {9, 1}}, {}},
        {"disarmed", status(0, 0), {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {7, 0}, {8, 0}, {9, 0}}, {{10, 0}}},
    });
    // The last alarm's report, refused by the core, is the update's result;
    // it is not made again.
    hvratest::RecordingProxy::script(kCoreAnswers, {fsmcodec::plain_reply(29, {})});
    EXPECT_EQ(area.update(nullptr, 0, 0x80, 0, 0), -1);
    EXPECT_EQ(core.taken().size(), 2u);
    EXPECT_EQ(area.update(nullptr, 0, 0x80, 0, 0), 0);
    EXPECT_TRUE(core.taken().empty());
}

// The condition goes to the database and the combined state to the core on
// the same object: while the zone is armed, tripped or bypassed, every status
// writes and reports again.
TEST_F(Statuses, Zone) {
    with(container_rows(11, "hvraHaiZone", "17", "", "", haitags::kZone));
    objHAIzone zone(kPanel, 11);
    auto status = [&](int s) { return [&zone, s] { return zone.update(nullptr, s, 0); }; };
    run(11, {
        {"secure", status(0x00), {{2, 0}, {3, 0}}, {{1, 0}, {4, 1}}},
        {"secure again", status(0x00), {}, {}},
        {"not ready, armed", status(0x11), {{3, 1}, {1, 3}}, {{1, 1}}},
        {"the same again", status(0x11), {{1, 3}}, {{1, 1}}},
        {"bypassed", status(0x20), {{3, 2}, {1, 6}}, {{1, 0}, {4, 0}}},
        {"bypassed and tripped", status(0x34), {{2, 1}, {3, 3}, {1, 6}}, {{1, 0}}},
        {"trouble, not armed", status(0x03), {{2, 0}, {3, 0}}, {{1, 3}, {4, 1}}},
        {"tripped", status(0x04), {{2, 1}, {1, 4}}, {{1, 0}}},
        {"tripped and armed", status(0x14), {{3, 1}, {1, 4}}, {{1, 0}}},
        {"latched alarm, armed", status(0x18), {{2, 2}, {1, 5}}, {{1, 0}}},
        {"latched state 3", status(0x0C), {{3, 0}}, {{1, 0}}},
        {"secure at last", status(0x00), {{2, 0}}, {}},
    });
}

TEST_F(Statuses, UnitsByType) {
    const struct {
        long id;
        const char* type;
        std::vector<std::pair<int, Step>> steps;  // status and what it gives
    } units[] = {
        {21, "1", {{0, {"off", {}, {{1, 0}}, {{11, 0}}}}, {5, {"on by sign", {}, {{1, 1}}, {{11, 1}}}},
                   {5, {"repeated", {}, {}, {}}}}},
        {22, "3", {{150, {"level 50", {}, {{1, 1}, {4, 50}}, {{11, 1}, {14, 50}}}},
                   {100, {"level 0", {}, {{1, 0}, {4, 0}}, {{11, 0}, {14, 0}}}},
                   {2, {"no reading", {}, {}, {}}},
                   {1, {"on", {}, {{1, 1}}, {{11, 1}}}}}},
        {23, "4", {{1, {"no reading", {}, {}, {}}}, {3, {"on", {}, {{1, 1}}, {{11, 1}}}},
                   {2, {"off", {}, {{1, 0}}, {{11, 0}}}},
                   {120, {"level 20", {}, {{1, 1}, {4, 20}}, {{11, 1}, {14, 20}}}}}},
        {24, "6", {{200, {"counter", {}, {{5, 200}}, {{15, 200}}}}, {300, {"beyond a byte", {}, {}, {}}}}},
        {25, "7", {{5, {"scene 4", {}, {{3, 4}}, {{13, 4}}}},
                   {20, {"dim step 4", {}, {{2, 4}}, {{12, 4}}}},
                   {35, {"brighten step 3", {}, {{6, 3}}, {{16, 3}}}},
                   {1, {"on", {}, {{1, 1}}, {{11, 1}}}},
                   {15, {"between the ranges", {}, {}, {}}}}},
        {26, "8", {{150, {"level 50, off", {}, {{1, 0}, {4, 50}}, {{11, 0}, {14, 50}}}},
                   {1, {"on", {}, {{1, 1}}, {{11, 1}}}},
                   {26, {"dim step 10", {}, {{2, 10}}, {{12, 10}}}},
                   {42, {"brighten step 10", {}, {{6, 10}}, {{16, 10}}}},
                   {5, {"scene code on a dimmer", {}, {}, {}}}}},
        {27, "0", {{1, {"type 0 reads nothing", {}, {}, {}}}}},
        {28, "9", {{1, {"an unknown type reads nothing", {}, {}, {}}}}},
    };
    std::string rows;
    for (const auto& u : units)
        rows += container_rows(u.id, "hvraHaiUnit", std::to_string(u.id - 20), u.type, "", haitags::kUnit);
    with(rows);
    for (const auto& u : units) {
        SCOPED_TRACE(std::string("type ") + u.type);
        objHAIunit unit(kPanel, u.id);
        EXPECT_EQ(unit.getunittype(), std::stoi(u.type));
        std::vector<Step> steps;
        for (const auto& [s, step] : u.steps) {
            Step with_status = step;
            with_status.status = [&unit, s = s] { return unit.update(nullptr, s, 0); };
            steps.push_back(with_status);
        }
        run(u.id, steps);
    }
}

TEST_F(Statuses, Thermostats) {
    with(container_rows(31, "hvraHaiThermostat", "2", "1", "", haitags::kThermostat) +
         container_rows(32, "hvraHaiThermostat", "3", "1", "ZONE=4|DEGREEE_SCALE=f", haitags::kThermostat) +
         container_rows(33, "hvraHaiThermostat", "4", "1", "DEGREE_SCALE=F", haitags::kThermostat));
    objHAIthermostat celsius(kPanel, 31), fahrenheit(kPanel, 32), misspelt(kPanel, 33);
    EXPECT_EQ(celsius.getthermostatscale(), 1);
    EXPECT_EQ(fahrenheit.getthermostatscale(), objHAIthermostat::kFahrenheit);
    EXPECT_EQ(misspelt.getthermostatscale(), 1);

    // Temperature 21.5 °C, heat 25 °C, cool 30 °C; modes 1, 0, 0;
    // humidity 45, set-points 40 and 60; heating and humidifying on.
    auto status = [](objHAIthermostat& t, int current) {
        return [&t, current] { return t.update(nullptr, 0x01, current, 130, 140, 1, 0, 0, 45, 40, 60, 99, 0x05); };
    };
    const TagValues modes = {{6, 1}, {7, 0}, {8, 0}, {9, 45}, {10, 40}, {11, 60}};
    auto all = [&](int current, int heat, int cool) {
        TagValues reports = {{1, 1}, {2, 0}, {3, current}, {4, heat}, {5, cool}};
        reports.insert(reports.end(), modes.begin(), modes.end());
        reports.insert(reports.end(), {{12, 1}, {13, 0}, {14, 1}, {15, 0}});
        TagValues writes = {{103, current}, {104, heat}, {105, cool}};
        for (const auto& [tag, value] : modes) writes.push_back({tag + 100, value});
        return std::make_pair(reports, writes);
    };
    const auto [c_reports, c_writes] = all(21, 25, 30);
    run(31, {{"Celsius", status(celsius, 123), c_reports, c_writes},
             {"repeated", status(celsius, 123), {}, {}},
             {"22 °C", status(celsius, 124), {{3, 22}}, {{103, 22}}},
             {"a half degree more", status(celsius, 125), {}, {}}});
    const auto [f_reports, f_writes] = all(70, 77, 86);
    run(32, {{"Fahrenheit", status(fahrenheit, 123), f_reports, f_writes},
             {"0 °C", status(fahrenheit, 80), {{3, 32}}, {{103, 32}}}});
    run(33, {{"DEGREE_SCALE is not the key", status(misspelt, 123), c_reports, c_writes}});
}
