// The Vivaldi and Tutondo actions through the real core and main manager,
// with recording stand-ins at the Vivaldi, Tutondo and MondoT command sockets:
// the exact command each operation sends, the steps built on the future
// value, the checks that send nothing, the address lookups and the routing
// of Tutondo members by section name.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dbsettings_gateways.h"
#include "fake_gateway.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"

using namespace coretest;
using hvratest::FakeGateway;

namespace {

struct Case {
    const char* id;
    const char* operation;
    const char* payload;
    int code;
    const char* gateway;  // the gateway that must receive the command; "" none
    std::string sent;     // its request lines after "Request: ", without the closing empty line
};

class AudioActions : public ModelFixture {
protected:
    // Objects by (ID, TYPE, MSP, CURRENT_VALUE, VALUES_TYPE, COMMUNICATIONSECTION_ID, IS_WRITABLE).
    static void objects(const std::string& rows) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, MSP, CURRENT_VALUE, VALUES_TYPE, COMMUNICATIONSECTION_ID, "
                      "IS_WRITABLE) SELECT column1, column2, column3, column4, column5, column6, column7 FROM (VALUES " +
                      rows + ");"),
                  "");
    }
    // Relations by (PARENTOBJ_ID, CHILDOBJ_ID).
    static void relations(const std::string& rows) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY, ORDER_NUM) "
                      "SELECT column1, column2, 'X', 0 FROM (VALUES " +
                      rows + ");"),
                  "");
    }
    static void sections(const std::string& rows) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) SELECT column1, column2, 'BUS' FROM "
                      "(VALUES " +
                      rows + ");"),
                  "");
    }
    static int roe(const Case& c) {
        return request(fsmreq::SERVICE_RUNONELEMENT,
                       {c.id, c.operation, c.payload, "NO-OPTIONALS", "NO-HASHCODE", "WEB-HALVORA_SOAP"});
    }
    void gateway(const std::string& name, const std::string& socket, const std::string& answer) {
        auto& g = gateways_[name];
        g.stop();
        g.start(socket, answer);
    }
    void run(const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.id) + " " + c.operation + " '" + c.payload + "'");
            std::map<std::string, size_t> before;
            for (const auto& [name, g] : gateways_) before[name] = g.requests().size();
            EXPECT_EQ(roe(c), c.code);
            for (const auto& [name, g] : gateways_) {
                const auto all = g.requests();
                std::vector<std::string> fresh(all.begin() + static_cast<long>(before[name]), all.end());
                if (name == c.gateway)
                    EXPECT_EQ(fresh, std::vector<std::string>{"Request: " + c.sent + "\n\n"}) << name;
                else
                    EXPECT_TRUE(fresh.empty()) << name << " got " << (fresh.empty() ? "" : fresh[0]);
            }
        }
    }
    std::map<std::string, FakeGateway> gateways_;
};

// The set datagram with `value` in the slot named `tag` and NO-CHANGE elsewhere.
std::string set_datagram(const std::string& rc20, const std::string& tag, const std::string& value) {
    std::string text = "SENDVIVALDISETDATAGRAM\nSectionName: VIVSEC\nCentralNumber: 1\nCommand: 1\nRC20_Number: " + rc20;
    for (const char* slot : {"RC20_OnOff", "RC20_Volume", "RC20_High", "RC20_Low", "RC20_Channel", "RC20_Cd",
                             "RC20_Track", "RC20_Tuner"})
        text += std::string("\n") + slot + ": " + (tag == slot ? value : "NO-CHANGE");
    return text;
}

