// The TECHNOLIFEdom domotics and Solvo object actions through the real core
// and main manager, with stand-in gateways at the TECHNOLIFEdom, Solvo,
// Solvo audio and SAI command sockets recording what each action sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbsettings_gateways.h"
#include "fake_gateway.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "object_loading.h"
#include "testsupport.h"

using namespace coretest;
using hvratest::FakeGateway;
using hvratest::wait_until;

namespace {

class SolvoTechnolife : public ModelFixture {
protected:
    static int roe(const std::string& id, const std::string& operation, const std::string& payload,
                   const std::string& optionals = "NO-OPTIONALS", const std::string& hashcode = "NO-HASHCODE") {
        return request(fsmreq::SERVICE_RUNONELEMENT, {id, operation, payload, optionals, hashcode, "WEB-HALVORA_SOAP"});
    }
    // Objects by (ID, TYPE, CURRENT_VALUE, MSP, VALUES_TYPE, COMMUNICATIONSECTION_ID, STATUS_ID).
    static void objects(const std::string& rows) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, CURRENT_VALUE, MSP, VALUES_TYPE, COMMUNICATIONSECTION_ID, "
                      "STATUS_ID) VALUES " +
                      rows + ";"),
                  "");
    }
    // Relations by (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY).
    static void relations(const std::string& rows) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY) VALUES " +
                      rows + ";"),
                  "");
    }
    static void section(const std::string& id, const std::string& name) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (" + id + ", '" + name +
                      "', 'BUS');"),
                  "");
    }
    // The request text of the TECHNOLIFEdom gateway for the six values.
    static std::string tld(const std::string& device, const std::string& channel, const std::string& property,
                           const std::string& command, const std::string& value) {
        return "Request: SENDTECHNOLIFEdomDATAGRAM\nSectionName: TLD1\nDeviceID: " + device + "\nChannelID: " +
               channel + "\nPropertyID: " + property + "\nCommandType: " + command + "\nValue: " + value + "\n\n";
    }
};

constexpr const char* kTldOk = "Response Status: TLDG-0000\n\n";

