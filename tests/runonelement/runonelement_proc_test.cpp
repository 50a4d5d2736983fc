// SERVICE_RUNONELEMENT through the real core (whose servants run the engine)
// and the main and track database managers on fixture databases: the frame's
// answers, the stoppable registration, clock and time-set chains with the
// requests they fire (seen through the recording proxy), track rows after the
// flush, and the user-log entries of video notifications and of the bus
// intake's writer.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "DBManagerTrack.h"
#include "dbsettings_core.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "object_loading.h"
#include "recording_proxy.h"
#include "related_events.h"
#include "runonelement.h"
#include "user_log.h"

using namespace coretest;
using hvratest::wait_until;

namespace {

class RunOnElement : public TrackedModelFixture {
protected:
    void TearDown() override {
        proxy_ = hvratest::RecordingProxy();
        TrackedModelFixture::TearDown();
    }

    void start_all() {
        ASSERT_NO_FATAL_FAILURE(start_track_manager());
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
        proxy_ = hvratest::RecordingProxy::start(ghvra_fsmcommand_socket_file, "/tmp/core-requests");
    }

    static int roe(const std::string& id, const std::string& operation, const std::string& payload,
                   const std::string& optionals = "NO-OPTIONALS", const std::string& hash = "NO-HASHCODE",
                   const std::string& source = "WEB-HALVORA_SOAP") {
        return request(fsmreq::SERVICE_RUNONELEMENT, {id, operation, payload, optionals, hash, source});
    }

    // Objects by (id, TYPE, CURRENT_VALUE) and further columns by statement.
    static void objects(const std::string& rows) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, CURRENT_VALUE, NAME) VALUES " + rows + ";"), "");
    }
    // Relations by (parent, child, condition, action, value, order).
    static void relations(const std::string& rows) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, "
                      "ACTION_VALUE, ORDER_NUM) VALUES " +
                      rows + ";"),
                  "");
    }
    // The query of the objects' values.
    static std::string values_of(const std::string& ids) {
        return "SELECT ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (" + ids + ") ORDER BY ID;";
    }

    // The SERVICE_RUNONELEMENT requests recorded for object `id`, as their six values joined by "|".
    std::vector<std::string> fired_to(const std::string& id) const {
        return proxy_.joined_for(fsmreq::SERVICE_RUNONELEMENT, id);
    }
    size_t core_lines(const std::string& text) const {
        const std::string out = core_.output();
        size_t n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n;
    }

    hvratest::RecordingProxy proxy_;
};

