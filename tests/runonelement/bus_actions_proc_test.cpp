// The KNX, ECHOBUS, IBS, infrared and lighting actions through the real core
// and main manager, with stand-in gateways at the EIB, ECHOBUS, IBS and
// Lintronic command sockets and the core's requests seen through the
// recording proxy. The ECHOBUS waits are ended by the test, which plays the
// ECHOBUS request check (an answer) or the ticker (an expiry).
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <future>
#include <string>
#include <vector>

#include "dbsettings_eib.h"
#include "dbsettings_gateways.h"
#include "fake_gateway.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "recorded_core_fixture.h"

using namespace coretest;
using hvratest::FakeGateway;
using hvratest::wait_until;

namespace {

class BusActions : public hvratest::RecordedCoreFixture {
protected:

    static int roe(const std::string& id, const std::string& operation, const std::string& payload) {
        return request(fsmreq::SERVICE_RUNONELEMENT,
                       {id, operation, payload, "NO-OPTIONALS", "NO-HASHCODE", "WEB-HALVORA_SOAP"});
    }
    // Objects by (ID, TYPE, CURRENT_VALUE, MSP, VALUES_TYPE, COMMUNICATIONSECTION_ID, IS_BOOLEAN, TRACK_FLAG, TRACK_FLAG_ONREAD).
    static void objects(const std::string& rows) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, CURRENT_VALUE, MSP, VALUES_TYPE, COMMUNICATIONSECTION_ID, "
                      "IS_BOOLEAN, TRACK_FLAG, TRACK_FLAG_ONREAD) VALUES " +
                      rows + ";"),
                  "");
    }
    // Relations by (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, ACTION_VALUE, ORDER_NUM, ACCESS_MODE, RELATION_WEB_TIPOLOGY).
    static void relations(const std::string& rows) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, "
                      "ACTION_VALUE, ORDER_NUM, ACCESS_MODE, RELATION_WEB_TIPOLOGY) VALUES " +
                      rows + ";"),
                  "");
    }
    static void section(const std::string& id, const std::string& name) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (" + id + ", '" + name +
                      "', 'BUS');"),
                  "");
    }

    std::vector<std::string> sent(std::string_view name) const { return proxy_.joined(name); }
    bool core_printed(const std::string& text) const {
        return wait_until([&] { return core_.printed(text); });
    }

    // Waits for the `nth` (1-based) pending request of `type` and ends its
    // wait: with a response of `response_type` as the ECHOBUS check gives it,
    // or, with an empty `response_type`, expired as the ticker finds it.
    void end_wait(int nth, const std::string& type, const std::string& response_type) {
        const std::string query = "SELECT ID, SERVANT_PID FROM HVRAD_REQUEST WHERE TYPE = '" + type +
                                  "' ORDER BY ID LIMIT 1 OFFSET " + std::to_string(nth - 1) + ";";
        std::string row;
        ASSERT_TRUE(wait_until([&] { return !(row = sql(query)).empty(); })) << type << " #" << nth;
        const std::string id = row.substr(0, row.find('|'));
        const std::string pid = row.substr(row.find('|') + 1, row.find('\n') - row.find('|') - 1);
        const std::string object = sql("SELECT OBJECT_ID FROM HVRAD_REQUEST WHERE ID = " + id + ";");
        if (response_type.empty()) {
            ASSERT_EQ(request(fsmreq::UPDATEREQUESTSTATUS, {id, "101"}), 0);
        } else {
            ASSERT_EQ(request(fsmreq::UPDATEREQUESTSTATUS, {id, "102"}), 0);
            ASSERT_EQ(request(fsmreq::INSERTRESPONSE, {id, object.substr(0, object.find('\n')), response_type, "104"}),
                      0);
            ASSERT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_RESPONSE WHERE REQUEST_ID = " + id + ";", "1\n"));
        }
        ASSERT_EQ(request(fsmreq::RESUMEPROCESS, {pid}), 0);
    }

};

