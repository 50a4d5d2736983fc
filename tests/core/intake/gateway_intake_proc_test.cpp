// The intake of gateway reports through the real core, main and track
// managers: EIB telegrams as the EIB gateway sends them, SMS and infrared
// reports as their gateways send them, and the state changes and senders the
// run-on-element engine calls in its servant. A recording proxy in front of
// the core's socket shows the requests each intake sends and their order; a
// stand-in at the date-time script's path records the clock changes (the
// tests never set the clock).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <ctime>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "DBManagerTrack.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "device_states.h"
#include "fake_gateway.h"
#include "fsmcore_requests.h"
#include "gateway_senders.h"
#include "message_gateways.h"
#include "model_fixture.h"
#include "recording_proxy.h"

using namespace coretest;
using hvratest::wait_until;

namespace {

constexpr const char* kTrackDb = "/etc/hvrad/HalvoraTrack.db";
constexpr const char* kWorkingTrackDb = "/tmp/hvra_variables/db/HalvoraTrack.db";
constexpr const char* kClockCalls = "/var/run/hvradatetimechange.calls";
constexpr const char* kIntakeRecord = "/tmp/intake-requests";

using hvratest::Sent;
using hvratest::Sents;
using hvratest::fired;
using hvratest::tracked;

// A track message's time, date and day of the week vary: only the object,
// the value and the optionals are compared.
Sent fire_action(const std::string& child, const std::string& action, const std::string& value,
          const std::string& optionals = "NO-VALUE") {
    return {"SERVICE_RUNONELEMENT", {child, action, value, optionals, "NO-HASHCODE", "SERVICE"}};
}

class GatewayIntake : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        hvratest::install_standin("hvraflushdatabase.sh", "/usr/local/bin/hvraflushdatabase.sh");
        hvratest::install_standin("hvradatetimechange.sh", "/usr/local/bin/hvradatetimechange.sh");
        hvratest::write_file(kTrackDb, hvratest::read_file(hvratest::built("db/track.db")), 0600);
        hvratest::write_file(kWorkingTrackDb, hvratest::read_file(kTrackDb), 0600);
        // Groups: EIS 1 (100), EIS 5 (101), EIS 15 (102), clock groups of
        // time, date and date-time (103 to 105), a time group that is no
        // clock source (106), an EIS 15 group nobody listens to (108). Listeners: 200 bound twice to 100 and tracked,
        // 201 one-shot tracked, 202 write-only (no listener), 203 on the
        // EIS 5 group, 204 on the EIS 15 group with the group's address as
        // MSP. Targets 900 to 902 have no relations of their own.
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (1, 'ABBIGS main', 'EIB');"
                      "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, VALUES_TYPE, STATUS_ID, MSP, "
                      "COMMUNICATIONSECTION_ID, TRACK_FLAG, TRACK_FLAG_ONREAD, IS_BOOLEAN) VALUES "
                      "(100, 'g1', 'EIBGROUP', '0', '1', 1, '1/1/1', 1, 0, 0, 1),"
                      "(101, 'g5', 'EIBGROUP', '10', '5', 1, '1/1/2', 1, 0, 0, 0),"
                      "(102, 'g15', 'EIBGROUP', '', '15', 1, '1/1/3', 1, 0, 0, 0),"
                      "(103, 'time', 'EIBGROUP', '', '3', 1, '1/1/4', 1, 0, 0, 0),"
                      "(104, 'date', 'EIBGROUP', '', '4', 1, '1/1/5', 1, 0, 0, 0),"
                      "(105, 'datetime', 'EIBGROUP', '', '301', 1, '1/1/6', 1, 0, 0, 0),"
                      "(106, 'other time', 'EIBGROUP', '', '3', 1, '1/1/7', 1, 0, 0, 0),"
                      "(107, 'quoted', 'EIBGROUP', '', '3', 1, '1/1/8'' OR WC.NAME = ''knx_time_change_source', 1, 0, 0, 0),"
                      "(108, 'g15 alone', 'EIBGROUP', '', '15', 1, '1/1/10', 1, 0, 0, 0),"
                      "(200, 'tracked', 'EIBOBJECT', '0', '1', 1, '', -1, 1, 0, 1),"
                      "(201, 'one-shot', 'EIBOBJECT', '0', '1', 1, '', -1, 1, 1, 1),"
                      "(202, 'writer', 'EIBOBJECT', '0', '1', 1, '', -1, 1, 1, 1),"
                      "(203, 'value', 'EIBOBJECT', '0', '5', 1, '', -1, 0, 0, 0),"
                      "(204, 'reader', 'EIBOBJECT', '', '15', 1, '1/1/3', -1, 0, 0, 0),"
                      "(900, 't0', 'TESTTARGET', '', '', 1, '', -1, 0, 0, 0),"
                      "(901, 't1', 'TESTTARGET', '', '', 1, '', -1, 0, 0, 0),"
                      "(902, 't2', 'TESTTARGET', '', '', 1, '', -1, 0, 0, 0);"
                      "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, "
                      "ACTION_VALUE, ORDER_NUM, ACCESS_MODE, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES "
                      "(200, 100, '', '', '', 1, 'READ-WRITE', '', 'EIBGROUPOBJECT_RELATION'),"
                      "(201, 100, '', '', '', 1, 'READ-ONLY', '', 'EIBGROUPOBJECT_RELATION'),"
                      "(200, 100, '', 'SETVALUE', '$VAL', 2, 'READ-ONLY', '', ''),"
                      "(202, 100, '', '', '', 1, 'WRITE-ONLY', '', 'EIBGROUPOBJECT_RELATION'),"
                      "(203, 101, '', '', '', 1, 'READ-WRITE', '', 'EIBGROUPOBJECT_RELATION'),"
                      "(204, 102, '', '', '', 1, 'READ-ONLY', '', 'EIBGROUPOBJECT_RELATION'),"
                      "(200, 901, '1', 'SETVALUE', '$NVAL', 4, '', '', 'LOGIC_RELATION'),"
                      "(200, 900, 'NO-CONDITION', 'SETVALUE', '$VAL', 3, '', '', 'LOGIC_RELATION'),"
                      "(200, 101, '', 'SETVALUE', '$VAL', 5, 'WRITE-ONLY', '', 'EIBGROUPOBJECT_RELATION'),"
                      "(201, 902, '', 'SETVALUE', 'literal', 2, '', 'opt-x', 'LOGIC_RELATION'),"
                      "(202, 900, '', 'SETVALUE', '$VAL', 2, '', '', 'LOGIC_RELATION'),"
                      "(203, 900, '1', 'SETVALUE', '$VAL', 2, '', '', 'LOGIC_RELATION'),"
                      "(203, 901, '', 'SETVALUE', '$NVAL', 3, '', '', 'LOGIC_RELATION');"
                      "INSERT INTO HVRA_WEB_CONFIGURATION (NAME, VALUE) VALUES "
                      "('knx_time_change_source', '1/1/4'), ('knx_date_change_source', '1/1/5'),"
                      "('knx_datetime_change_source', '1/1/6');"),
                  "");
    }
    void TearDown() override {
        proxy_ = {};
        ModelFixture::TearDown();
        track_.stop();
    }

    void start_all() {
        track_ = hvratest::start_track_manager([] {
            gverbose = 1;
            ghvra_log_level = 3;
        });
        ASSERT_TRUE(track_.ready(hvratest::track_manager_serves()));
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
        proxy_ = hvratest::RecordingProxy::start(ghvra_fsmcommand_socket_file, kIntakeRecord);
    }


    // The requests recorded since the last call, the intake's own request
    // (`skip` of that name) left out.
    Sents taken(std::string_view skip = {}) { return proxy_.taken(skip); }

    static int gateway_request(std::string_view name, const std::vector<std::string>& params) {
        return fsmcore_request(ghvra_fsmcommand_socket_file, name, params, nullptr, FSMCORE_WAITTIME);
    }

    // Calls a handler as the run-on-element engine does, in this process with
    // a connection of its own; the reply's status.
    static int direct(int (*handler)(int, int, const fsmcodec::Slots&), const std::vector<std::string>& params) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
        const UniqueFd ours(fds[0]);
        {
            const UniqueFd theirs(fds[1]);
            const auto slots = fsmcodec::to_slots(params);
            if (!slots) return -1;
            handler(theirs.get(), static_cast<int>(params.size()), *slots);
        }
        std::string text;
        char buffer[1024];
        for (ssize_t n; (n = recv(ours.get(), buffer, sizeof buffer, 0)) > 0;) text.append(buffer, static_cast<size_t>(n));
        const auto reply = fsmcodec::parse_reply(text);
        return reply.ok() ? reply.status : -2;
    }

    std::string clock_calls() const { return hvratest::read_file(kClockCalls); }

    Process track_;
    hvratest::RecordingProxy proxy_;
};

