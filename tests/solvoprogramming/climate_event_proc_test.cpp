// Climate and event programming through the real core, its servants and the
// main manager: SERVICE_RUNONELEMENT on temperature values and event objects,
// and the time-schedule services, against thermostats and event devices that
// a fake Solvo gateway plays (support/solvo_device_sim.h). The plant: climate
// zone 4 and event 12 as index objects, function properties (configurator
// 1.1.7) tied to their objects by relations of every kind and condition.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <string>
#include <vector>

#include "dbsettings_core.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "recording_proxy.h"
#include "solvo_device_sim.h"
#include "testsupport.h"

using namespace coretest;
using hvratest::Reply;
using hvratest::wait_until;

namespace {

constexpr int kClimate = 49, kEvent = 50;
constexpr int kTemperature = 0x33, kClimateProgram = 0x34, kEventState = 0x97, kEventTiming = 0x98,
              kEventOutput = 0x99;
constexpr int kZone = 4, kEventNumber = 12;

class ClimateEvent : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        hvratest::make_dirs("/tmp/RWmvxs/hvrad");
        // The box's own address 1.1.250, as the KNX daemon's name service keeps it.
        hvratest::write_file("/tmp/RWmvxs/hvrad/nameservice.conf", "EIB_HW_NAME=box EIB_HW_ADDRESS=11FA\n");
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (3, 'SOLVOEIBD', 'SOLVO');"), "");
        // (ID, TYPE, MIN_VALUE, MAX_VALUE, CURRENT_VALUE, MSP, COMMUNICATIONSECTION_ID, STATUS_ID)
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, MIN_VALUE, MAX_VALUE, CURRENT_VALUE, MSP, "
                      "COMMUNICATIONSECTION_ID, STATUS_ID) VALUES "
                      "(500, 'SOLVOIDX', '', '', '4', '', 3, 0), (501, 'SOLVOIDX', '', '', '12', '', 3, 0),"
                      "(600, 'SOLVOTVAL', '2', '', '20.0', '500', 3, 0),"
                      "(601, 'SOLVOEVS', '', '', '00', '501', 3, 0),"
                      "(602, 'SOLVOEVT', '', '', '1', '501', 3, 0),"
                      "(603, 'SOLVOEVF', '', '', '0', '501', 3, 0),"
                      "(604, 'SOLVOEVS', '', '', '00', '501', 99, 0),"
                      "(605, 'SOLVOTVAL', '2', '', '20.0', '5 OR 1=1', 3, 0),"
                      // Function properties: OI, PID and SID in hex, the configurator 1.1.7.
                      "(700, 'SOLVODEVFP', '31', '33', '00', '1107', 3, 650),"
                      "(701, 'SOLVODEVFP', '31', '34', '02', '1107', 3, 650),"
                      "(710, 'SOLVODEVFP', '32', '98', '02', '1107', 3, 650),"
                      "(711, 'SOLVODEVFP', '32', '98', '05', '1107', 3, 650),"
                      "(712, 'SOLVODEVFP', '32', '98', '03', '1107', 3, 650),"
                      "(713, 'SOLVODEVFP', '32', '98', '04', '1107', 3, 650),"
                      "(720, 'SOLVODEVFP', '32', '97', '00', '1107', 3, 650),"
                      "(721, 'SOLVODEVFP', '32', '97', '01', '1107', 3, 650),"
                      "(730, 'SOLVODEVFP', '32', '98', '00', '1107', 3, 650),"
                      "(740, 'SOLVODEVFP', '32', '99', '00', '1107', 3, 650);"),
                  "");
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY, "
                      "RELATION_CONDITION) VALUES "
                      "(600, 700, 'SOLVO_TVALFP_RELATION', 'NO-CONDITION'), (605, 700, 'SOLVO_TVALFP_RELATION', ''),"
                      "(500, 701, 'SOLVO_IDXFP_RELATION', ''),"
                      "(501, 710, 'SOLVO_IDXFP_RELATION', '1'), (501, 711, 'SOLVO_IDXFP_RELATION', '2'),"
                      "(501, 712, 'SOLVO_IDXFP_RELATION', '3'), (501, 713, 'SOLVO_IDXFP_RELATION', '4'),"
                      "(601, 720, 'SOLVO_EVSFP_RELATION', '1'), (601, 721, 'SOLVO_EVSFP_RELATION', '0'),"
                      "(604, 720, 'SOLVO_EVSFP_RELATION', '1'),"
                      "(602, 730, 'SOLVO_EVTFP_RELATION', 'NO-CONDITION'),"
                      "(603, 740, 'SOLVO_EVFFP_RELATION', '');"),
                  "");
        ASSERT_NO_FATAL_FAILURE(devices_.start());
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    }

    static int roe(const std::string& id, const std::string& operation, const std::string& payload,
                   const std::string& optionals = "NO-OPTIONALS") {
        return request(fsmreq::SERVICE_RUNONELEMENT,
                       {id, operation, payload, optionals, "NO-HASHCODE", "WEB-HALVORA_SOAP"});
    }
    // The time-schedule services as the web service sends them: length-framed.
    static Reply schedule(std::string_view name, const std::vector<std::string>& params) {
        Reply r;
        r.code = fsmcore_request_lengthmgm(ghvra_fsmcommand_socket_file, name, params, &r.params, FSMCORE_WAITTIME);
        return r;
    }
    static Reply set_schedule(const std::vector<std::string>& params) {
        return schedule(fsmreq::SERVICE_QUESSACLIMATEEVENTSETTIMESCHEDULE, params);
    }
    static Reply get_schedule(const std::vector<std::string>& params) {
        return schedule(fsmreq::SERVICE_QUESSACLIMATEEVENTGETTIMESCHEDULE, params);
    }
    static std::string value_of(int id) {
        return sql("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = " + std::to_string(id) + ";");
    }

    hvratest::SolvoDevices devices_;
};