constexpr const char* kEibAnswerOk = "Response Status: EIBG-000\n\n";

// Group texts at the gateway; an object's bindings walked in their order.
TEST_F(BusActions, KnxGroupsAndObjects) {
    ASSERT_NO_FATAL_FAILURE(section("3", "KNXSECTION1"));
    ASSERT_NO_FATAL_FAILURE(objects(
        "(21, 'EIBGROUP', '0', '1/1/1', 'EIS1', 3, 1, 0, 0), (22, 'EIBGROUP', '0', '1/1/2', 'EIS1', 3, 1, 0, 0), "
        "(23, 'EIBGROUP', '0', '1/1/3', 'EIS5', 3, 0, 0, 0), (24, 'EIBGROUP', '0', '1/1/4', 'EIS1', 3, 1, 0, 0), "
        "(25, 'EIBGROUP', '0', '1/1/5', 'EIS1', 3, 1, 0, 0), (26, 'EIBGROUP', '0', '1/1/6', 'EIS1', 9, 1, 0, 0), "
        "(30, 'EIBOBJECT', '0', '', '', -1, 1, 0, 0), (31, 'EIBOBJECT', '0', '', '', -1, 1, 0, 0), "
        "(32, 'EIBOBJECT', '0', '', '', -1, 1, 0, 0), (33, 'EIBOBJECT', '0', '', '', -1, 1, 0, 1), "
        "(34, 'EIBOBJECT', '0', '', '', -1, 1, 0, 0)"));
    ASSERT_NO_FATAL_FAILURE(relations(
        "(30, 21, NULL, NULL, NULL, 0, 'READ-ONLY', 'EIBGROUPOBJECT_RELATION'), "
        "(30, 22, NULL, NULL, NULL, 1, 'read-write', 'EIBGROUPOBJECT_RELATION'), "
        "(30, 23, NULL, NULL, NULL, 2, 'WRITE-ONLY', 'EIBGROUPOBJECT_RELATION'), "
        "(31, 21, NULL, NULL, NULL, 0, 'READ-ONLY', 'EIBGROUPOBJECT_RELATION'), "
        "(32, 21, NULL, NULL, NULL, 0, 'READ-WRITE', 'OTHER_RELATION'), "
        "(33, 25, NULL, NULL, NULL, 1, 'READ-WRITE', 'EIBGROUPOBJECT_RELATION'), "
        "(33, 24, NULL, NULL, NULL, 0, 'READ-WRITE', 'EIBGROUPOBJECT_RELATION'), "
        "(34, 26, NULL, NULL, NULL, 0, 'READ-WRITE', 'EIBGROUPOBJECT_RELATION'), "
        "(34, 22, NULL, NULL, NULL, 1, 'READ-WRITE', 'EIBGROUPOBJECT_RELATION')"));
    FakeGateway eib;
    ASSERT_NO_FATAL_FAILURE(eib.start(ghvra_eibcommand_socket_file, kEibAnswerOk));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());

    EXPECT_EQ(roe("21", "SETVALUE", "1"), 0);
    EXPECT_EQ(roe("21", "GETVALUE", "whatever"), 0);
    ASSERT_EQ(eib.requests().size(), 2u);
    EXPECT_EQ(eib.requests()[0], "Request: SENDEIBUSSETDATAGRAM\nSectionName: KNXSECTION1\nDestination: 1/1/1\n"
                                 "EISType: EIS1\nPayload: 1\n\n");
    EXPECT_EQ(eib.requests()[1], "Request: SENDEIBUSGETDATAGRAM\nSectionName: KNXSECTION1\nDestination: 1/1/1\n"
                                 "EISType: EIS1\nPayload: 0\n\n");

    const auto destinations = [&](size_t from) {
        std::string out;
        const auto all = eib.requests();
        for (size_t i = from; i < all.size(); ++i) {
            const size_t at = all[i].find("Destination: ");
            out += all[i].substr(at + 13, all[i].find('\n', at) - at - 13) + " ";
        }
        return out;
    };
    const struct {
        const char* id;
        const char* operation;
        int code;
        const char* groups;  // the groups the gateway was asked for, in order
    } cases[] = {
        {"30", "SETVALUE", 0, "1/1/2 "},       // read-only passed over, the write-only never reached
        {"30", "GETVALUE", 0, "1/1/2 "},       // read-write only
        {"31", "SETVALUE", 16, ""},            // only read-only
        {"31", "GETVALUE", 16, ""},
        {"32", "SETVALUE", 16, ""},            // no binding of its kind
        {"32", "GETVALUE", 16, ""},
        {"33", "GETVALUE", 0, "1/1/4 1/1/5 "},  // in ORDER_NUM
        {"34", "GETVALUE", 16, ""},            // the first group has no section: the walk ends with its code
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.operation);
        const size_t before = eib.requests().size();
        EXPECT_EQ(roe(c.id, c.operation, "1"), c.code);
        EXPECT_EQ(destinations(before), c.groups);
    }
    EXPECT_TRUE(core_printed("[hvrad] The operation cannot be performed because the object '30' is read-only"));
    EXPECT_TRUE(core_printed("[hvrad] The operation cannot be performed because the object '30' is not read-write"));
    EXPECT_TRUE(core_printed("[hvrad] The operation cannot be performed because the object '32' has no valid "
                             "relations with eibgroups"));
    // The flag is written before each read.
    std::vector<std::string> order;
    for (const auto& r : proxy_.requests()) {
        if (r.name == fsmreq::UPDATETRACKFLAGONREAD) order.push_back("flag " + r.params[0] + "=" + r.params[1]);
        if (r.name == fsmreq::SERVICE_RUNONELEMENT && (r.params[0] == "24" || r.params[0] == "25"))
            order.push_back("read " + r.params[0] + " " + r.params[1] + " " + r.params[3] + " " + r.params[5]);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"flag 33=1", "read 24 GETVALUE NO-OPTIONALS SERVICE", "flag 33=1",
                                               "read 25 GETVALUE NO-OPTIONALS SERVICE"}));
    EXPECT_TRUE(eventually("SELECT TRACK_FLAG FROM HVRAD_OBJECT WHERE ID = 33;", "1\n"));

    // The gateway's own code, then the gateway gone: the group's code is the object's.
    eib.stop();
    FakeGateway refusing;
    ASSERT_NO_FATAL_FAILURE(refusing.start(ghvra_eibcommand_socket_file, "Response Status: EIBG-142\n\n"));
    EXPECT_EQ(roe("21", "SETVALUE", "1"), 142);
    EXPECT_EQ(roe("30", "SETVALUE", "1"), 142);
    refusing.stop();
    unlink(ghvra_eibcommand_socket_file.c_str());
    EXPECT_EQ(roe("21", "SETVALUE", "1"), 105);
    EXPECT_EQ(roe("30", "GETVALUE", "1"), 105);
}

