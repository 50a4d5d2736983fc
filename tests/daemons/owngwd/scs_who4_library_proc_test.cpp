// The thermoregulation library in the test's own process: its tree loaded
// through a real main manager from rows of the fixture database, and the
// frames from the bus reported to the core's socket, which the recording
// proxy plays.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <syslog.h>

#include "main_manager_fixture.h"
#include "recording_proxy.h"
#include "request_codec.h"
#include "scs_who4_library.h"
#include "testsupport.h"

namespace scs_who4_library_test {

using LOCAL_SCSWho4::ThermoNode;

const std::string kCoreSocket = "/tmp/hvra_variables/sockets/hvra_fsmcore.socket";
constexpr int kRunner = 900;

std::vector<std::string> fields_of(const std::string& text) {
    std::vector<std::string> out(1);
    for (const char ch : text) {
        if (ch == '|')
            out.emplace_back();
        else
            out.back() += ch;
    }
    return out;
}

// A container row (TYPE CONTAINER), a child row under `parent`, a plain row.
std::string container(int id, const std::string& optionalp) {
    return "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, MSP, OPTIONALP, PHPCLASS) VALUES (" + std::to_string(id) +
           ", 'CONTAINER', 'c', '4;', '" + optionalp + "', 'hvraScsContainerThermo');";
}
std::string child(int parent, int id, const std::string& description, const std::string& value = "",
                  const std::string& optionalp = "", const std::string& valuesType = "") {
    const std::string ids = std::to_string(id);
    return "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, DESCRIPTION, CURRENT_VALUE, MSP, OPTIONALP, VALUES_TYPE, "
           "PHPCLASS) VALUES (" +
           ids + ", 'VIRTUAL', 'p', '" + description + "', '" + value + "', '4;" + ids + "', '" + optionalp + "', '" +
           valuesType + "', 'hvraScsObject');"
           "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (" +
           std::to_string(parent) + ", " + ids + ");";
}
std::string plain(int id, const std::string& description, const std::string& optionalp, const std::string& value = "") {
    const std::string ids = std::to_string(id);
    return "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, DESCRIPTION, CURRENT_VALUE, MSP, OPTIONALP, VALUES_TYPE, "
           "PHPCLASS) VALUES (" +
           ids + ", 'VIRTUAL', 'p', '" + description + "', '" + value + "', '4;" + ids + "', '" + optionalp +
           "', '1', 'hvraScsObject');";
}

// One node as the tests compare it.
std::string shown(const ThermoNode& n) {
    std::string out = std::to_string(n.Id) + " class " + std::to_string(n.Class()) + " kind " +
                      std::to_string(n.Kind()) + " where '" + n.Where + "' probe '" + n.Probe + "'";
    if (!n.Level.empty()) out += " level '" + n.Level + "'";
    if (!n.ActuatorNumber.empty()) out += " actuator " + n.ActuatorNumber + "/" + std::to_string(n.ValuesType);
    if (!n.PumpNumber.empty()) out += " pump " + n.PumpNumber;
    if (n.Parent != nullptr) out += " parent " + std::to_string(n.Parent->Id);
    for (const auto& [key, node] : n.ChildrenByKind) out += " [" + std::to_string(key) + "]=" + std::to_string(node->Id);
    return out;
}
std::vector<std::string> tree(const LOCAL_SCSWho4::LOCAL_SCSWho& library) {
    std::vector<std::string> out;
    for (const auto& [id, node] : library.Objects) out.push_back(shown(*node));
    return out;
}

size_t count_syslog(const std::string& fragment) {
    EXPECT_TRUE(hvratest::syslog_caught_up());
    size_t n = 0;
    for (const auto& line : hvratest::syslog_lines()) n += line.find(fragment) != std::string::npos ? 1 : 0;
    return n;
}

class ScsWho4LibraryTest : public managertest::MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        core = hvratest::RecordingProxy::start_scripted(kCoreSocket, "/tmp/core-record", "/tmp/core-answers");
        hvratest::RecordingProxy::script("/tmp/core-answers", {fsmcodec::plain_reply(0, {})});
    }
    void TearDown() override {
        if (HasFailure())
            for (const auto& line : hvratest::syslog_lines()) printf("%s\n", line.c_str());
        MainManagerFixture::TearDown();
    }
    void load(LOCAL_SCSWho4::LOCAL_SCSWho& library, const std::vector<int32_t>& ids) {
        for (const int32_t id : ids) {
            SCSClasses::SCSObjectNode node;
            node.Id = id;
            library.AddObject(&node);
        }
    }
    // "id|value" of every report, in order; the runner passed as caller id.
    std::vector<std::string> reports() const {
        std::vector<std::string> out;
        for (const auto& r : core.joined("SERVICE_RUNONELEMENT")) {
            const auto fields = fields_of(r);
            EXPECT_EQ(fields.size(), 6u) << r;
            if (fields.size() != 6) continue;
            EXPECT_EQ(fields[1] + "|" + fields[3] + "|" + fields[4] + "|" + fields[5],
                      "SETVALUE|NO-OPTIONALS|NO-HASHCODE|" + std::to_string(kRunner));
            out.push_back(fields[0] + "|" + fields[2]);
        }
        return out;
    }

    hvratest::RecordingProxy core;
};