TEST_F(GatewayIntake, TelegramsUpdateTrackAndFire) {
    ASSERT_NO_FATAL_FAILURE(start_all());
    // The first telegram records the one-shot listener's value and ends its
    // tracking; later ones only reset it again.
    const Sents listeners_of_100_first = {
        {"UPDATEEIBOBJECTSTATUS", {"200", "1", "100"}},
        tracked("200", "1"),
        {"UPDATEEIBOBJECTSTATUS", {"201", "1", "100"}},
        tracked("201", "1"),
        {"RESETTRACKFLAGONREAD", {"201", "0"}},
        {"CHECKEIBREQUESTS", {"100", "EIBALL", "1"}},
    };
    const Sents listeners_of_100_one = {
        {"UPDATEEIBOBJECTSTATUS", {"200", "1", "100"}},
        tracked("200", "1"),
        {"UPDATEEIBOBJECTSTATUS", {"201", "1", "100"}},
        {"RESETTRACKFLAGONREAD", {"201", "0"}},
        {"CHECKEIBREQUESTS", {"100", "EIBALL", "1"}},
    };
    auto concat = [](Sents a, const Sents& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* what;
        std::vector<std::string> telegram;  // SourceGroupAddress, ObjectID, Payload
        int reply;
        Sents sent;
        std::string group_value;  // the group's value afterwards, "" to skip
    };
    const Case cases[] = {
        {"boolean group, new value: the group, each listener once, the check, the relations",
         {"1/1/1", "100", "1"},
         0,
         concat(concat({{"UPDATEEIBGROUPOBJECTSTATUS", {"100", "1"}}}, listeners_of_100_first),
                {fire_action("900", "SETVALUE", "1"), fire_action("901", "SETVALUE", "0"),
                 fire_action("902", "SETVALUE", "literal", "opt-x")}),
         "1"},
        {"the same value: no group update, the rest as before",
         {"1/1/1", "100", "1"},
         0,
         concat(listeners_of_100_one, {fire_action("900", "SETVALUE", "1"), fire_action("901", "SETVALUE", "0"),
                                       fire_action("902", "SETVALUE", "literal", "opt-x")}),
         "1"},
        {"condition 1 against 0 does not fire",
         {"1/1/1", "100", "0"},
         0,
         {{"UPDATEEIBGROUPOBJECTSTATUS", {"100", "0"}},
          {"UPDATEEIBOBJECTSTATUS", {"200", "0", "100"}},
          tracked("200", "0"),
          {"UPDATEEIBOBJECTSTATUS", {"201", "0", "100"}},
          {"RESETTRACKFLAGONREAD", {"201", "0"}},
          {"CHECKEIBREQUESTS", {"100", "EIBALL", "0"}},
          fire_action("900", "SETVALUE", "0"),
          fire_action("902", "SETVALUE", "literal", "opt-x")},
         "0"},
        {"EIS 5: a condition never fires; $NVAL of 0",
         {"1/1/2", "101", "0"},
         0,
         {{"UPDATEEIBGROUPOBJECTSTATUS", {"101", "0"}},
          {"UPDATEEIBOBJECTSTATUS", {"203", "0", "101"}},
          {"CHECKEIBREQUESTS", {"101", "EIBALL", "0"}},
          fire_action("901", "SETVALUE", "1")},
         "0"},
        {"EIS 5: $NVAL of 1",
         {"1/1/2", "101", "1"},
         0,
         {{"UPDATEEIBGROUPOBJECTSTATUS", {"101", "1"}},
          {"UPDATEEIBOBJECTSTATUS", {"203", "1", "101"}},
          {"CHECKEIBREQUESTS", {"101", "EIBALL", "1"}},
          fire_action("901", "SETVALUE", "0")},
         "1"},
        {"EIS 5: $NVAL of ON",
         {"1/1/2", "101", "ON"},
         0,
         {{"UPDATEEIBGROUPOBJECTSTATUS", {"101", "ON"}},
          {"UPDATEEIBOBJECTSTATUS", {"203", "ON", "101"}},
          {"CHECKEIBREQUESTS", {"101", "EIBALL", "ON"}},
          fire_action("901", "SETVALUE", "NO-VALUE")},
         "ON"},
        {"EIS 15 transit, lower case",
         {"1/1/3", "102", "c0a1b2"},
         0,
         {{"UPDATEEIBGROUPOBJECTSTATUS", {"102", "c0a1b2"}},
          {"UPDATEEIBOBJECTSTATUS", {"204", "c0a1b2", "102"}},
          {"CHECKEIBREQUESTS", {"102", "EIBALL", "c0a1b2"}},
          {"CHECKABBMACTRANSIT", {"1/1/3", "102", "c0a1b2", "204"}}},
         "c0a1b2"},
        {"EIS 15 transit, upper case",
         {"1/1/3", "102", "C0A1"},
         0,
         {{"UPDATEEIBGROUPOBJECTSTATUS", {"102", "C0A1"}},
          {"UPDATEEIBOBJECTSTATUS", {"204", "C0A1", "102"}},
          {"CHECKEIBREQUESTS", {"102", "EIBALL", "C0A1"}},
          {"CHECKABBMACTRANSIT", {"1/1/3", "102", "C0A1", "204"}}},
         "C0A1"},
        {"EIS 15 transit from another address: no listener matches",
         {"1/1/9", "102", "C0FF"},
         0,
         {{"UPDATEEIBGROUPOBJECTSTATUS", {"102", "C0FF"}},
          {"UPDATEEIBOBJECTSTATUS", {"204", "C0FF", "102"}},
          {"CHECKEIBREQUESTS", {"102", "EIBALL", "C0FF"}}},
         "C0FF"},
        {"EIS 15 room status",
         {"1/1/3", "102", "d2ff"},
         0,
         {{"UPDATEEIBGROUPOBJECTSTATUS", {"102", "d2ff"}},
          {"UPDATEEIBOBJECTSTATUS", {"204", "d2ff", "102"}},
          {"CHECKEIBREQUESTS", {"102", "EIBALL", "d2ff"}},
          {"CHECKABBMACROOMSTATUS", {"1/1/3", "102", "d2ff", "204"}}},
         "d2ff"},
        // No listener to name: a placeholder, since a request with an empty
        // parameter would not parse at the core and the check would be lost.
        {"EIS 15 room status on a group nobody listens to",
         {"1/1/10", "108", "d201"},
         0,
         {{"UPDATEEIBGROUPOBJECTSTATUS", {"108", "d201"}},
          {"CHECKEIBREQUESTS", {"108", "EIBALL", "d201"}},
          {"CHECKABBMACROOMSTATUS", {"1/1/10", "108", "d201", "NO-VALUE"}}},
         "d201"},
        {"not an object id", {"1/1/1", "10x", "1"}, 12, {}, ""},
        {"a negative id", {"1/1/1", "-100", "1"}, 12, {}, ""},
        {"an unknown object", {"1/1/1", "999", "1"}, 16, {}, ""},
        {"a wrong count", {"1/1/1", "100"}, 11, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gateway_request(fsmreq::RECEIVEEIBUSDATAGRAM, c.telegram), c.reply);
        ASSERT_TRUE(idle());
        EXPECT_EQ(taken(fsmreq::RECEIVEEIBUSDATAGRAM), c.sent);
        if (!c.group_value.empty()) {
            EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = " + c.telegram[1] + ";",
                                   c.group_value + "\n"));
        }
    }
    // Every listener holds the last value of its group; the write-only object does not.
    EXPECT_TRUE(eventually("SELECT ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (200, 201, 202, 203, 204) ORDER BY ID;",
                           "200|0\n201|0\n202|0\n203|ON\n204|d2ff\n"));
    // The one-shot tracking is over, and the tracked values reach the track table at its flush.
    EXPECT_EQ(sql("SELECT TRACK_FLAG FROM HVRAD_OBJECT WHERE ID = 201;"), "0\n");
    ASSERT_EQ(dbmanager_track_flush_request(ghvra_database_trk_internet_port, "DB-FLUSH", "0", 2), 0);
    EXPECT_EQ(sql("SELECT TRACKED_OBJID, TRACKED_OBJVALUE FROM HVRAD_TRACK ORDER BY ID;", kWorkingTrackDb),
              "200|1\n201|1\n200|1\n200|0\n");
}