TEST_F(BusActions, KnxDeviceTakesItsValue) {
    ASSERT_NO_FATAL_FAILURE(objects("(40, 'EIBDEVICE', '0', '', '', -1, 0, 0, 0)"));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    EXPECT_EQ(roe("40", "SETVALUE", "1"), 0);
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 40;", "1\n"));
}

constexpr const char* kEchobusOk = "Response Status: ECHG-000\n\n";

// The waits of a module poll and a channel write: fresh requests per attempt,
// an answer ending the wait, a silent analog port ending the poll.
TEST_F(BusActions, EchobusWaits) {
    ASSERT_NO_FATAL_FAILURE(section("5", "ECHO1"));
    ASSERT_NO_FATAL_FAILURE(objects("(50, 'ECHOBUS_MODULE', '', '7', '', 5, 1, 0, 0), "
                                    "(51, 'ECHOBUS_MODULE', '', '8', '', 5, 0, 0, 0), "
                                    "(52, 'ECHOBUS_CHANNEL', '0', '3', 'ECHOBUS_DIGITAL_OUT', 5, 1, 0, 0), "
                                    "(53, 'ECHOBUS_CHANNEL', '0', '3', 'ECHOBUS_DIGITAL_OUT', 5, 1, 0, 0)"));
    ASSERT_NO_FATAL_FAILURE(relations("(50, 52, NULL, NULL, NULL, 0, NULL, 'ECHOBUS_RELATION')"));
    FakeGateway echobus;
    ASSERT_NO_FATAL_FAILURE(echobus.start(ghvra_echobuscommand_socket_file, kEchobusOk));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());

    // A silent digital module: three fresh pending requests, then 20.
    {
        const std::string start = std::to_string(time(nullptr));
        auto reply = std::async(std::launch::async, [] { return roe("50", "GETVALUE", "x"); });
        for (int n = 1; n <= 3; ++n) ASSERT_NO_FATAL_FAILURE(end_wait(n, "ECHOBUSGETVALUE", ""));
        EXPECT_EQ(reply.get(), 20);
        // Each expires two seconds after it was written.
        EXPECT_EQ(sql("SELECT OBJECT_ID, STATUS_ID, CALLER_ID, EXPIREDATETIME BETWEEN " + start + " + 2 AND " + start +
                      " + 12 FROM HVRAD_REQUEST ORDER BY ID;"),
                  "50|101|50|1\n50|101|50|1\n50|101|50|1\n");
        ASSERT_EQ(echobus.requests().size(), 3u);
        for (const auto& text : echobus.requests())
            EXPECT_EQ(text, "Request: SENDECHOBUSDATAGRAM\nSectionName: ECHO1\nDeviceType: DIGITAL\nCardNumber: 7\n"
                            "CommandType: ECHOBUS_POLLING\nPortNumber: 0\nValue: NO-VALUE\n\n");
        ASSERT_EQ(sql("DELETE FROM HVRAD_REQUEST;"), "");
    }
    // A channel answered in the second attempt: 0, and its request and response are gone.
    {
        auto reply = std::async(std::launch::async, [] { return roe("52", "SETVALUE", "1"); });
        ASSERT_NO_FATAL_FAILURE(end_wait(1, "ECHOBUSSETVALUE", ""));
        ASSERT_NO_FATAL_FAILURE(end_wait(2, "ECHOBUSSETVALUE", "ECHOBUSSETVALUERESPONSE"));
        EXPECT_EQ(reply.get(), 0);
        EXPECT_TRUE(eventually("SELECT STATUS_ID FROM HVRAD_REQUEST ORDER BY ID;", "101\n"));
        EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_RESPONSE;", "0\n"));
        ASSERT_EQ(echobus.requests().size(), 5u);
        EXPECT_EQ(echobus.requests()[4], "Request: SENDECHOBUSDATAGRAM\nSectionName: ECHO1\nDeviceType: DIGITAL\n"
                                         "CardNumber: 7\nCommandType: ECHOBUS_DIGITAL_OUT\nPortNumber: 3\nValue: 1\n\n");
        ASSERT_EQ(sql("DELETE FROM HVRAD_REQUEST;"), "");
    }
    // An analog module whose first port stays silent never polls the second.
    {
        auto reply = std::async(std::launch::async, [] { return roe("51", "GETVALUE", "x"); });
        for (int n = 1; n <= 3; ++n) ASSERT_NO_FATAL_FAILURE(end_wait(n, "ECHOBUSGETVALUE", ""));
        EXPECT_EQ(reply.get(), 20);
        const auto all = echobus.requests();
        ASSERT_EQ(all.size(), 8u);
        for (size_t i = 5; i < all.size(); ++i) {
            EXPECT_NE(all[i].find("DeviceType: ANALOGIC\nCardNumber: 8\n"), std::string::npos);
            EXPECT_NE(all[i].find("PortNumber: 1\n"), std::string::npos);
        }
    }
    // A channel without a module: 16 before anything is sent.
    EXPECT_EQ(roe("53", "SETVALUE", "1"), 16);
    EXPECT_EQ(echobus.requests().size(), 8u);
}

