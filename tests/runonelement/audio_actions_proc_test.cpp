// The Vivaldi and Tutondo actions through the real core and main manager,
// with recording stand-ins at the Vivaldi, Tutondo and MondoT command sockets:
// the exact command each operation sends, the steps built on the future
// value, the checks that send nothing, the address lookups and the routing
// of Tutondo members by section name.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dbsettings.h"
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
        "(72, 'VIVALDI_TUNER', '', '90', '95.50', 99, 1), "
        "(80, 'VIVALDI_CD', '', '', '', 5, 1), (81, 'VIVALDI_TRACK', '', '', '', 5, 1), "
        "(90, 'VIVALDI_VOLUME', '', '0', '', 5, 1), (91, 'VIVALDI_VOLUME', '', '0', '', 5, 1)"));
    ASSERT_NO_FATAL_FAILURE(relations(
        "(30, 41), (30, 50), (30, 51), (30, 52), (30, 53), (30, 54), (30, 55), (30, 60), (30, 61), (30, 62), "
        "(30, 63), (30, 56), (30, 64), (30, 65), (30, 70), (30, 71), (30, 72), (31, 40), (30, 90), (32, 90)"));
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
        {"61", "PREV", "NO-VALUE", 0, "VIVG", set("RC20_Channel", "16")},
        {"62", "NEXT", "5", 0, "VIVG", set("RC20_Channel", "1")},
        {"70", "INCREASE", "NO-VALUE", 0, "VIVG", set("RC20_Tuner", "108.0")},
        {"71", "DECREASE", "1", 0, "VIVG", set("RC20_Tuner", "87.5")},
        // SETVALUE: pass-through, checked channel and tuner
        {"41", "SETVALUE", "ON", 0, "VIVG", set("RC20_OnOff", "ON")},
        {"52", "SETVALUE", "NO-VALUE", 0, "VIVG", set("RC20_Volume", "NO-VALUE")},
        {"64", "SETVALUE", "17", 0, "VIVG", set("RC20_Channel", "1")},
        {"65", "SETVALUE", "x", 0, "VIVG", set("RC20_Channel", "1")},
        {"61", "SETVALUE", "0", 0, "", ""},  // channel 1 already the future value
        {"63", "SETVALUE", "1", 0, "", ""},  // equal: answered before the missing section counts
        {"70", "SETVALUE", "100", 0, "VIVG", set("RC20_Tuner", "100.00")},
        {"70", "SETVALUE", "abc", 0, "VIVG", set("RC20_Tuner", "87.50")},
        {"72", "SETVALUE", "95.5", 0, "", ""},
        // CD and track: the first RC20 command that is on, firmware 1.8 commands
        {"80", "NEXT", "x", 0, "VIVG", set_datagram("8", "RC20_Cd", "2")},
        {"81", "PREV", "x", 0, "VIVG", set_datagram("8", "RC20_Track", "1")},
        {"80", "SETVALUE", "1", 19, "", ""},
        {"90", "INCREASE", "NO-VALUE", 16, "", ""},  // two RC20 parents
        {"91", "INCREASE", "NO-VALUE", 16, "", ""},  // no RC20 parent
    });
}

}  // namespace