TEST_F(AudioActions, VivaldiRoomControls) {
    ASSERT_NO_FATAL_FAILURE(sections("(5, 'VIVSEC')"));
    ASSERT_NO_FATAL_FAILURE(objects(
        "(1, 'VIVALDI_CENTRAL', '1', '', '', 5, 1), (30, 'VIVALDI_RC20', '7', '', '', 5, 1), "
        "(31, 'VIVALDI_RC20', '8', '', '', 5, 1), (32, 'VIVALDI_RC20', '9', '', '', 5, 1), "
        "(40, 'VIVALDI_ONOFF', '', '1', '', 5, 1), (41, 'VIVALDI_ONOFF', '', '0', '', 5, 1), "
        // volume: future 98; 15; empty VALUES_TYPE on current 40; text VALUES_TYPE on current 40
        "(50, 'VIVALDI_VOLUME', '', '10', '98', 5, 1), (51, 'VIVALDI_VOLUME', '', '10', '15', 5, 1), "
        "(52, 'VIVALDI_VOLUME', '', '40', '', 5, 1), (53, 'VIVALDI_VOLUME', '', '40', 'abc', 5, 1), "
        "(56, 'VIVALDI_VOLUME', '', '10', '98', 5, 1), (64, 'VIVALDI_CHANNEL', '', '2', '16', 5, 1), "
        "(65, 'VIVALDI_CHANNEL', '', '2', '16', 5, 1), (54, 'VIVALDI_HIGH', '', '50', 'x', 5, 1), (55, 'VIVALDI_LOW', '', '3', '3', 5, 1), "
        // channel: future 16, 1, 15; tuner futures 107.8, 87.7, 95.50
        "(60, 'VIVALDI_CHANNEL', '', '2', '16', 5, 1), (61, 'VIVALDI_CHANNEL', '', '2', '1', 5, 1), "
        "(62, 'VIVALDI_CHANNEL', '', '2', '15', 5, 1), (63, 'VIVALDI_CHANNEL', '', '2', '1', 99, 1), "
        "(70, 'VIVALDI_TUNER', '', '90', '107.8', 5, 1), (71, 'VIVALDI_TUNER', '', '90', '87.7', 5, 1), "
        "(72, 'VIVALDI_TUNER', '', '90', '95.50', 99, 1), (73, 'VIVALDI_TUNER', '', '90', '87.50', 5, 1), "
        "(80, 'VIVALDI_CD', '', '', '', 5, 1), (81, 'VIVALDI_TRACK', '', '', '', 5, 1), "
        "(95, 'VIVALDI_SCENE', '12', '', '', 5, 1), (96, 'VIVALDI_IRCODE', '33', '', '', 5, 1), "
        "(97, 'VIVALDI_IRCODE', '34', '', '', 99, 1), (90, 'VIVALDI_VOLUME', '', '0', '', 5, 1), (91, 'VIVALDI_VOLUME', '', '0', '', 5, 1)"));
    ASSERT_NO_FATAL_FAILURE(relations(
        "(30, 41), (30, 50), (30, 51), (30, 52), (30, 53), (30, 54), (30, 55), (30, 60), (30, 61), (30, 62), "
        "(30, 63), (30, 56), (30, 64), (30, 65), (30, 70), (30, 71), (30, 72), (30, 73), (31, 40), (30, 90), (32, 90)"));
    ASSERT_NO_FATAL_FAILURE(gateway("VIVG", ghvra_vivaldicommand_socket_file, "Response Status: VIVG-0000\n\n"));
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());

    const auto set = [](const std::string& tag, const std::string& value) { return set_datagram("7", tag, value); };
    run({
        {"50", "INCREASE", "NO-VALUE", 0, "VIVG", set("RC20_Volume", "100")},
        {"51", "DECREASE", "20", 0, "VIVG", set("RC20_Volume", "0")},
        {"56", "INCREASE", "abc", 0, "VIVG", set("RC20_Volume", "98")},  // step 0
        {"52", "INCREASE", "NO-VALUE", 0, "VIVG", set("RC20_Volume", "5")},   // empty: base 0
        {"53", "INCREASE", "NO-VALUE", 0, "VIVG", set("RC20_Volume", "45")},  // text: base CURRENT_VALUE
        {"54", "DECREASE", "-10", 0, "VIVG", set("RC20_High", "60")},
        {"55", "DECREASE", "NO-VALUE", 0, "VIVG", set("RC20_Low", "0")},
        {"60", "NEXT", "NO-VALUE", 0, "VIVG", set("RC20_Channel", "1")},
        {"61", "SETVALUE", "0", 0, "", ""},  // channel 1 already the future value (before PREV moves it)
        {"61", "PREV", "NO-VALUE", 0, "VIVG", set("RC20_Channel", "16")},
        {"62", "NEXT", "5", 0, "VIVG", set("RC20_Channel", "1")},
        {"70", "INCREASE", "NO-VALUE", 0, "VIVG", set("RC20_Tuner", "108.0")},
        {"71", "DECREASE", "1", 0, "VIVG", set("RC20_Tuner", "87.5")},
        // SETVALUE: pass-through, checked channel and tuner
        {"41", "SETVALUE", "ON", 0, "VIVG", set("RC20_OnOff", "ON")},
        {"52", "SETVALUE", "NO-VALUE", 0, "VIVG", set("RC20_Volume", "NO-VALUE")},
        {"64", "SETVALUE", "17", 0, "VIVG", set("RC20_Channel", "1")},
        {"65", "SETVALUE", "x", 0, "VIVG", set("RC20_Channel", "1")},
        {"63", "SETVALUE", "1", 0, "", ""},  // equal: answered before the missing section counts
        {"70", "SETVALUE", "100", 0, "VIVG", set("RC20_Tuner", "100.00")},
        {"70", "SETVALUE", "abc", 0, "VIVG", set("RC20_Tuner", "87.50")},
        // Not finite: read as the lowest 87.50, which the fixture already holds
        // as the future value (not the case before's write, which the
        // manager may not have made yet).
        {"73", "SETVALUE", "inf", 0, "", ""},
        {"72", "SETVALUE", "95.5", 0, "", ""},
        // CD and track: the first RC20 command that is on, firmware 1.8 commands
        {"80", "NEXT", "x", 0, "VIVG", set_datagram("8", "RC20_Cd", "2")},
        {"81", "PREV", "x", 0, "VIVG", set_datagram("8", "RC20_Track", "1")},
        {"80", "SETVALUE", "1", 19, "", ""},
        {"90", "INCREASE", "NO-VALUE", 16, "", ""},  // two RC20 parents
        {"91", "INCREASE", "NO-VALUE", 16, "", ""},  // no RC20 parent
        // scenes and infrared codes address the central alone
        {"95", "PLAY", "x", 0, "VIVG",
         "SENDVIVALDIPLAYSCENEDATAGRAM\nSectionName: VIVSEC\nCentralNumber: 1\nCommand: 3\nScene_Number: 12"},
        {"96", "PLAY", "x", 0, "VIVG",
         "SENDVIVALDIPLAYIRCODEDATAGRAM\nSectionName: VIVSEC\nCentralNumber: 1\nCommand: 5\nIRCode_Number: 33"},
        {"97", "PLAY", "x", 16, "", ""},
    });

    // A second central: every action answers 16 and nothing is sent.
    ASSERT_NO_FATAL_FAILURE(objects("(2, 'VIVALDI_CENTRAL', '2', '', '', 5, 1)"));
    run({
        {"50", "INCREASE", "NO-VALUE", 16, "", ""},
        {"95", "PLAY", "x", 16, "", ""},
        {"80", "NEXT", "x", 16, "", ""},
    });
}