// The track manager is gone (the core answers 13): three attempts, then the
// value is given up with a line, and the telegram's work goes on.
TEST_F(GatewayIntake, TrackInsertGivesUp) {
    ASSERT_NO_FATAL_FAILURE(start_all());
    track_.stop();
    EXPECT_EQ(gateway_request(fsmreq::RECEIVEEIBUSDATAGRAM, {"1/1/1", "100", "1"}), 0);
    ASSERT_TRUE(idle());
    const Sents sent = taken(fsmreq::RECEIVEEIBUSDATAGRAM);
    size_t tracks = 0;
    for (const auto& s : sent) tracks += s == tracked("200", "1") ? 1 : 0;
    EXPECT_EQ(tracks, 3u);
    EXPECT_TRUE(core_.printed("track data loss after <3> retry"));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), fire_action("902", "SETVALUE", "literal", "opt-x"));
}

// A wait on a listener is answered by the telegram, as a browser's change
// wait is in the field.
TEST_F(GatewayIntake, TelegramAnswersAWait) {
    ASSERT_NO_FATAL_FAILURE(start_all());
    auto changed = std::async(std::launch::async, [] {
        std::vector<std::string> params;
        const int rc = fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_ELEMENTHASCHANGED,
                                       {"201", "cid-x", "0"}, &params, "30");
        return std::make_pair(rc, params);
    });
    ASSERT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST WHERE OBJECT_ID = 201 AND STATUS_ID = 100;", "1\n"));
    EXPECT_EQ(gateway_request(fsmreq::RECEIVEEIBUSDATAGRAM, {"1/1/1", "100", "1"}), 0);
    const auto [rc, params] = changed.get();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(params, std::vector<std::string>{"1"});
}