TEST_F(SolvoTechnolife, TechnolifeDomotics) {
    ASSERT_NO_FATAL_FAILURE(section("7", "TLD1"));
    ASSERT_NO_FATAL_FAILURE(objects(
        "(10, 'TECHNOLIFEdom_DEVICE', '', '', '', 7, 0), (11, 'TECHNOLIFEdom_CHANNEL', '', '', '', 7, 0), "
        "(12, 'TECHNOLIFEdom_PROPERTY', '', '', '', 7, 0), (13, 'TECHNOLIFEdom_PROPERTY', '', '', '', 7, 0), "
        "(14, 'TECHNOLIFEdom_ZONE', '', '', '', 7, 0), (15, 'TECHNOLIFEdom_CHANNEL', '', '', '', 7, 0), "
        "(16, 'TECHNOLIFEdom_CUSTOMOBJECT_THERMOMODE', '0', '', '', 7, 0), "
        "(17, 'TECHNOLIFEdom_CUSTOMOBJECT_SEASON', '1', '', '', 7, 0), "
        "(20, 'TECHNOLIFEdom_CHANNEL', '', '', '', 7, 0), (21, 'TECHNOLIFEdom_PROPERTY', '', '', '', 7, 0), "
        "(22, 'TECHNOLIFEdom_CUSTOMOBJECT_THERMOMODE', '1', '', '', 7, 0), "
        "(23, 'TECHNOLIFEdom_CUSTOMOBJECT_SEASON', '', '', '', 7, 0)"));
    ASSERT_NO_FATAL_FAILURE(relations(
        "(10, 11, 'TECHNOLIFEdom_DEVICECHANNEL_RELATION'), "
        "(11, 12, 'TECHNOLIFEdom_CHANNELPROPERTY_LOADLIMIT_RELATION'), "
        "(11, 13, 'TECHNOLIFEdom_CHANNELPROPERTY_FADERGB_RELATION'), "
        "(11, 16, 'TECHNOLIFEdom_CUSTOMOBJECT_THERMOMODE_RELATION'), "
        "(12, 16, 'TECHNOLIFEdom_CUSTOMOBJECT_THERMOMODE_RELATION'), "
        "(11, 17, 'TECHNOLIFEdom_CUSTOMOBJECT_SEASON_RELATION'), "
        "(12, 17, 'TECHNOLIFEdom_CUSTOMOBJECT_SEASON_RELATION'), "
        "(10, 20, 'TECHNOLIFEdom_DEVICECHANNEL_RELATION'), "
        "(20, 21, 'TECHNOLIFEdom_CHANNELPROPERTY_THERMOMODE_RELATION'), "
        "(20, 22, 'TECHNOLIFEdom_CUSTOMOBJECT_THERMOMODE_RELATION'), "
        "(21, 22, 'TECHNOLIFEdom_CUSTOMOBJECT_THERMOMODE_RELATION'), "
        "(20, 23, 'TECHNOLIFEdom_CUSTOMOBJECT_SEASON_RELATION'), "
        "(21, 23, 'TECHNOLIFEdom_CUSTOMOBJECT_SEASON_RELATION')"));
    FakeGateway gateway;
    ASSERT_NO_FATAL_FAILURE(gateway.start(ghvra_technolifedomcommand_socket_file, kTldOk));
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());

    const struct {
        const char* id;
        const char* operation;
        const char* payload;
        int result;
        std::string sent;  // empty: nothing reaches the gateway
    } cases[] = {
        {"11", "SETVALUE", "55", 0, tld("10", "11", "UNKNOWN", "SETVALUE", "55")},
        {"11", "ONOFF", "1", 0, tld("10", "11", "UNKNOWN", "TECHNOLIFEdom_DIMMERONOFF", "1")},
        {"11", "SETVALUE_NORMAL", "3", 0, tld("10", "11", "UNKNOWN", "TECHNOLIFEdom_NCMD", "3")},
        {"11", "SETVALUE_FORCED", "4", 0, tld("10", "11", "UNKNOWN", "TECHNOLIFEdom_FORCE", "4")},
        {"12", "SETVALUE", "21.5", 0, tld("10", "11", "12", "TECHNOLIFEdom_PROPERTY_SETVALUE", "21.5")},
        {"13", "GETVALUE", "x", 0, tld("10", "11", "13", "TECHNOLIFEdom_PROPERTY_GETVALUE", "")},
        {"14", "SETVALUE", "1", 0, tld("14", "UNKNOWN", "UNKNOWN", "TECHNOLIFEdom_ZONE", "1")},
        {"14", "SETVALUE_NORMAL", "0", 0, tld("14", "UNKNOWN", "UNKNOWN", "TECHNOLIFEdom_ZONE_NCMD", "0")},
        {"14", "SETVALUE_FORCED", "1", 0, tld("14", "UNKNOWN", "UNKNOWN", "TECHNOLIFEdom_ZONE_FORCE", "1")},
        // mode 2 with season 1: 2 + 4
        {"16", "SETVALUE", "2", 0, tld("10", "11", "12", "TECHNOLIFEdom_PROPERTY_SETVALUE", "6")},
        // season 0 with mode 0
        {"17", "SETVALUE", "0", 0, tld("10", "11", "12", "TECHNOLIFEdom_PROPERTY_SETVALUE", "0")},
        // an empty season counts 0: the mode alone
        {"22", "SETVALUE", "1", 0, tld("10", "20", "21", "TECHNOLIFEdom_PROPERTY_SETVALUE", "1")},
        // the season with mode 1 stored
        {"23", "SETVALUE", "1", 0, tld("10", "20", "21", "TECHNOLIFEdom_PROPERTY_SETVALUE", "5")},
        {"16", "SETVALUE", "3", 12, ""},
        {"17", "SETVALUE", "2", 12, ""},
        // a channel without a device
        {"15", "SETVALUE", "1", 16, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.operation + " " + c.payload);
        gateway.clear();
        EXPECT_EQ(roe(c.id, c.operation, c.payload), c.result);
        if (c.sent.empty()) {
            EXPECT_TRUE(gateway.requests().empty());
        } else {
            ASSERT_TRUE(gateway.received(1));
            EXPECT_EQ(gateway.requests()[0], c.sent);
        }
    }
    EXPECT_TRUE(wait_until([&] { return core_.printed("parameter <3> not allowed, values [0,1,2]"); }));
    EXPECT_TRUE(wait_until([&] { return core_.printed("parameter <2> not allowed, values [0,1]"); }));
    // The custom objects keep their stored values: the device reports them.
    EXPECT_EQ(sql("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (16, 17) ORDER BY ID;"), "0\n1\n");

    // An answer of two lines is not one status line.
    gateway.stop();
    FakeGateway chatty;
    ASSERT_NO_FATAL_FAILURE(
        chatty.start(ghvra_technolifedomcommand_socket_file, "Response Status: TLDG-0000\nMore: 1\n\n"));
    EXPECT_EQ(roe("11", "SETVALUE", "1"), 2107);
    chatty.stop();
    unlink(ghvra_technolifedomcommand_socket_file.c_str());
    EXPECT_EQ(roe("11", "SETVALUE", "1"), 2105);
}