// ---- SERVICE_RUNONELEMENT -------------------------------------------------------------------

// A temperature level written and read: the command carries Heat/Cool from
// Optionals, the level from MIN_VALUE and the value; the value read comes
// back through the core's write-back. Operations count by their first eight
// characters, in any case.
TEST_F(ClimateEvent, TemperatureValue) {
    devices_.answer(kClimate, kTemperature, 0, kZone,
                    {"3133000004", "31330000040102" "0ED6", "3133000004"});
    EXPECT_EQ(roe("600", "SETVALUE", "21.5", "1"), 0);
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 600;", "21.5\n"));
    EXPECT_EQ(roe("600", "getvalue", "0", "1"), 0);
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 600;", "35.0\n"));
    EXPECT_EQ(roe("600", "SetValue_now", "5", "0"), 0);
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 600;", "5\n"));
    // Heat/Cool 1 limits to 5-30, 0 to 10-35: 5 as a cooling level is 10.00 (03E8).
    EXPECT_EQ(devices_.asked(), (std::vector<std::string>{"49/51 0000040102" "0C33", "49/51 0000040102" "01F4",
                                                         "49/51 0000040002" "03E8"}));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM HVRAD_REQUEST;"), "0\n");
}

// What is refused before a request goes out, and what a silent device gives.
TEST_F(ClimateEvent, RefusedOrUnanswered) {
    const struct {
        const char* id;
        const char* operation;
        const char* payload;
        int code;
    } rows[] = {
        {"600", "SETVALUE", "warm", -1},    // the temperature does not encode
        {"601", "SETVALUE", "ON", -1},      // an event state is a number
        {"603", "SETVALUE", "1x", -1},
        {"602", "SETVALUE", "1", 18},       // a timing type is only read
        {"601", "SETVAL", "1", 18},         // fewer than eight characters name nothing
        {"604", "GETVALUE", "1", 16},       // no communication section, before anything else
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.id) + " " + r.operation + " " + r.payload);
        EXPECT_EQ(roe(r.id, r.operation, r.payload, "1"), r.code);
    }
    EXPECT_TRUE(core_.printed("SOLVOEventProgrammingFunctions->solvoeventprogramming_runonelementwrap error "
                              "processing incoming parameter value 'ON'. it is not numeric"));
    EXPECT_TRUE(devices_.requests().empty());

    // An index id that is no number never reaches the statement: the command
    // carries no zone (FF), the pending request the caller id "-1", and the
    // device that never answers leaves it to expire: 20.
    auto reply = std::async(std::launch::async, [] { return roe("605", "GETVALUE", "0", "1"); });
    ASSERT_TRUE(devices_.received(1));
    EXPECT_EQ(devices_.asked(), std::vector<std::string>{"49/51 0000FF0102" "01F4"});
    ASSERT_TRUE(eventually("SELECT CALLER_ID FROM HVRAD_REQUEST;", "-1\n"));
    EXPECT_TRUE(core_.printed("SOLVOClimateEventutil->solvoclimateevent_get_climazoneevent_index error processing "
                              "object id 605: index id '5 OR 1=1' is not numeric"));
    const time_t expire = std::stol(sql("SELECT EXPIREDATETIME FROM HVRAD_REQUEST;"));
    ASSERT_TRUE(wait_until([&] { return time(nullptr) > expire; }, std::chrono::seconds(10)));
    EXPECT_EQ(request(fsmreq::TICKER), 0);
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(reply.get(), 20);
}