TEST_F(GatewayIntake, ClockTelegrams) {
    ASSERT_NO_FATAL_FAILURE(start_all());
    // A minute that ends while a case runs would make "this minute" another one.
    ASSERT_TRUE(wait_until([] { return time(nullptr) % 60 < 45; }, std::chrono::seconds(20)));
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    auto text = [](const char* format, const struct tm& t) {
        char out[64];
        strftime(out, sizeof out, format, &t);
        return std::string(out);
    };
    struct tm later = local;
    later.tm_hour = (local.tm_hour + 2) % 24;
    later.tm_sec = 7;
    struct tm other_day = local;
    other_day.tm_mday += 3;
    other_day.tm_isdst = -1;
    mktime(&other_day);
    struct tm same_minute = local;
    same_minute.tm_sec = (local.tm_sec + 10) % 60;

    const std::string today = text("%Y-%m-%d", local);
    struct Case {
        const char* what;
        std::string group;
        std::string address;
        std::string payload;
        std::string call;  // the script's arguments, a regular expression; "" for no call
    };
    const Case cases[] = {
        {"time: another hour", "103", "1/1/4", text("%H:%M:%S", later),
         "<" + today + "><" + text("%H:%M:%S", later) + ">"},
        {"time: this minute", "103", "1/1/4", text("%H:%M:%S", same_minute), ""},
        {"time: unreadable", "103", "1/1/4", "25:61:00", ""},
        {"time: trailing bytes", "103", "1/1/4", text("%H:%M:%S", later) + "x", ""},
        {"date: another day keeps the time of day", "104", "1/1/5", text("%d-%m-%Y", other_day),
         "<" + text("%Y-%m-%d", other_day) + "><[0-2][0-9]:[0-5][0-9]:[0-6][0-9]>"},
        {"date: today", "104", "1/1/5", text("%d-%m-%Y", local), ""},
        {"date: no such day", "104", "1/1/5", "31-02-2031", ""},
        {"date: a year the clock cannot show", "104", "1/1/5", "31-12-63", ""},
        {"date and time", "105", "1/1/6", "01-02-2031 10:11:12", "<2031-02-01><10:11:12>"},
        {"date and time: now", "105", "1/1/6", text("%d-%m-%Y %H:%M:", local) + "00", ""},
        {"date and time: unreadable", "105", "1/1/6", "2031-02-01 10:11:12", ""},
        {"a time group that is no clock source", "106", "1/1/7", text("%H:%M:%S", later), ""},
        {"an address with quotes is only a text", "107", "1/1/8' OR WC.NAME = 'knx_time_change_source", text("%H:%M:%S", later), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.payload);
        hvratest::write_file(kClockCalls, "");
        EXPECT_EQ(gateway_request(fsmreq::RECEIVEEIBUSDATAGRAM, {c.address, c.group, c.payload}), 0);
        ASSERT_TRUE(idle());
        const std::string calls = clock_calls();
        if (c.call.empty()) {
            EXPECT_EQ(calls, "");
        } else {
            EXPECT_TRUE(std::regex_match(calls, std::regex(c.call + "\n"))) << calls;
        }
        // The relations still follow the clock (none here): the check was sent.
        EXPECT_EQ(proxy_.count(fsmreq::CHECKEIBREQUESTS), 1u);
        taken();
    }
    // A script that fails is only logged; the telegram's work is done.
    hvratest::write_file("/var/run/hvradatetimechange.exit", "3\n");
    EXPECT_EQ(gateway_request(fsmreq::RECEIVEEIBUSDATAGRAM, {"1/1/6", "105", "02-02-2031 10:11:12"}), 0);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(wait_until([this] { return core_.printed("knx datetime changing failed due to child exit with status=3"); }));
}