constexpr const char* kPin = "73915";

TEST_F(SolvoTechnolife, SolvoObjectsAndPartializations) {
    ASSERT_NO_FATAL_FAILURE(section("3", "SOLVOEIBD"));
    ASSERT_NO_FATAL_FAILURE(section("4", "SOLVOAUDIOEIBD"));
    ASSERT_NO_FATAL_FAILURE(section("5", "OTHERBUS"));
    ASSERT_NO_FATAL_FAILURE(section("6", "SAIEIBD"));
    ASSERT_NO_FATAL_FAILURE(objects(
        "(30, 'SOLVOOBJ', '0', '1/2/3', '', 3, 0), (31, 'SOLVOOBJ', '0', '', '', 4, 0), "
        "(32, 'SOLVOOBJ', '0', '', '', 3, 0), (33, 'SOLVOOBJ', '0', '', '', 5, 0), "
        "(40, 'SOLVOIDX', '0', '', '', 6, -2), (41, 'SOLVOIDX', '0', '', '', 6, 1), "
        "(42, 'SOLVOOBJ', '0', '', '', 3, 0), (50, 'SOLVOEVS', '0', '', '', 3, 0)"));
    ASSERT_EQ(sql("INSERT INTO HVRAD_SOLVO_OBJECTS (ARRAY_INDEX, OBJECT_ID, DPT) VALUES (7, 30, 'DPTSwitch'), "
                  "(9, 30, 'DPTSwitch'), (2, 31, 'DPTScaling'), (5, 32, 'DPTClimaForcedOff'), (1, 33, 'DPTSwitch');"),
              "");
    ASSERT_EQ(sql("INSERT INTO HVRAD_SOLVO_GROUPADDRESSES (GROUPOBJECT_ID, OBJECT_ID, DEVICEADDRESS, OI, PID, "
                  "STARTINDEX, NOE, DPT) VALUES (-1, 30, '1.1.4', '0', '14', '1', '1', 'DPTVersion');"),
              "");
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY, OPTIONAL) "
                  "VALUES (40, 42, 'SOLVO_IDXOBJ_RELATION', 'tag_complex_element=''state''');"),
              "");
    FakeGateway solvo, audio, sai;
    ASSERT_NO_FATAL_FAILURE(solvo.start(ghvra_solvocommand_socket_file, "Response Status: SOLVOG-0000\n\n"));
    ASSERT_NO_FATAL_FAILURE(audio.start(ghvra_solvoaudiocommand_socket_file, "Response Status: SAUG-0000\n\n"));
    ASSERT_NO_FATAL_FAILURE(sai.start(ghvra_saicommand_socket_file, "Response Status: SAIG-0000\n\n"));
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());

    // Two Solvo object rows: two requests, in row order, one reply.
    EXPECT_EQ(roe("30", "SETVALUE", "1"), 0);
    ASSERT_TRUE(solvo.received(2));
    EXPECT_EQ(solvo.requests()[0],
              "Request: SENDSOLVOOBJECTVALUEDATAGRAM\nSectionName: SOLVOEIBD\nIndex: 7\nObjectId: 30\nPayload: 1\n\n");
    EXPECT_EQ(solvo.requests()[1],
              "Request: SENDSOLVOOBJECTVALUEDATAGRAM\nSectionName: SOLVOEIBD\nIndex: 9\nObjectId: 30\nPayload: 1\n\n");
    // The audio link by its section name.
    EXPECT_EQ(roe("31", "SETVALUE", "40"), 0);
    ASSERT_TRUE(audio.received(1));
    EXPECT_EQ(audio.requests()[0], "Request: SENDSOLVOAUDIOOBJECTVALUEDATAGRAM\nSectionName: SOLVOAUDIOEIBD\nIndex: "
                                   "2\nObjectId: 31\nPayload: 40\n\n");
    solvo.clear();
    const struct {
        const char* id;
        const char* operation;
        const char* optionals;
        int result;
    } refused[] = {
        {"32", "SETVALUE", "NO-OPTIONALS", 16},  // only excluded data point types
        {"33", "SETVALUE", "NO-OPTIONALS", 16},  // a section that is no Solvo link
        {"30", "SETVALUE", "SOMETHING", 12},
        {"41", "SETVALUE", "NO-OPTIONALS", 12},  // not a partialization
        {"41", "GETVALUE", "NO-OPTIONALS", 12},
        {"30", "PROPREAD", "DPT'Version", 16},  // a quote is data, not statement text
        {"50", "SETVALUE", "NO-OPTIONALS", -1},  // an event state without its function property
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.id) + " " + c.operation + " " + c.optionals);
        EXPECT_EQ(roe(c.id, c.operation, "1", c.optionals, kPin), c.result);
    }
    EXPECT_TRUE(solvo.requests().empty());

    // SYNCDB: the value stored through the core, then the gateway aligned.
    EXPECT_EQ(roe("30", "SETVALUE", "1", "SYNCDB"), 0);
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 30;", "1\n"));
    ASSERT_TRUE(solvo.received(1));
    EXPECT_EQ(solvo.requests()[0], "Request: ALIGNSOLVOOBJECTVALUE\nSectionName: NO-VALUE\nObjectId: 30\nPayload: 1\n\n");
    solvo.clear();
    EXPECT_EQ(roe("30", "GETVALUE", "x"), 0);
    ASSERT_TRUE(solvo.received(1));
    EXPECT_EQ(solvo.requests()[0], "Request: SENDSOLVOGROUPVALUEREADDATAGRAM\nSectionName: SOLVOEIBD\nDestination: "
                                   "1/2/3\n\n");
    solvo.clear();
    EXPECT_EQ(roe("30", "PROPREAD", "x", "DPTVersion"), 0);
    ASSERT_TRUE(solvo.received(1));
    EXPECT_EQ(solvo.requests()[0],
              "Request: SENDSOLVOPROPERTYREADDATAGRAM\nSectionName: SOLVOEIBD\nSource: NO-VALUE\nDestination: "
              "1.1.4\nObjectIndex: 0\nPropertyID: 14\nStartAddress: 1\nElementCount: 1\n\n");

    // SAI: no PIN refused on set, sent on get; the PIN as the Pin field.
    EXPECT_EQ(roe("40", "SETVALUE", "1", "NO-OPTIONALS", "no-hashcode"), 29);
    EXPECT_TRUE(sai.requests().empty());
    EXPECT_EQ(roe("40", "SETVALUE", "1", "NO-OPTIONALS", kPin), 0);
    EXPECT_EQ(roe("40", "SETVALUE", "0", "SYNCDB", kPin), 0);
    EXPECT_EQ(roe("40", "GETVALUE", "x", "NO-OPTIONALS", "NO-HASHCODE"), 0);
    ASSERT_TRUE(sai.received(3));
    const std::string pin(kPin);
    EXPECT_EQ(sai.requests()[0], "Request: SENDSAIPARTIALIZATIONSETVALUE\nSectionName: SAIEIBD\nPin: " + pin +
                                     "\nPartializationID: 40\nNewValue: 1\n\n");
    EXPECT_EQ(sai.requests()[1], "Request: ALIGNSAIPARTIALIZATIONVALUE\nSectionName: NO-VALUE\nPin: " + pin +
                                     "\nPartializationID: 40\nNewValue: 0\n\n");
    EXPECT_EQ(sai.requests()[2], "Request: SENDSAIPARTIALIZATIONGETVALUE\nSectionName: SAIEIBD\nPin: NO-HASHCODE\n\n");

    // A failing SAI exchange logs without the PIN either.
    sai.stop();
    unlink(ghvra_saicommand_socket_file.c_str());
    EXPECT_EQ(roe("40", "SETVALUE", "1", "NO-OPTIONALS", kPin), 2205);
    EXPECT_TRUE(hvratest::syslog_caught_up());
    for (const auto& line : hvratest::syslog_lines()) EXPECT_EQ(line.find(kPin), std::string::npos) << line;
    EXPECT_FALSE(core_.printed(kPin));
    EXPECT_FALSE(manager_.printed(kPin));
}

// The audio channel's index object: one found, two refused.
TEST_F(SolvoTechnolife, AudioIndexOfAChannel) {
    ASSERT_NO_FATAL_FAILURE(objects("(60, 'SOLVOIDX', '4', '', 'CH_RadioFM', 3, 0), "
                                    "(61, 'SOLVOIDX', '5', '', 'CH_RCAInput', 3, 0), "
                                    "(62, 'SOLVOIDX', '5', '', 'CH_Chiamata', 3, 0), "
                                    "(63, 'SOLVOIDX', '6', '', 'OTHER', 3, 0)"));
    ASSERT_NO_FATAL_FAILURE(start_manager());
    std::unique_ptr<hvrad_object> found;
    EXPECT_EQ(find_solvoaudioindex_by_audiochannel(4, found), 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Id, 60);
    EXPECT_EQ(found->Values_Type, "CH_RadioFM");
    EXPECT_EQ(find_solvoaudioindex_by_audiochannel(5, found), 15);
    EXPECT_FALSE(found);
    EXPECT_EQ(find_solvoaudioindex_by_audiochannel(6, found), 16);
}

}  // namespace