TEST_F(RunOnElement, FrameAnswers) {
    ASSERT_NO_FATAL_FAILURE(objects("(1, 'CLOCK', '08:00', 'c1'), (2, 'CLOCK', 'g0', 'granted'), "
                                    "(3, 'PESS_OUTPUT', '0', 'pess'), (4, 'clock', 'l0', 'lower'), "
                                    "(5, 'NOSUCHTYPE', '', 'u'), (6, 'VIVALDI_CD', '', 'cd'), "
                                    "(9, 'TECHNOLIFEdom_CHANNEL', '', 'ch')"));
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET HAS_GRANT = 1, GRANT_HASHCODE = 'Secret' WHERE ID IN (2, 3);"
                  "INSERT INTO HVRAD_OBJECT (ID, TYPE, MSP) VALUES (7, 'HESANX_AREA_CHILD', 'HESANX_AREA_NONE');"
                  "INSERT INTO HVRAD_OBJECT (ID, TYPE, IS_READABLE) VALUES (8, 'CLOCK', '1a');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const struct {
        std::vector<std::string> params;
        int code;
    } cases[] = {
        {{"1", "SETVALUE", "a", "NO-OPTIONALS", "NO-HASHCODE"}, 11},
        {{"1", "SETVALUE", "a", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE", "x"}, 11},
        {{"12a", "SETVALUE", "a", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}, 12},
        {{"0", "SETVALUE", "a", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}, 16},
        // 2^32 + 1: no object, not object 1 on a 32-bit box.
        {{"4294967297", "SETVALUE", "a", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}, 16},
        {{"8", "SETVALUE", "a", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}, 15},  // a number column holding text
        {{"1", "SET", "a", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}, 18},
        {{"5", "SETVALUE", "a", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}, 17},
        {{"7", "SETVALUE", "a", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}, 17},
        {{"9", "SETVALUEX", "a", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}, 18},
        {{"6", "SETVALUE", "a", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}, 19},  // no action
        {{"1", "SETVALUE", "a", "CAN-STOP-BY-x", "NO-HASHCODE", "SERVICE"}, 12},
        // The grant: refused only for an outside caller with another code.
        {{"2", "SETVALUE", "refused", "NO-OPTIONALS", "other", "WEB-HALVORA_SOAP"}, 29},
        {{"2", "SETVALUE", "g1", "NO-OPTIONALS", "SECRET", "WEB-HALVORA_SOAP"}, 0},
        {{"2", "SETVALUE", "g2", "NO-OPTIONALS", "other", "service"}, 0},
        {{"2", "SETVALUE", "g3", "NO-OPTIONALS", "no-hashcode", "WEB-HALVORA_SOAP"}, 0},
        {{"3", "SETVALUE", "1", "NO-OPTIONALS", "other", "WEB-HALVORA_SOAP"}, 29},  // PESS: its own check, against its panel
        {{"4", "setvalue_and_more", "l1", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params[0] + " " + c.params[1] + " " + (c.params.size() > 4 ? c.params[4] : ""));
        EXPECT_EQ(request(fsmreq::SERVICE_RUNONELEMENT, c.params), c.code);
        // Each value is written by the servant after its answer: the next
        // one waits for it, or two servants could post out of order.
        if (c.code == 0 && c.params[0] == "2") {
            EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 2;", c.params[2] + "\n"));
        }
    }
    EXPECT_TRUE(eventually("SELECT ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (2, 4) ORDER BY ID;", "2|g3\n4|l1\n"));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM HVRAD_OBJECT WHERE CURRENT_VALUE IN ('a', 'refused');"), "0\n");
    EXPECT_TRUE(hvratest::wait_for_syslog("error processing object id 2: cannot run current request bacause the grant "
                                          "doesen't match"));
    EXPECT_TRUE(hvratest::wait_for_syslog("unknown 'Object_Type' for current hvrad_object -> type = 'NOSUCHTYPE'"));
    EXPECT_TRUE(hvratest::wait_for_syslog("unknown operation 'SET' matching with ones supported for current "
                                          "hvrad_object type 'CLOCK' "));
    EXPECT_TRUE(hvratest::wait_for_syslog("unimplemented operation 'SETVALUE' for current hvrad_object id '6' and "
                                          "operation (numeric code) '331' "));
    EXPECT_TRUE(hvratest::wait_for_syslog("error too few or too much parameters <7>, ObjectId, Operation, Payload, "
                                          "Optionals, HashCode, CallSource are needed"));
}

// The object cannot be asked for: the database exchange failed.
TEST_F(RunOnElement, WithoutTheMainManager) {
    unlink(ghvra_database_fifo.c_str());  // a reader of our own takes the core's posts
    ASSERT_NO_FATAL_FAILURE(start_core());
    EXPECT_EQ(roe("1", "SETVALUE", "a"), 13);
}

// Leading blanks after the prefix are skipped; the row names this servant.
TEST_F(RunOnElement, StoppableRegistration) {
    ASSERT_NO_FATAL_FAILURE(objects("(1, 'CLOCK', 'x', 'c1')"));
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    EXPECT_EQ(roe("1", "SETVALUE", "y", "CAN-STOP-BY-  17"), 0);
    EXPECT_TRUE(eventually("SELECT OBJECT_ID, TYPE, STATUS_ID, EXPIREDATETIME, CALLER_ID, SERVANT_PID > 1 FROM "
                           "HVRAD_REQUEST;",
                           "1|SCENARIOEXECUTION|100|2147483647|17|1\n"));
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 1;", "y\n"));
}

// A clock drives its children, which drive theirs: "$VAL", "$NVAL" on 0, 1
// and another value, conditions in another case, a condition that fails, a
// value too long for a slot (skipped, the next relation still fires), and a
// clock set to the value it holds firing nothing.
TEST_F(RunOnElement, ClockChains) {
    ASSERT_NO_FATAL_FAILURE(objects("(10, 'CLOCK', 'start', 'parent'), (11, 'CLOCK', '-', 'val'), "
                                    "(12, 'CLOCK', '-', 'nval'), (13, 'CLOCK', '-', 'on'), (14, 'CLOCK', '-', 'one'), "
                                    "(15, 'CLOCK', '-', 'grandchild'), (16, 'CLOCK', '-', 'long'), "
                                    "(17, 'CLOCK', '-', 'last')"));
    ASSERT_NO_FATAL_FAILURE(relations("(10, 11, 'NO-CONDITION', 'SETVALUE', '$VAL', 0), "
                                      "(10, 12, 'no-condition', 'SETVALUE', '$NVAL', 1), "
                                      "(10, 13, 'on', 'SETVALUE', 'lit', 2), "
                                      "(10, 14, '1', 'SETVALUE', '$val', 3), "
                                      "(10, 16, 'NO-CONDITION', 'SETVALUE', '" + std::string(600, 'v') + "', 4), "
                                      "(10, 17, NULL, 'SETVALUE', '$VAL', 5), "
                                      "(11, 15, 'NO-CONDITION', 'SETVALUE', '$VAL', 0)"));
    ASSERT_NO_FATAL_FAILURE(start_all());
    const std::string ids = "10, 11, 12, 13, 14, 15, 16, 17";

    EXPECT_EQ(roe("10", "SETVALUE", "1"), 0);
    EXPECT_TRUE(eventually(values_of(ids),
                           "10|1\n11|1\n12|0\n13|-\n14|1\n15|1\n16|-\n17|1\n"));
    EXPECT_EQ(fired_to("11"), std::vector<std::string>{"11|SETVALUE|1|NO-OPTIONALS|NO-HASHCODE|SERVICE"});
    EXPECT_TRUE(fired_to("13").empty());
    EXPECT_TRUE(fired_to("16").empty());
    EXPECT_TRUE(hvratest::wait_for_syslog("parameter 2 of request 'SERVICE_RUNONELEMENT' holds 600 characters"));
    EXPECT_TRUE(hvratest::wait_for_syslog("error processing object id 10: cannot send request 'SERVICE_RUNONELEMENT' "
                                          "onto fsmcommand socket for object '16'. The return value is 12"));
    EXPECT_TRUE(wait_until([&] {
        return core_lines("[hvrad] Releted object ignored due to relation condition 'on' different from current "
                          "parent's object status '1' treated as boolean processing object id 10") == 1;
    }));

    EXPECT_EQ(roe("10", "SETVALUE", "0"), 0);
    EXPECT_TRUE(eventually(values_of(ids),
                           "10|0\n11|0\n12|1\n13|-\n14|1\n15|0\n16|-\n17|0\n"));

    EXPECT_EQ(roe("10", "SETVALUE", "ON"), 0);
    EXPECT_TRUE(eventually(values_of(ids),
                           "10|ON\n11|ON\n12|NO-VALUE\n13|lit\n14|1\n15|ON\n16|-\n17|ON\n"));
    EXPECT_TRUE(hvratest::wait_for_syslog("error processing object id 10: cannot validate '$NVAL' tag with no-boolean "
                                          "value 'ON'"));

    // The same value in another case: answered, nothing stored, nothing fired.
    // Counted by value, not by number: the proxy records a request only once
    // its answer is back, so the first chain's last records may still come.
    const auto carrying_on = [this](std::string_view name) {
        size_t n = 0;
        for (const auto& r : proxy_.named(name))
            for (const auto& p : r.params) n += p == "on" ? 1 : 0;
        return n;
    };
    EXPECT_EQ(roe("10", "SETVALUE", "on"), 0);
    EXPECT_TRUE(wait_until([&] { return core_lines("Clock value to set is the same to the current value: unchanged") == 1; }));
    EXPECT_TRUE(wait_until([&] { return carrying_on(fsmreq::SERVICE_RUNONELEMENT) == 1; }));  // our own request
    EXPECT_EQ(carrying_on(fsmreq::SERVICE_RUNONELEMENT), 1u);
    EXPECT_EQ(carrying_on(fsmreq::UPDATECLOCKOBJECTSTATUS), 0u);
    EXPECT_EQ(sql("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 10;"), "ON\n");
}

// A time set stores, tracks and fires every time, also with the value it holds.
TEST_F(RunOnElement, TimesetStoresTracksAndFiresEveryTime) {
    ASSERT_NO_FATAL_FAILURE(objects("(20, 'TIMESET', 'A', 'ts'), (21, 'CLOCK', '-', 'child'), (22, 'TIMESET', 'x', 'untracked')"));
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET TRACK_FLAG = 1 WHERE ID = 20;"), "");
    ASSERT_NO_FATAL_FAILURE(relations("(20, 21, 'NO-CONDITION', 'SETVALUE', '$VAL', 0)"));
    ASSERT_NO_FATAL_FAILURE(start_all());

    EXPECT_EQ(roe("20", "SETVALUE", "A"), 0);
    EXPECT_TRUE(eventually(values_of("20, 21"), "20|A\n21|A\n"));
    EXPECT_EQ(roe("20", "SETVALUE", "B"), 0);
    EXPECT_TRUE(eventually(values_of("20, 21"), "20|B\n21|B\n"));
    EXPECT_EQ(roe("22", "SETVALUE", "y"), 0);
    EXPECT_TRUE(eventually(values_of("22"), "22|y\n"));
    // The proxy writes its record once the relayed answer is back: the row can land first.
    EXPECT_TRUE(wait_until([&] { return proxy_.count(fsmreq::UPDATETIMESETOBJECTSTATUS) == 3u; }));

    // The child was fired after each track entry was answered.
    ASSERT_EQ(dbmanager_track_flush_request(ghvra_database_trk_internet_port, "DB-FLUSH", "0", 2), 0);
    EXPECT_EQ(sql("SELECT TRACKED_OBJID, TRACKED_OBJVALUE, TRACK_OPTIONALS, LENGTH(TRACK_TIME), LENGTH(TRACK_DATE) "
                  "FROM HVRAD_TRACK ORDER BY ID;",
                  kWorkingTrackDb),
              "20|A|NO-OPTIONALS|8|10\n20|B|NO-OPTIONALS|8|10\n");
}

TEST_F(RunOnElement, VideoNotificationsWriteTheUserLog) {
    ASSERT_NO_FATAL_FAILURE(objects("(30, 'NOTIFY_VIDEO', '0', 'camera')"));
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const auto notify = [](const std::string& message, const std::string& poster) {
        return request(fsmreq::FUNCTION_INSERTVIDEONOTIFY, {"VIDEO", "INFO", message, "1700000000", poster, "CAMERA"});
    };
    EXPECT_EQ(notify("it's here", "30"), 0);
    EXPECT_EQ(notify("nobody", "NO-VALUE"), 0);
    EXPECT_EQ(notify("gone", "999"), 0);
    EXPECT_EQ(notify("wide", "4294967326"), 0);  // 2^32 + 30: no poster, not object 30 on a 32-bit box
    EXPECT_EQ(notify("bad", "3x"), 12);
    EXPECT_EQ(request(fsmreq::FUNCTION_INSERTVIDEONOTIFY, {"VIDEO", "INFO", "few", "1700000000", "30"}), 11);
    EXPECT_TRUE(eventually("SELECT TYPE, LEVEL, MESSAGE, POSTER, POSTER_TYPE, ARGUMENTS, POST_TIMESTAMP > 1700000000 "
                           "FROM HVRA_LOG ORDER BY ID;",
                           "VIDEO|INFO|it's here|30|CAMERA|{\"parentobj\":{\"id\":30, \"type\":\"NOTIFY_VIDEO\", "
                           "\"name\":\"camera\", \"description\":\"\", \"current_value\":0, \"msp\":\"\"}}|1\n"
                           "VIDEO|INFO|nobody|NO-VALUE|CAMERA|{}|1\n"
                           "VIDEO|INFO|gone|999|CAMERA|{}|1\n"
                           "VIDEO|INFO|wide|4294967326|CAMERA|{}|1\n"));
}

// The bus intake's writer with both records: a track of the object, a log
// entry naming the section, the default message and poster, the objects'
// JSON with the central's code masked; kinds without a user log write none.
TEST_F(RunOnElement, BusIntakeWriterAndRelatedEvent) {
    ASSERT_NO_FATAL_FAILURE(objects("(40, 'SECURFORCE_ZONE', 'ALARM', 'zone 1'), (41, 'SECURFORCE_CENTRAL', 'OK', "
                                    "'central'), (42, 'CLOCK', '-', 'child'), (43, 'EIBGROUP', '1', 'light')"));
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET COMMUNICATIONSECTION_ID = 3 WHERE ID = 40;"
                  "UPDATE HVRAD_OBJECT SET MSP = '123456' WHERE ID = 41;"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_all());
    std::unique_ptr<hvrad_object> zone, central, light;
    ASSERT_EQ(find_hvradobject_by_id(40, zone), 0);
    ASSERT_EQ(find_hvradobject_by_id(41, central), 0);
    ASSERT_EQ(find_hvradobject_by_id(43, light), 0);

    EXPECT_EQ(fsm_performinserttrack(zone.get(), central.get(), "ALARM", "HIGH", std::nullopt, std::nullopt, "ZONE"), 0);
    EXPECT_EQ(fsm_performinserttrack(light.get(), nullptr, "EIB", "LOW", "x", "y", "GROUP"), 0);  // a track, no entry
    auto video = hvrad_objectinit();
    video->Type = "NOTIFY_VIDEO";
    EXPECT_EQ(fsm_performinserttrack(video.get(), nullptr, "V", "L", "m", "p", "t"), 10);  // nothing at all
    EXPECT_TRUE(eventually("SELECT TYPE, LEVEL, MESSAGE, POSTER, POSTER_TYPE, ARGUMENTS FROM HVRA_LOG;",
                           "ALARM_LOG_RECORD_CSID_3|HIGH|_HVRA_DBCONSTANT_SECURFORCE_ZONE_LOG_MESSAGE|40|ZONE|"
                           "{\"obj\":{\"id\":40, \"type\":\"SECURFORCE_ZONE\", \"name\":\"zone 1\", "
                           "\"description\":\"\", \"current_value\":\"ALARM\", \"msp\":\"\"}, "
                           "\"parentobj\":{\"id\":41, \"type\":\"SECURFORCE_CENTRAL\", \"name\":\"central\", "
                           "\"description\":\"\", \"current_value\":\"OK\", \"msp\":\"***\"}}\n"));
    EXPECT_FALSE(hvratest::syslog_contains("123456"));
    EXPECT_EQ(core_lines("123456"), 0u);

    // One relation fired by the intake: a failing condition sends nothing.
    EXPECT_EQ(fsm_performrelatedevent(42, "1", "SETVALUE", "$VAL", "", false, 43, "1"), -1);
    EXPECT_EQ(fsm_performrelatedevent(42, "1", "SETVALUE", "$NVAL", "", true, 43, "1"), 0);
    EXPECT_TRUE(eventually(values_of("42"), "42|0\n"));
    EXPECT_EQ(fired_to("42"), std::vector<std::string>{"42|SETVALUE|0|NO-OPTIONALS|NO-HASHCODE|SERVICE"});

    ASSERT_EQ(dbmanager_track_flush_request(ghvra_database_trk_internet_port, "DB-FLUSH", "0", 2), 0);
    EXPECT_EQ(sql("SELECT TRACKED_OBJID, TRACKED_OBJVALUE FROM HVRAD_TRACK ORDER BY ID;", kWorkingTrackDb),
              "40|ALARM\n43|1\n");
}

// The steps later actions build on, called as an action calls them: the
// section name (cut at its first blank), its two failures answered on the
// connection, and the gateway hand-over refusing a value too long for a slot.
TEST_F(RunOnElement, SharedStepsOfTheActions) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (3, 'KNXSECTION1 spare', 'EIB');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const UniqueFd mine(ends[0]);
    const UniqueFd theirs(ends[1]);
    const auto reply = [&] {
        char buffer[256] = {};
        const ssize_t n = recv(mine.get(), buffer, sizeof buffer - 1, MSG_DONTWAIT);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    };
    RoeRequest request;
    request.connection = theirs.get();
    request.object_id = 5;
    request.object = hvrad_objectinit();
    request.object->CommunicationSection_Id = 3;

    std::string name;
    EXPECT_EQ(roe_section_name(request, name), 0);
    EXPECT_EQ(name, "KNXSECTION1");
    EXPECT_EQ(reply(), "");
    request.object->CommunicationSection_Id = 4;
    EXPECT_EQ(roe_section_name(request, name), 16);
    EXPECT_EQ(reply(), "Response Status: FSMC-016\nParameter Count: 0\n\n");

    static int sent_count = -1;
    static std::string sent_first;
    const RoeGatewaySender sender = [](int, int count, const fsmcodec::Slots& slots) {
        sent_count = count;
        sent_first = slots[0].c_str();
        return 0;
    };
    EXPECT_EQ(roe_gateway_command(request, sender, {"KNXSECTION1", "1/2/3", "1", "ON"}), 0);
    EXPECT_EQ(sent_count, 4);
    EXPECT_EQ(sent_first, "KNXSECTION1");
    sent_count = -1;
    roe_gateway_command(request, sender, {"KNXSECTION1", std::string(512, 'x')});
    EXPECT_EQ(sent_count, -1);
    EXPECT_EQ(reply(), "Response Status: FSMC-012\nParameter Count: 0\n\n");

    manager_.stop();
    EXPECT_EQ(roe_section_name(request, name), 13);
    EXPECT_EQ(reply(), "Response Status: FSMC-013\nParameter Count: 0\n\n");
}

}  // namespace