// A zone: the command, the stored state, the members notified always, the
// automatisms only on a change.
TEST_F(BusActions, EchobusZone) {
    ASSERT_NO_FATAL_FAILURE(section("5", "ECHO1"));
    ASSERT_NO_FATAL_FAILURE(objects("(60, 'ECHOBUS_ZONE', '1', '4', 'echobuszone_ncmd', 5, 1, 0, 0), "
                                    "(61, 'ECHOBUS_CHANNEL', '1', '3', 'ECHOBUS_DIGITAL_OUT', 5, 1, 0, 0), "
                                    "(62, 'CLOCK', '-', '', '', -1, 0, 0, 0), "
                                    "(63, 'ECHOBUS_ZONE', '1', '4', 'ECHOBUSZONE_OTHER', 5, 1, 0, 0)"));
    ASSERT_NO_FATAL_FAILURE(relations("(60, 61, NULL, NULL, NULL, 0, NULL, 'ECHOBUSZONE_RELATION'), "
                                      "(60, 62, 'NO-CONDITION', 'SETVALUE', '$NVAL', 1, NULL, 'AUTOMATISM')"));
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT_RELATION SET OPTIONAL = 'opt1' WHERE CHILDOBJ_ID = 62;"), "");
    FakeGateway echobus;
    ASSERT_NO_FATAL_FAILURE(echobus.start(ghvra_echobuscommand_socket_file, kEchobusOk));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());

    // Set to its current value: sent, nothing stored, no automatism, the member still told.
    EXPECT_EQ(roe("60", "SETVALUE", "1"), 0);
    ASSERT_TRUE(echobus.received(1));
    EXPECT_EQ(echobus.requests()[0], "Request: SENDECHOBUSDATAGRAM\nSectionName: ECHO1\nDeviceType: DIGITAL\n"
                                     "CardNumber: echobuszone_ncmd\nCommandType: ECHOBUS_ZONE\nPortNumber: 4\n"
                                     "Value: 1\n\n");
    EXPECT_TRUE(wait_until([&] { return sent(fsmreq::RECEIVEECHOBUSDATAGRAM).size() == 1; }));
    EXPECT_EQ(sent(fsmreq::RECEIVEECHOBUSDATAGRAM), std::vector<std::string>{"61|1"});
    EXPECT_TRUE(core_printed("[hvrad] Automatisms ignored due to zone status unchanged for zone object id 60"));
    EXPECT_TRUE(sent(fsmreq::UPDATEECHOBUSZONESTATUS).empty());
    EXPECT_TRUE(sent(fsmreq::SERVICE_RUNONELEMENT).size() == 1);  // the test's own

    // A change: stored, the automatism fired with the negated value.
    EXPECT_EQ(roe("60", "SETVALUE", "0"), 0);
    EXPECT_TRUE(eventually("SELECT ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (60, 62) ORDER BY ID;",
                           "60|0\n62|1\n"));
    EXPECT_EQ(sent(fsmreq::UPDATEECHOBUSZONESTATUS), std::vector<std::string>{"60|0"});
    EXPECT_TRUE(wait_until([&] { return sent(fsmreq::RECEIVEECHOBUSDATAGRAM).size() == 2; }));
    EXPECT_EQ(sent(fsmreq::RECEIVEECHOBUSDATAGRAM)[1], "61|0");
    const auto fired = sent(fsmreq::SERVICE_RUNONELEMENT);
    EXPECT_NE(std::find(fired.begin(), fired.end(), "62|SETVALUE|1|opt1|NO-HASHCODE|SERVICE"), fired.end());

    // Another command type: 12, nothing sent.
    EXPECT_EQ(roe("63", "SETVALUE", "0"), 12);
    EXPECT_EQ(echobus.requests().size(), 2u);
    // The gateway's refusal reaches the caller.
    echobus.stop();
    unlink(ghvra_echobuscommand_socket_file.c_str());
    EXPECT_EQ(roe("60", "SETVALUE", "0"), 205);
}