TEST_F(AudioActions, TutondoMembersBySection) {
    ASSERT_NO_FATAL_FAILURE(sections("(10, 'TUTONDOSERIAL'), (11, 'TUTONDOSERIAL2'), (12, 'TUTONDOMONDOTSERIAL'), "
                                     "(13, 'tutondomondotnet1'), (14, 'OTHERLINK')"));
    ASSERT_NO_FATAL_FAILURE(objects(
        "(100, 'TUTONDO_ZONE', '3', '', '', 10, 1), (101, 'TUTONDO_ZONE', '4', '', '', 10, 1), "
        "(110, 'TUTONDO_ONOFF', '', '', '', 10, 1), (111, 'TUTONDO_ONOFF', '', '', '', 11, 1), "
        "(112, 'TUTONDO_ONOFF', '', '', '', 12, 1), (113, 'TUTONDO_ONOFF', '', '', '', 13, 1), "
        "(114, 'TUTONDO_ONOFF', '', '', '', 14, 1), (115, 'TUTONDO_MUTE', '', '', '', 12, 1), "
        "(120, 'TUTONDO_VOLUME', '', '', '', 10, 1), (121, 'TUTONDO_VOLUME', '', '', '', 11, 1), "
        "(122, 'TUTONDO_VOLUME', '', '', '', 12, 1), (123, 'TUTONDO_VOLUME', '', '', '', 13, 1), "
        "(124, 'TUTONDO_VOLUME', '', '', '', 14, 1), (125, 'TUTONDO_VOLUME', '', '', '', 10, 1), "
        "(126, 'TUTONDO_VOLUME', '', '', '', 10, 1), (127, 'TUTONDO_BALANCE', '', '', '', 13, 1), "
        "(130, 'TUTONDO_LOUD', '', '', '', 12, 1), (131, 'TUTONDO_LOUD', '', '', '', 10, 1), "
        "(132, 'TUTONDO_LOUD', '', '', '', 99, 1), "
        "(140, 'TUTONDO_SOURCE', 'S5', '', '', 12, 1), (141, 'TUTONDO_SOURCE', 'S6', '', '', 12, 0), "
        "(142, 'TUTONDO_SOURCE', 'S7', '', '', 10, 1), "
        "(150, 'TUTONDO_IRCOMMAND', 'IR9', '', '', 13, 1), (151, 'TUTONDO_IRCOMMAND', 'IR8', '', '', 10, 1), "
        "(160, 'TUTONDO_PROGRAM', '', '', '', 10, 1)"));
    ASSERT_NO_FATAL_FAILURE(relations(
        "(100, 110), (100, 111), (100, 112), (100, 113), (100, 114), (100, 115), (100, 120), (100, 121), "
        "(100, 122), (100, 123), (100, 124), (100, 126), (101, 126), (100, 127), (100, 130), (100, 131), "
        "(100, 132), (100, 160)"));
    ASSERT_NO_FATAL_FAILURE(gateway("TUTG", ghvra_tutondocommand_socket_file, "Response Status: TUTG-0000\n\n"));
    ASSERT_NO_FATAL_FAILURE(
        gateway("MONDOT", ghvra_tutondomondotcommand_socket_file, "Response Status: TUTG-0000\n\n"));
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());

    const auto tut = [](const std::string& section, const std::string& command, const std::string& zone,
                        const std::string& payload) {
        return "SENDTUTONDOSETDATAGRAM\nSectionName: " + section + "\nCommand: " + command + "\nZone_Number: " +
               zone + "\nPayload: " + payload;
    };
    run({
        // ON/OFF: the whole name TUTONDOSERIAL only
        {"110", "SETVALUE", "1", 0, "TUTG", tut("TUTONDOSERIAL", "1", "3", "NO-PAYLOAD")},
        {"110", "SETVALUE", "0", 0, "TUTG", tut("TUTONDOSERIAL", "2", "3", "NO-PAYLOAD")},
        {"110", "SETVALUE", "2", 12, "", ""},
        {"111", "SETVALUE", "1", 16, "", ""},
        {"112", "SETVALUE", "1", 19, "", ""},
        {"113", "SETVALUE", "1", 19, "", ""},
        {"114", "SETVALUE", "1", 16, "", ""},
        {"115", "SETVALUE", "1", 0, "MONDOT", tut("TUTONDOMONDOTSERIAL", "21", "3", "NO-PAYLOAD")},
        // the other members: prefixes
        {"120", "INCREASE", "x", 0, "TUTG", tut("TUTONDOSERIAL", "5", "3", "NO-PAYLOAD")},
        {"121", "INCREASE", "x", 0, "TUTG", tut("TUTONDOSERIAL2", "5", "3", "NO-PAYLOAD")},
        {"122", "DECREASE", "x", 0, "MONDOT", tut("TUTONDOMONDOTSERIAL", "6", "3", "NO-PAYLOAD")},
        {"123", "SETVALUE", "-7", 0, "MONDOT", tut("tutondomondotnet1", "15", "3", "-7")},
        {"127", "DECREASE", "x", 0, "MONDOT", tut("tutondomondotnet1", "12", "3", "NO-PAYLOAD")},
        {"124", "INCREASE", "x", 16, "", ""},
        {"125", "INCREASE", "x", 16, "", ""},  // no zone
        {"126", "INCREASE", "x", 16, "", ""},  // two zones
        // MondoT only
        {"130", "SETVALUE", "0", 0, "MONDOT", tut("TUTONDOMONDOTSERIAL", "27", "3", "0")},
        {"132", "SETVALUE", "5", 12, "", ""},  // refused before its missing section counts
        {"131", "SETVALUE", "1", 19, "", ""},
        {"140", "SETVALUE", "4", 0, "MONDOT", tut("TUTONDOMONDOTSERIAL", "20", "S5", "4")},
        {"141", "SETVALUE", "4", 16, "", ""},  // not writable: no STIF
        {"142", "SETVALUE", "4", 19, "", ""},
        {"150", "PLAY", "x", 0, "MONDOT", tut("tutondomondotnet1", "20", "IR9", "x")},
        {"151", "PLAY", "x", 19, "", ""},
        // program
        {"160", "SETVALUE", "2", 0, "TUTG", tut("TUTONDOSERIAL", "19", "3", "2")},
        {"160", "NEXT", "x", 0, "TUTG", tut("TUTONDOSERIAL", "13", "3", "NO-PAYLOAD")},
        {"160", "PREV", "x", 0, "TUTG", tut("TUTONDOSERIAL", "14", "3", "NO-PAYLOAD")},
    });
}