TEST_F(GatewayIntake, SmsAndInfraredReports) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, STATUS_ID, TRACK_FLAG) VALUES "
                  "(300, 'phone', 'SMARTPHONE', '', 1, 0), (400, 'ir tracked', 'LINTRONIC', '', 1, 1),"
                  "(401, 'ir', 'LINTRONIC', '', 1, 0);"
                  "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, "
                  "ACTION_VALUE, ORDER_NUM, OPTIONAL) VALUES "
                  "(400, 900, 'no-condition', 'SETVALUE', '$VAL', 1, 'o1'), (400, 901, '1', 'SETVALUE', '1', 2, ''),"
                  "(400, 902, '', 'SETVALUE', '$NVAL', 3, ''), (401, 900, '', 'SETVALUE', '$NVAL', 1, '');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_all());
    struct Case {
        std::string_view name;
        std::vector<std::string> params;
        int reply;
        Sents sent;
    };
    const Case cases[] = {
        {fsmreq::RECEIVESMSDATAGRAM,
         {"300", "LIGHT ON"},
         0,
         {{"SERVICE_RUNONELEMENT", {"300", "COMMAND", "LIGHT ON", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}}}},
        {fsmreq::RECEIVESMSDATAGRAM, {"300"}, 11, {}},
        {fsmreq::RECEIVELINTRONICDATAGRAM,
         {"400", "2"},
         0,
         {tracked("400", "2"), fire_action("900", "SETVALUE", "2", "o1"), fire_action("902", "SETVALUE", "NO-VALUE")}},
        {fsmreq::RECEIVELINTRONICDATAGRAM, {"401", "0"}, 0, {fire_action("900", "SETVALUE", "1")}},
        {fsmreq::RECEIVELINTRONICDATAGRAM, {"x400", "1"}, 12, {}},
        {fsmreq::RECEIVELINTRONICDATAGRAM, {"999", "1"}, 16, {}},
        {fsmreq::RECEIVELINTRONICDATAGRAM, {"400"}, 11, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.params[0]);
        EXPECT_EQ(gateway_request(c.name, c.params), c.reply);
        ASSERT_TRUE(idle());
        EXPECT_EQ(taken(c.name), c.sent);
    }
}