// The event state: written through the property whose condition is the new
// state, read through the one of "1"; the device tells the state by its
// return code (0 on, 2 off). A state already stored is not written again.
TEST_F(ClimateEvent, EventStateTimingAndOutput) {
    devices_.answer(kEvent, kEventState, 0, kEventNumber, {"32970000", "32970200", "32970000"});
    devices_.answer(kEvent, kEventState, 1, kEventNumber, {"32970000"});
    EXPECT_EQ(roe("601", "GETVALUE", "0"), 0);
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 601;", "01\n"));
    EXPECT_EQ(roe("601", "GETVALUE", "0"), 0);
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 601;", "00\n"));
    EXPECT_EQ(roe("601", "SETVALUE", "0"), 0);
    EXPECT_EQ(roe("601", "SETVALUE", "1"), 0);
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 601;", "1\n"));
    // The commands name the event; the answers do not, so the requests wait as caller 255.
    EXPECT_EQ(devices_.asked(), (std::vector<std::string>{"50/151 00000C", "50/151 00000C", "50/151 00010C",
                                                         "50/151 00000C"}));

    // The timing type "01" differs from the stored "1": written as received.
    devices_.answer(kEvent, kEventTiming, 0, kEventNumber, {"329800000C01"});
    EXPECT_EQ(roe("602", "GETVALUE", "0"), 0);
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 602;", "01\n"));
    // The forced output takes no service data.
    devices_.answer(kEvent, kEventOutput, 0, kEventNumber, {"329900000C"});
    EXPECT_EQ(roe("603", "SETVALUE", "1"), 0);
    const auto asked = devices_.asked();
    ASSERT_EQ(asked.size(), 6u);
    EXPECT_EQ(asked[4], "50/152 00000C00");
    EXPECT_EQ(asked[5], "50/153 00000C");
    EXPECT_EQ(value_of(603), "0\n");
}

// ---- Time-schedule services -----------------------------------------------------------------

// A weekly climate day written interval by interval, and read back by three
// requests from the running sum of the durations.
TEST_F(ClimateEvent, WeeklyClimateDay) {
    const std::string day = R"({"wd":1, "sn":1, "it":[{"s":0, "d":360, "v":1}, {"s":360, "d":960, "v":2}, )"
                            R"({"s":1320, "d":120, "v":1}]})";
    devices_.answer(kClimate, kClimateProgram, 2, kZone, {"3134000204", "3134000204", "3134000204"});
    EXPECT_EQ(set_schedule({"500", "climate", "WEEKLY", day}), (Reply{0, {}}));
    // Heat/Cool, Tx, Monday at the start, the duration.
    EXPECT_EQ(devices_.asked(), (std::vector<std::string>{"49/52 0002040101200000" "0168",
                                                         "49/52 0002040102260000" "03C0",
                                                         "49/52 0002040101360000" "0078"}));
    EXPECT_TRUE(core_.printed("[hvrad] SetTimeSchedule processed successfully for day 1 and 3 edges"));

    devices_.clear();
    devices_.answer(kClimate, kClimateProgram, 2, kZone,
                    {"3134000204" "0101200000" "0168", "3134000204" "0102260000" "03C0",
                     "3134000204" "0101360000" "0078"});
    const Reply read = get_schedule({"500", "CLIMATE", "WEEKLY", "1", "1"});
    EXPECT_EQ(read, (Reply{0, {day}}));
    // Remaining minutes: 1440, 1080, 120.
    EXPECT_EQ(devices_.asked(), (std::vector<std::string>{"49/52 0002040100200000" "05A0",
                                                         "49/52 0002040100260000" "0438",
                                                         "49/52 0002040100360000" "0078"}));
}

