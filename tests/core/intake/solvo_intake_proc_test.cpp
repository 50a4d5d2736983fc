// The Solvo bus through the real core and main manager: group values reported
// by the gateway (hvracmd as its script) reach their objects, and the load
// polling sends one property read per load manager to a fake gateway.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dbsettings_gateways.h"
#include "fake_gateway.h"
#include "fsmcore_requests.h"
#include "intake_fixture.h"
#include "solvo_plant_fixture.h"
#include "testsupport.h"

using hvratest::Sent;
using hvratest::Sents;

namespace {

constexpr const char* kNameService = "/tmp/RWmvxs/hvrad/nameservice.conf";
constexpr const char* kSolvoOk = "Response Status: SOLVOG-0000\n\n";

class SolvoCore : public hvratest::IntakeFixture {
protected:
    void SetUp() override {
        IntakeFixture::SetUp();
        ASSERT_EQ(sql(solvotest::kPlant), "");
        ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    }
    Sents sent_by(std::string_view request, const std::string& items, int code = 0) {
        EXPECT_EQ(hvracmd(request, items), code);
        EXPECT_TRUE(idle());
        return taken(request);
    }
};

Sent update(const std::string& id, const std::string& value) { return {"UPDATETESOLVOOBJECTSTATUS", {id, value}}; }
Sent track(const std::string& id, const std::string& value) {
    return {"INSERTTRACKMESSAGE", {id, value, "*", "*", "*", "NO-OPTIONALS"}};
}

// A value that differs is written; letter case alone is no change; a tracked
// object (13) is tracked on every report; no related object fires.
TEST_F(SolvoCore, GroupValuesReachTheirObjects) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, "
                  "ACTION_VALUE, ORDER_NUM, RELATION_WEB_TIPOLOGY) VALUES (10, 11, '', 'SETVALUE', '$VAL', 1, "
                  "'LOGIC_RELATION');"),
              "");
    const struct {
        const char* what;
        std::string items;
        Sents sent;
    } cases[] = {
        {"changed, untracked, its relation not fired", "10|55", {update("10", "55")}},
        {"unchanged", "10|55", {}},
        {"tracked, other letters: tracked alone", "13|ON", {track("13", "ON")}},
        {"tracked and changed", "13|off", {update("13", "off"), track("13", "off")}},
        {"the id as received", "011|9", {update("011", "9")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sent_by(fsmreq::RECEIVESOLVODATAGRAMGA, c.items), c.sent);
        ASSERT_TRUE(drained());
    }
    EXPECT_EQ(sql("SELECT ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (10, 11, 13) ORDER BY ID;"),
              "10|55\n11|9\n13|off\n");
    EXPECT_TRUE(core_.printed("[hvrad] Receiving datagram from SolvoGateway: ObjectID->'13', Payload->'ON'"));
}

// Refusals answer their code and send nothing.
TEST_F(SolvoCore, GroupValueRefusals) {
    const struct {
        std::vector<std::string> params;
        int code;
    } cases[] = {
        {{"10"}, 11},
        {{"10", "1", "x"}, 11},
        {{"abc", "1"}, 12},
        {{"-5", "1"}, 12},
        {{"4294967306", "1"}, 12},  // 10 past 32 bits
        {{"999", "1"}, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params[0]);
        EXPECT_EQ(request(fsmreq::RECEIVESOLVODATAGRAMGA, c.params), c.code);
        ASSERT_TRUE(idle());
        EXPECT_EQ(taken(fsmreq::RECEIVESOLVODATAGRAMGA), Sents{});
    }
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receivesolvodatagramGA error too few or too much parameters, "
                              "ObjectID, Payload are needed"));
}

std::string property_read(const std::string& device, const std::string& oi, const std::string& pid,
                          const std::string& start, const std::string& noe) {
    return "Request: SENDSOLVOPROPERTYREADDATAGRAM\nSectionName: SOLVOEIBD\nSource: 1.1.254\n"
           "Destination: " + device + "\nObjectIndex: " + oi + "\nPropertyID: " + pid + "\nStartAddress: " +
           start + "\nElementCount: " + noe + "\n\n";
}

// Three load managers of two sensor rows each: three reads, the coordinates
// as stored, the box's own address as source; answered 0 whatever the
// gateway said.
TEST_F(SolvoCore, LoadPollingReadsEachDeviceOnce) {
    hvratest::make_dirs("/tmp/RWmvxs/hvrad");
    hvratest::write_file(kNameService, "EIB_LOG_LEVEL=0 EIB_HW_ADDRESS=11FE\n");
    hvratest::FakeGateway solvo;
    ASSERT_NO_FATAL_FAILURE(solvo.start(ghvra_solvocommand_socket_file, "Response Status: SOLVOG-2010\n\n"));
    EXPECT_EQ(request(fsmreq::UPDATESOLVOLOAD), 0);
    ASSERT_TRUE(idle());
    EXPECT_EQ(solvo.requests(), (std::vector<std::string>{property_read("1201", "4", "7", "0", "2"),
                                                          property_read("1202", "4", "7", "2", "2"),
                                                          property_read("1203", "5", "7", "0", "1")}));
}

// Nothing to poll, no own address, a parameter: nothing is sent.
TEST_F(SolvoCore, LoadPollingSendsNothing) {
    hvratest::FakeGateway solvo;
    ASSERT_NO_FATAL_FAILURE(solvo.start(ghvra_solvocommand_socket_file, kSolvoOk));
    // No name-service file (an earlier test of this run may have left one).
    unlink(kNameService);
    EXPECT_EQ(request(fsmreq::UPDATESOLVOLOAD), 13);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_updatesolvoload error: no webserver address defined"));

    hvratest::make_dirs("/tmp/RWmvxs/hvrad");
    hvratest::write_file(kNameService, "EIB_HW_ADDRESS=11FE\n");
    EXPECT_EQ(request(fsmreq::UPDATESOLVOLOAD, {"1"}), 11);
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_updatesolvoload error too few or too much parameters: No "
                              "parameters needed"));

    ASSERT_EQ(sql("DELETE FROM HVRAD_SOLVO_GROUPADDRESSES WHERE DPT = 'PDTSensoreCorrente';"), "");
    EXPECT_EQ(request(fsmreq::UPDATESOLVOLOAD), 0);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(solvo.requests().empty());
}

}  // namespace