TEST_F(AudioActions, VivaldiCdAndTrackWithFirmware19) {
    ASSERT_EQ(sql("INSERT INTO HVRA_WEB_CONFIGURATION (NAME, VALUE) VALUES ('vivaldi_central_firmware_version', "
                  "'1.9');"),
              "");
    ASSERT_NO_FATAL_FAILURE(sections("(5, 'VIVSEC')"));
    ASSERT_NO_FATAL_FAILURE(objects(
        "(1, 'VIVALDI_CENTRAL', '1', '', '', 5, 1), (31, 'VIVALDI_RC20', '8', '', '', 5, 1), "
        "(40, 'VIVALDI_ONOFF', '', '1', '', 5, 1), (80, 'VIVALDI_CD', '', '', '', 5, 1), "
        "(81, 'VIVALDI_TRACK', '', '', '', 5, 1)"));
    ASSERT_NO_FATAL_FAILURE(relations("(31, 40)"));
    ASSERT_NO_FATAL_FAILURE(gateway("VIVG", ghvra_vivaldicommand_socket_file, "Response Status: VIVG-0000\n\n"));
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    run({
        {"80", "NEXT", "x", 0, "VIVG", set_datagram("8", "RC20_Cd", "102")},
        {"81", "PREV", "x", 0, "VIVG", set_datagram("8", "RC20_Track", "101")},
    });
    // With no control on, CD and track have nothing to address.
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET CURRENT_VALUE = '0' WHERE ID = 40;"), "");
    run({{"80", "NEXT", "x", 16, "", ""}});
}