// Sunday is 0 for clients and 7 for devices, both ways.
TEST_F(ClimateEvent, SundayIsDeviceDaySeven) {
    devices_.answer(kClimate, kClimateProgram, 2, kZone, {"3134000204" "0001E00000" "05A0"});
    EXPECT_EQ(get_schedule({"500", "CLIMATE", "WEEKLY", "0", "0"}),
              (Reply{0, {R"({"wd":0, "sn":0, "it":[{"s":0, "d":1440, "v":1}]})"}}));
    EXPECT_EQ(devices_.asked(), std::vector<std::string>{"49/52 00020400" "00E00000" "05A0"});
}

// Day readings that end early: a duration past the day ends it after that
// interval; a duration of 0 would ask the same question for ever and fails.
TEST_F(ClimateEvent, DayReadingLimits) {
    devices_.answer(kClimate, kClimateProgram, 2, kZone,
                    {"3134000204" "0101200000" "0168", "3134000204" "0102260000" "04B0",
                     "3134000204" "0101200000" "0168", "3134000204" "0102260000" "0000"});
    EXPECT_EQ(get_schedule({"500", "CLIMATE", "WEEKLY", "1", "1"}),
              (Reply{0, {R"({"wd":1, "sn":1, "it":[{"s":0, "d":360, "v":1}, {"s":360, "d":1200, "v":2}]})"}}));
    EXPECT_EQ(get_schedule({"500", "CLIMATE", "WEEKLY", "1", "1"}), (Reply{-1, {"Unknown-Schedule"}}));
    EXPECT_EQ(devices_.asked().size(), 4u);
}

// A schedule write whose second interval the device refuses (return code 3):
// the third is still written, and the day answers the first failure.
TEST_F(ClimateEvent, ScheduleWriteReportsItsFirstFailure) {
    devices_.answer(kClimate, kClimateProgram, 2, kZone, {"3134000204", "3134030204", "3134000204"});
    const std::string day = R"({"wd":1,"sn":1,"it":[{"s":0,"d":360,"v":1},{"s":360,"d":960,"v":2},)"
                            R"({"s":1320,"d":120,"v":1}]})";
    EXPECT_EQ(set_schedule({"500", "CLIMATE", "NONE", day}), (Reply{3, {}}));
    EXPECT_EQ(devices_.asked().size(), 3u);
}

// Event timings read back: a periodical day rebuilt around its two active
// periods, a cycle's on and off times.
TEST_F(ClimateEvent, EventDays) {
    devices_.answer(kEvent, kEventTiming, 5, kEventNumber, {"329800050C" "2600003C" "32000078"});
    EXPECT_EQ(get_schedule({"501", "EVENT", "periodical", "1", "1"}),
              (Reply{0,
                     {R"({"wd":1, "sn":1, "it":[{"s":0, "d":360, "v":0}, {"s":360, "d":60, "v":1}, )"
                      R"({"s":420, "d":660, "v":0}, {"s":1080, "d":120, "v":1}, {"s":1200, "d":240, "v":0}]})"}}));
    // Weekday 1 from 00:00 for 10 minutes, and from 00:30 for 10.
    EXPECT_EQ(devices_.asked(), std::vector<std::string>{"50/152 00050C2000000A20" "1E000A"});

    devices_.clear();
    devices_.answer(kEvent, kEventTiming, 3, kEventNumber, {"329800030C01001E", "329800030C00003C"});
    EXPECT_EQ(get_schedule({"501", "EVENT", "CYCLIC", "NO-WEEKDAY", "1"}),
              (Reply{0, {R"({"wd":0, "sn":1, "it":[{"s":0, "d":30, "v":1}, {"s":0, "d":60, "v":0}]})"}}));
    EXPECT_EQ(devices_.asked(), (std::vector<std::string>{"50/152 00030C0105A0", "50/152 00030C0005A0"}));

    // A periodical write takes the first two intervals whose value is 1.
    devices_.clear();
    devices_.answer(kEvent, kEventTiming, 5, kEventNumber, {"329800050C"});
    EXPECT_EQ(set_schedule({"501", "EVENT", "PERIODICAL",
                            R"({"wd":2,"sn":1,"it":[{"s":0,"d":360,"v":0},{"s":360,"d":60,"v":1},)"
                            R"({"s":420,"d":660,"v":0},{"s":1080,"d":120,"v":1},{"s":1200,"d":240,"v":0}]})"}),
              (Reply{0, {}}));
    EXPECT_EQ(devices_.asked(), std::vector<std::string>{"50/152 00050C4600003C52000078"});
}