TEST_F(ScsWho4LibraryTest, LoadsContainersChildrenAndPlainObjects) {
    struct Case {
        std::string name;
        std::string rows;
        std::vector<int32_t> load;
        std::vector<std::string> tree;
        std::string logged = {};  // a line the loading logs, when not empty
    };
    const Case cases[] = {
        {"central unit", container(100, "WHERE_TYPE=1|WHERE_N1=4") + child(100, 101, "mode", "3"),
         {100},
         {"100 class 6 kind 0 where '4' probe '' [1024]=101", "101 class 6 kind 4 where '4' probe '' parent 100"}},
        {"zone kinds 2, 104, 105",
         container(110, "WHERE_TYPE=2|WHERE_N1=5") + container(111, "where_type=104|where_n1=6") +
             container(112, "WHERE_TYPE=105|WHERE_N1=7") + child(112, 113, "temperature", "20.0"),
         {110, 111, 112},
         {"110 class 3 kind 0 where '5' probe '0'", "111 class 3 kind 0 where '6' probe '0'",
          "112 class 3 kind 0 where '7' probe '0' [2304]=113", "113 class 3 kind 9 where '7' probe '0' parent 112"}},
        {"slave probe", container(120, "WHERE_TYPE=3|WHERE_N1=5|WHERE_N2=2") + child(120, 121, "temperature"),
         {120},
         {"120 class 18 kind 0 where '5' probe '2' [2304]=121", "121 class 18 kind 9 where '5' probe '2' parent 120"}},
        {"central zone", container(130, "WHERE_TYPE=102|WHERE_N1=8"), {130}, {"130 class 19 kind 0 where '8' probe '0'"}},
        {"another where type", container(140, "WHERE_TYPE=7|WHERE_N1=1") + child(140, 141, "mode"), {140}, {}, "ESCO"},
        {"no address", container(145, "WHERE_TYPE=2") + container(146, "WHERE_TYPE=3|WHERE_N1=2") +
             container(147, "WHERE_N1=2"),
         {145, 146, 147}, {}},
        {"levels",
         container(150, "WHERE_TYPE=2|WHERE_N1=1|LEVEL=0") + container(151, "WHERE_TYPE=2|WHERE_N1=1|LEVEL=16") +
             container(152, "WHERE_TYPE=2|WHERE_N1=1|LEVEL=01") + child(152, 153, "temperature"),
         {150, 151, 152},
         {"150 class 3 kind 0 where '1' probe '0'", "151 class 3 kind 0 where '1' probe '0'",
          "152 class 3 kind 0 where '1' probe '0' level '01' [2304]=153",
          "153 class 3 kind 9 where '1' probe '0' parent 152"}},
        {"a bad tag is skipped", container(155, "WHERE_TYPE=2|WHERE_N1=4|LEVEL=''3''|BAD"), {155},
         {"155 class 3 kind 0 where '4' probe '0' level '3'"}, "Optional Pairs Failed"},
        {"kinds by exact description",
         container(160, "WHERE_TYPE=2|WHERE_N1=3") + child(160, 161, "Setpoint") + child(160, 162, "setpoint") +
             child(160, 163, "setpoint"),
         {160},
         {"160 class 3 kind 0 where '3' probe '0' [6656]=163", "162 class 3 kind 26 where '3' probe '0' parent 160",
          "163 class 3 kind 26 where '3' probe '0' parent 160"},
         "Setpoint Nessuna Corrispondenza Trovata"},
        {"actuators and pumps",
         container(170, "WHERE_TYPE=2|WHERE_N1=12") + child(170, 171, "actuator", "0", "WHERE_N2=3", "1") +
             child(170, 172, "actuator", "0", "WHERE_N1=3", "1") + child(170, 173, "pump", "0", "WHERE_N2=2|X") +
             plain(174, "pump", "WHERE_TYPE=0|WHERE_N2=2") + plain(175, "pump", "WHERE_TYPE=0|WHERE_N2=2|X") +
             plain(176, "actuator", "WHERE_TYPE=0") + plain(177, "temperature", "WHERE_N2=1"),
         {170, 174, 175, 176, 177},
         {"170 class 3 kind 0 where '12' probe '0' [7936]=171 [8704]=173",
          "171 class 3 kind 31 where '12' probe '0' actuator 3/1 parent 170",
          "173 class 3 kind 34 where '12' probe '0' pump 2 parent 170", "174 class 0 kind 34 where '' probe '' pump 2"},
         "Non ho trovato il campo WHERE_N2"},
        // A zone loaded before its central unit joins it when the unit
        // loads; one loaded after it joins it itself. Zones too far from the
        // unit's number, central zones and slave probes stay apart.
        {"linking",
         container(180, "WHERE_TYPE=2|WHERE_N1=21") + container(181, "WHERE_TYPE=2|WHERE_N1=24") +
             container(182, "WHERE_TYPE=1|WHERE_N1=21") + container(183, "WHERE_TYPE=2|WHERE_N1=22") +
             container(184, "WHERE_TYPE=105|WHERE_N1=23") + container(185, "WHERE_TYPE=2|WHERE_N1=25") +
             container(186, "WHERE_TYPE=102|WHERE_N1=21") + container(187, "WHERE_TYPE=3|WHERE_N1=21|WHERE_N2=1"),
         {180, 181, 182, 183, 184, 185, 186, 187},
         {"180 class 3 kind 0 where '21' probe '0' parent 182", "181 class 3 kind 0 where '24' probe '0' parent 182",
          "182 class 6 kind 0 where '21' probe '' [7]=180 [8]=183 [9]=184 [16]=181",
          "183 class 3 kind 0 where '22' probe '0' parent 182", "184 class 3 kind 0 where '23' probe '0' parent 182",
          "185 class 3 kind 0 where '25' probe '0'", "186 class 19 kind 0 where '21' probe '0'",
          "187 class 18 kind 0 where '21' probe '1'"}},
    };
    for (const auto& c : cases) ASSERT_EQ(managertest::sql(c.rows), "") << c.name;
    ASSERT_NO_FATAL_FAILURE(start_manager());
    const size_t bad_pairs = count_syslog("Optional Pairs Failed");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LOCAL_SCSWho4::LOCAL_SCSWho library;
        load(library, c.load);
        EXPECT_EQ(tree(library), c.tree);
        if (!c.logged.empty()) {
            EXPECT_TRUE(hvratest::wait_for_syslog(c.logged));
        }
    }
    // The bad tag, the pump child, and the plain pump whose tags are read twice.
    EXPECT_EQ(count_syslog("Optional Pairs Failed") - bad_pairs, 4u);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ScsWho4LibraryTest, AnIdLoadedAlreadyRunsNoQuery) {
    ASSERT_EQ(managertest::sql(container(10, "WHERE_TYPE=2|WHERE_N1=1") + child(10, 11, "temperature")), "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    const std::string query = "Creating PELLIX's Library SQL Query";
    const size_t before = count_syslog(query);
    LOCAL_SCSWho4::LOCAL_SCSWho library;
    load(library, {10, 11, 10});
    EXPECT_EQ(library.Objects.size(), 2u);
    EXPECT_EQ(count_syslog(query) - before, 2u);  // the container and its children
    load(library, {0});
    EXPECT_EQ(count_syslog(query) - before, 3u);
    EXPECT_EQ(library.Objects.size(), 2u);
}

// The plant of the frame cases. Zone 10 (address 1) loads before central
// unit 20 (address 1), zone 30 (address 2) after it; 40 is a central zone,
// 50 a slave probe, 60 a zone with actuators and a pump, 70 a plain pump,
// 80 a zone on bus level 1.
std::string plant() {
    return container(10, "WHERE_TYPE=2|WHERE_N1=1") + child(10, 11, "temperature", "21.0") +
           child(10, 12, "heat_requesting", "1") + child(10, 13, "cool_requesting", "0") + child(10, 14, "mode", "3") +
           child(10, 15, "season", "0") + child(10, 16, "setpoint", "20.0") +
           child(10, 17, "setpoint_actual", "20.0") + child(10, 18, "fanspeed", "1") + child(10, 19, "offset", "0") +
           container(20, "WHERE_TYPE=1|WHERE_N1=1") + child(20, 21, "mode", "3") + child(20, 22, "temperature", "1.0") +
           container(30, "WHERE_TYPE=2|WHERE_N1=2") + child(30, 31, "temperature", "18.0") +
           child(30, 32, "setpoint", "20.0") + child(30, 33, "setpoint_actual", "21.5") + child(30, 34, "mode", "3") +
           container(40, "WHERE_TYPE=102|WHERE_N1=3") + child(40, 41, "temperature", "19.0") +
           container(50, "WHERE_TYPE=3|WHERE_N1=5|WHERE_N2=2") + child(50, 51, "temperature", "17.0") +
           container(60, "WHERE_TYPE=2|WHERE_N1=12") + child(60, 61, "actuator", "0", "WHERE_N2=3", "1") +
           child(60, 62, "actuator", "0", "WHERE_N2=4", "3") + child(60, 63, "pump", "0", "WHERE_N2=2") +
           child(60, 64, "actuator", "0", "WHERE_N2=5", "0") + plain(70, "pump", "WHERE_TYPE=0|WHERE_N2=2", "0") +
           container(80, "WHERE_TYPE=2|WHERE_N1=9|LEVEL=1") + child(80, 81, "temperature", "15.0");
}

TEST_F(ScsWho4LibraryTest, FramesReportTheStatesThatChanged) {
    struct Case {
        std::string frame;
        std::map<int32_t, std::string> before;  // values held besides the loaded ones
        std::vector<std::string> reports;       // "id|value"
    };
    const Case cases[] = {
        {"*#4*1*0*0215##", {}, {"11|21.5"}},
        {"*#4*1*0*0215##", {{11, "21.5"}}, {}},  // the same temperature again
        {"*#4*2*0*0175##", {}, {"31|17.5"}},      // the second zone alone
        {"*#4*3*0*0200##", {}, {"41|20.0"}},      // a central zone is a master probe's too
        {"*#4*1*19*1*0##", {}, {"12|0", "13|1"}},
        {"*4*302*1##", {}, {"14|2"}},
        {"*4*303*1##", {}, {}},
        {"*4*40*1##", {}, {"14|5"}},
        {"*4*1*1##", {}, {"14|5", "15|1"}},
        {"*4*0*1##", {{15, "1"}}, {"14|5", "15|0"}},
        // A set-point the zone already reaches puts its mode back to 5.
        {"*4*310#0215*2##", {}, {"32|21.5", "34|5"}},
        {"*4*310#0210*2##", {}, {"32|21.0", "34|5"}},
        {"*4*310*2##", {}, {"34|5"}},
        {"*#4*1*12*0225##", {}, {"17|22.5"}},
        {"*#4*0*13*12##", {}, {"19|-2"}},  // the whole unit: only the offset takes it
        {"*#4*1*#11*0##", {}, {"18|15"}},
        {"*#4*1*#11*1##", {}, {}},
        // Pump 2 of any class; actuators by their ValuesType.
        {"*#4*0#2*20*1##", {}, {"63|1", "70|1"}},
        {"*#4*12#3*20*2##", {}, {"61|1"}},
        {"*#4*12#3*20*3##", {{61, "1"}}, {"61|0"}},
        {"*#4*12#4*20*9##", {}, {"62|5"}},
        {"*#4*12#4*20*2##", {{62, "3"}}, {"62|0"}},
        {"*#4*12#5*20*1##", {}, {"64|1"}},
        // A bus level reaches only containers, which take no state.
        {"*#4*9#4#01*0*0215##", {}, {}},
        {"*#4*9*0*0215##", {}, {"81|21.5"}},
        // A status request changes nothing; neither does a refused frame.
        {"*#4*1*12##", {}, {}},
        {"*#4*1*0##", {}, {}},
        {"*#4*1*19##", {}, {}},
        {"*#4*1##", {}, {}},
        {"*#4*1*77*0215##", {}, {}},
        // A slave probe's frame names its probe by the character after "#".
        {"*#4*52#*0*0215##", {}, {}},
    };
    ASSERT_EQ(managertest::sql(plant()), "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    LOCAL_SCSWho4::LOCAL_SCSWho library;
    load(library, {10, 20, 30, 40, 50, 60, 70, 80});
    ASSERT_EQ(library.Objects.size(), 30u) << testing::PrintToString(tree(library));
    ASSERT_EQ(library.Objects.at(10)->Parent, library.Objects.at(20));
    ASSERT_EQ(library.Objects.at(30)->Parent, library.Objects.at(20));
    std::map<int32_t, std::string> loaded;
    for (const auto& [id, node] : library.Objects) loaded[id] = node->CurrentValue;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        for (const auto& [id, node] : library.Objects) node->CurrentValue = loaded[id];
        for (const auto& [id, value] : c.before) library.Objects.at(id)->CurrentValue = value;
        std::map<int32_t, std::string> expected;
        for (const auto& [id, node] : library.Objects) expected[id] = node->CurrentValue;
        for (const auto& r : c.reports) {
            const auto fields = fields_of(r);
            expected[std::stoi(fields[0])] = fields[1];
        }
        core.clear();
        SCSClasses::SCSMessage message;
        EXPECT_EQ(library.ParseSCSMessage(kRunner, &message.Parse(SCSClasses::SplitSCSFrames(c.frame).at(0))), -1);
        EXPECT_EQ(reports(), c.reports);
        for (const auto& [id, node] : library.Objects) EXPECT_EQ(node->CurrentValue, expected[id]) << id;
    }

    core.clear();
    SCSClasses::SCSMessage other;
    EXPECT_EQ(library.ParseSCSMessage(kRunner, &other.Parse("1*1*21")), 0);
    // A stopping daemon reports nothing, but the tree follows the bus.
    volatile sig_atomic_t stop = 1;
    library.SetStopFlag(&stop);
    SCSClasses::SCSMessage temperature;
    EXPECT_EQ(library.ParseSCSMessage(kRunner, &temperature.Parse("#4*2*0*0100")), -1);
    EXPECT_EQ(library.Objects.at(31)->CurrentValue, "10.0");
    EXPECT_TRUE(reports().empty());
}

}  // namespace scs_who4_library_test