// IBS, infrared and lighting: their texts, the IBS pending mark, the IR track.
TEST_F(BusActions, IbsInfraredAndLighting) {
    ASSERT_NO_FATAL_FAILURE(section("5", "BUS1"));
    ASSERT_NO_FATAL_FAILURE(objects("(70, 'IBS_MODULE', '', '0A01', 'T1', 5, 0, 0, 0), "
                                    "(71, 'IBS_CHANNEL', '0', '2', 'BYTE', 5, 0, 0, 0), "
                                    "(72, 'IBS_CHANNEL', '0', '2', 'BYTE', 99, 0, 0, 0), "
                                    "(80, 'IRCOMMAND', '', 'code12', 'TV', 5, 0, 1, 0), "
                                    "(90, 'MARTIN', '', 'cue7', 'SCENE', 5, 0, 0, 0)"));
    ASSERT_NO_FATAL_FAILURE(relations("(70, 71, NULL, NULL, NULL, 0, NULL, 'IBS_RELATION')"));
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET STATUS_ID = 1 WHERE ID = 71;"), "");
    FakeGateway ibs, lintronic;
    ASSERT_NO_FATAL_FAILURE(ibs.start(ghvra_ibscommand_socket_file, "Response Status: IBSG-0000\n\n"));
    ASSERT_NO_FATAL_FAILURE(lintronic.start(ghvra_lintroniccommand_socket_file, "Response Status: LINT-0000\n\n"));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());

    // No module parent: 16 before the (missing) section is looked up.
    EXPECT_EQ(roe("72", "SETVALUE", "FF"), 16);
    EXPECT_TRUE(core_printed("error processing object id 72: no parent ibs module defined"));
    EXPECT_EQ(roe("71", "SETVALUE", "FF"), 0);
    ASSERT_EQ(ibs.requests().size(), 1u);
    EXPECT_EQ(ibs.requests()[0], "Request: SENDIBSSETDATAGRAM\nSectionName: BUS1\nDestinationDevice: 0A01\n"
                                 "DestinationChannel: 2\nDestinationType: T1\nDataType: BYTE\nPayload: FF\n\n");
    EXPECT_TRUE(eventually("SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = 71;", "2\n"));

    EXPECT_EQ(roe("80", "SENDIR", "pressed"), 0);
    ASSERT_EQ(lintronic.requests().size(), 1u);
    EXPECT_EQ(lintronic.requests()[0],
              "Request: SENDLINTRONICDATAGRAM\nSectionName: BUS1\nDevice: TV\nCommand: 039\nPayload: code12\n\n");
    EXPECT_TRUE(wait_until([&] { return sent(fsmreq::INSERTTRACKMESSAGE).size() == 1; }));
    const auto track = proxy_.named(fsmreq::INSERTTRACKMESSAGE);
    ASSERT_EQ(track.size(), 1u);
    EXPECT_EQ(track[0].params[0], "80");
    EXPECT_EQ(track[0].params[1], "pressed");
    EXPECT_EQ(track[0].params[5], "NO-OPTIONALS");

    EXPECT_EQ(roe("90", "LOAD", "x"), 0);
    EXPECT_EQ(ibs.requests().size(), 1u);
    EXPECT_EQ(lintronic.requests().size(), 1u);
}

}  // namespace