// The event's timing object holds the active timing: a property of another
// timing is set aside, and a reading with no property left sends nothing.
TEST_F(ClimateEvent, TimingOfAnotherTypeIsSetAside) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY) VALUES "
                  "(501, 602, 'SOLVO_EVTFP_RELATION');"),
              "");
    EXPECT_EQ(get_schedule({"501", "EVENT", "PERIODICAL", "1", "1"}), (Reply{-1, {"Unknown-Schedule"}}));
    EXPECT_TRUE(core_.printed("SOLVOClimateEventutil->solvoclimateevent_get_fp_info error processing object id 501: "
                              "relation found has a not valid condition '2' (timing type '1')"));
    EXPECT_TRUE(devices_.requests().empty());
}

// Requests refused before any device is asked, with the read's one parameter.
TEST_F(ClimateEvent, ScheduleRefusals) {
    const std::string day = R"({"wd":1,"sn":1,"it":[]})";
    const struct {
        const char* name;
        bool read;
        std::vector<std::string> params;
        Reply reply;
    } rows[] = {
        {"write, three parameters", false, {"500", "CLIMATE", "WEEKLY"}, {11, {}}},
        {"read, four parameters", true, {"500", "CLIMATE", "WEEKLY", "1"}, {11, {"Unknown-Schedule"}}},
        {"write, bad id", false, {"5x", "CLIMATE", "WEEKLY", day}, {12, {}}},
        {"read, unknown object", true, {"9999", "CLIMATE", "WEEKLY", "1", "1"}, {16, {"Unknown-Schedule"}}},
        {"read, mode FAN", true, {"500", "FAN", "WEEKLY", "1", "1"}, {12, {"Unknown-Schedule"}}},
        {"write, mode FAN", false, {"500", "FAN", "WEEKLY", day}, {12, {}}},
        {"write, not JSON", false, {"500", "CLIMATE", "WEEKLY", "{"}, {-1, {}}},
        {"write, wd a real", false, {"500", "EVENT", "WEEKLY", R"({"wd":1.0,"sn":1,"it":[]})"}, {-1, {}}},
        {"write, weekday 9", false, {"500", "CLIMATE", "WEEKLY", R"({"wd":9,"sn":1,"it":[{"s":0,"d":1,"v":1}]})"},
         {12, {}}},
        {"read, timing NONE", true, {"501", "EVENT", "NONE", "1", "1"}, {-1, {"Unknown-Schedule"}}},
        {"read, timing FAST", true, {"501", "EVENT", "FAST", "1", "1"}, {12, {"Unknown-Schedule"}}},
        {"read, season 2", true, {"500", "CLIMATE", "WEEKLY", "1", "2"}, {12, {"Unknown-Schedule"}}},
        // An empty day writes nothing and succeeds.
        {"write, no interval", false, {"500", "CLIMATE", "WEEKLY", day}, {0, {}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.read ? get_schedule(r.params) : set_schedule(r.params), r.reply);
    }
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_servicequessaclimateeventgettimeschedule error: unsupported "
                              "mode parameter <FAN>"));
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_servicequessaclimateeventsettimeschedule error too few or too "
                              "much parameters: ObjectID, Mode, Type, Schedule needed"));
    EXPECT_TRUE(devices_.requests().empty());
}

}  // namespace