// The awaited mark and the future value follow only a command the device took.
TEST_F(AudioActions, VivaldiRefusedCommandLeavesStatusAndFutureValue) {
    ASSERT_NO_FATAL_FAILURE(sections("(5, 'VIVSEC')"));
    ASSERT_NO_FATAL_FAILURE(objects(
        "(1, 'VIVALDI_CENTRAL', '1', '', '', 5, 1), (30, 'VIVALDI_RC20', '7', '', '', 5, 1), "
        "(57, 'VIVALDI_VOLUME', '', '10', '20', 5, 1), (58, 'VIVALDI_VOLUME', '', '10', '20', 5, 1)"));
    ASSERT_NO_FATAL_FAILURE(relations("(30, 57), (30, 58)"));
    ASSERT_NO_FATAL_FAILURE(gateway("VIVG", ghvra_vivaldicommand_socket_file, "Response Status: VIVG-0912\n\n"));
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    run({{"58", "INCREASE", "NO-VALUE", 912, "VIVG", set_datagram("7", "RC20_Volume", "25")}});
    ASSERT_NO_FATAL_FAILURE(gateway("VIVG", ghvra_vivaldicommand_socket_file, "Response Status: VIVG-0000\n\n"));
    run({{"57", "INCREASE", "NO-VALUE", 0, "VIVG", set_datagram("7", "RC20_Volume", "25")}});
    EXPECT_TRUE(eventually("SELECT ID, STATUS_ID, VALUES_TYPE FROM HVRAD_OBJECT WHERE ID IN (57, 58) ORDER BY ID;",
                           "57|2|25\n58|1|20\n"));
}

}  // namespace