TEST_F(GatewayIntake, Senders) {
    ASSERT_NO_FATAL_FAILURE(start_all());
    struct Case {
        const char* what;
        const char* answer;  // nullptr: no gateway
        int sms;
        int lintronic;
    };
    const Case cases[] = {
        {"answers", "Response Status: %s-000\n\n", 0, 0},
        {"refuses", "Response Status: %s-003\n\n", 3, 3},
        {"absent", nullptr, 805, 1005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hvratest::FakeGateway sms, lintronic;
        if (c.answer) {
            char sms_answer[64], lint_answer[64];
            snprintf(sms_answer, sizeof sms_answer, c.answer, "SMST");
            snprintf(lint_answer, sizeof lint_answer, "Response Status: LINT-%04d\n\n", c.lintronic);
            ASSERT_NO_FATAL_FAILURE(sms.start(ghvra_smstoolcommand_socket_file, sms_answer));
            ASSERT_NO_FATAL_FAILURE(lintronic.start(ghvra_lintroniccommand_socket_file, lint_answer));
        }
        EXPECT_EQ(direct(fsm_sendsmsdatagram, {"modem", "+390001", "hello there"}), c.sms);
        EXPECT_EQ(direct(fsm_sendlintronicdatagram, {"ir1", "dev2", "PLAY", "0A0B"}), c.lintronic);
        if (c.answer) {
            EXPECT_EQ(sms.requests(), std::vector<std::string>{"Request: SENDSMSTOOLDATAGRAM\nSectionName: modem\n"
                                                               "To: +390001\nMsg: hello there\n\n"});
            EXPECT_EQ(lintronic.requests(), std::vector<std::string>{"Request: SENDLINTRONICDATAGRAM\nSectionName: ir1\n"
                                                                     "Device: dev2\nCommand: PLAY\nPayload: 0A0B\n\n"});
        }
        sms.stop();
        lintronic.stop();
        unlink(ghvra_smstoolcommand_socket_file.c_str());
        unlink(ghvra_lintroniccommand_socket_file.c_str());
    }
    EXPECT_EQ(direct(fsm_sendsmsdatagram, {"modem", "+390001"}), 11);
    EXPECT_EQ(direct(fsm_sendlintronicdatagram, {"ir1", "dev2", "PLAY"}), 11);
}

TEST_F(GatewayIntake, DeviceAndPbxStateChanges) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, STATUS_ID, TRACK_FLAG, IS_BOOLEAN) VALUES "
                  "(500, 'device', 'EIBDEVICE', 'on', 1, 1, 0), (600, 'line', 'PBXELEMENT', 'IDLE', 1, 0, 0),"
                  "(601, 'busy', 'PBXELEMENT', '0', 1, 1, 1);"
                  "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, "
                  "ACTION_VALUE, ORDER_NUM, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES "
                  "(500, 900, '2', 'SETVALUE', '$VAL', 1, '', ''), (500, 901, '', 'SETVALUE', '$NVAL', 2, '', ''),"
                  "(500, 500, '', 'SETVALUE', '$VAL', 3, '', ''),"
                  "(600, 900, 'RINGING', 'SETVALUE', '$VAL', 1, '', 'LOGIC_RELATION'),"
                  "(600, 901, '', 'SETVALUE', '$VAL', 2, '', 'LOGIC_IMPLICIT_RELATION'),"
                  "(600, 902, '', 'SETVALUE', '$VAL', 3, '', 'USER_RELATION'),"
                  "(601, 900, '1', 'SETVALUE', '$NVAL', 1, 'o', 'LOGIC_CONDITION_RELATION');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_all());
    using Handler = int (*)(int, int, const fsmcodec::Slots&);
    struct Case {
        const char* what;
        Handler handler;
        std::vector<std::string> params;
        int reply;
        Sents sent;
        std::string stored;  // the object's value afterwards
    };
    const Case cases[] = {
        {"device: only the case differs", fsm_sendeibdevicecurrentstatechange, {"500", "ON"}, 0, {}, "on"},
        {"device: condition 2 fires on 2, $NVAL of 2",
         fsm_sendeibdevicecurrentstatechange,
         {"500", "2"},
         0,
         {{"UPDATEEIBDEVICESURRENTSTATE", {"500", "2"}}, tracked("500", "2"), fire_action("900", "SETVALUE", "2"),
          fire_action("901", "SETVALUE", "NO-VALUE")},
         "2"},
        {"device: $NVAL of 1",
         fsm_sendeibdevicecurrentstatechange,
         {"500", "1"},
         0,
         {{"UPDATEEIBDEVICESURRENTSTATE", {"500", "1"}}, tracked("500", "1"), fire_action("901", "SETVALUE", "0")},
         "1"},
        {"pbx: unchanged still fires its logic relations; a condition needs a boolean element",
         fsm_sendpbxelementcurrentstatechange,
         {"600", "idle"},
         0,
         {fire_action("901", "SETVALUE", "idle", "NO-VALUE")},
         "IDLE"},
        {"pbx: a new value",
         fsm_sendpbxelementcurrentstatechange,
         {"600", "RINGING"},
         0,
         {{"UPDATEPBXELEMENTSURRENTSTATE", {"600", "RINGING"}}, fire_action("901", "SETVALUE", "RINGING", "NO-VALUE")},
         "RINGING"},
        {"pbx: boolean element, condition met",
         fsm_sendpbxelementcurrentstatechange,
         {"601", "1"},
         0,
         {{"UPDATEPBXELEMENTSURRENTSTATE", {"601", "1"}}, tracked("601", "1"), fire_action("900", "SETVALUE", "0", "o")},
         "1"},
        {"device: not an id", fsm_sendeibdevicecurrentstatechange, {"5x", "1"}, 12, {}, ""},
        {"pbx: no such object", fsm_sendpbxelementcurrentstatechange, {"999", "1"}, 16, {}, ""},
        {"device: wrong count", fsm_sendeibdevicecurrentstatechange, {"500"}, 11, {}, ""},
        {"pbx: wrong count", fsm_sendpbxelementcurrentstatechange, {"600", "1", "2"}, 11, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(direct(c.handler, c.params), c.reply);
        ASSERT_TRUE(idle());
        EXPECT_EQ(taken(), c.sent);
        if (!c.stored.empty()) {
            EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = " + c.params[0] + ";",
                                   c.stored + "\n"));
        }
    }
}

}  // namespace
