// The El.Mo. object tree loaded through the real main database manager from
// a seeded object database: containers once below the central, references
// below areas and sectors, status objects by keyword with their ModBus
// bindings and their address and found lines, the aliases of the index, a
// relation cycle and a container listed only below another container. Also
// GetElementStatus's " NOANSWER" line, and the lines the derived pass logs
// for the central's summaries.
#include <gtest/gtest.h>
#include <syslog.h>

#include <map>
#include <string>
#include <vector>

#include "elmo_tree.h"
#include "elmo_tree_builder.h"
#include "main_manager_fixture.h"
#include "testsupport.h"

namespace {

// The central 500 with its own status rows; area 1 (510) holding sector 3
// (520); sector 3 holding input 2 (9) and, only there, input 6 (540); input 2
// holding sector 3 again (a cycle); input 1 (10); output 4 (530). Row 500
// below itself, a keyword the table lacks and a class of no El.Mo. object
// are skipped.
constexpr const char* kSeed = R"(
INSERT INTO HVRAD_OBJECT (ID, NAME, DESCRIPTION, PHPCLASS, CURRENT_VALUE, MSP) VALUES
 (500, 'central', 'El.Mo.', 'hvraElmoCentral', '', ''),
 (510, 'area 1', 'area', 'hvraElmoArea', '5', '1'),
 (520, 'sector 3', 'sector', 'hvraElmoSector', '7abc', '3'),
 (9, 'input 2', 'input', 'hvraElmoInput', '1', '2'),
 (10, 'input 1', 'input', 'hvraElmoInput', '0', '1'),
 (530, 'output 4', 'output', 'hvraElmoOutput', '', '4'),
 (540, 'input 6', 'input', 'hvraElmoInput', '0', '6'),
 (501, '', 'ready', 'hvraElmoCentralWarning', '1', ''),
 (502, '', 'powercord', 'hvraElmoCentralWarning', '0', ''),
 (503, '', 'digest', 'hvraElmoCentralWarning', '255', ''),
 (504, '', 'centralwarning_communication', 'hvraElmoCentralWarning', '0', ''),
 (505, '', 'centralwarning_communication', 'hvraElmoCentralWarning', '1', ''),
 (506, '', 'centralwarning_watchdog', 'hvraElmoCentralWarning', '0', ''),
 (507, '', 'no such keyword', 'hvraElmoCentralWarning', '0', ''),
 (508, '', 'armed', 'hvraSomethingElse', '0', ''),
 (511, '', 'alarm', 'hvraElmoAreaChild', '0', ''),
 (521, '', 'armed', 'hvraElmoSectorChild', '1', ''),
 (522, '', 'digest', 'hvraElmoSectorChild', '5', ''),
 (523, '', 'cmd_arm', 'hvraElmoSectorChild', '1', ''),
 (524, '', 'powercord', 'hvraElmoSectorChild', '0', ''),
 (901, '', 'alarm', 'hvraElmoInputChild', '0', ''),
 (902, '', 'digest', 'hvraElmoInputChild', '255', ''),
 (903, '', 'excluded', 'hvraElmoInputChild', '1', ''),
 (1001, '', 'memory', 'hvraElmoInputChild', 'x', ''),
 (531, '', 'active', 'hvraElmoOutputChild', '1', ''),
 (532, '', 'digest', 'hvraElmoOutputChild', '10', '');
INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES
 (500, 501), (500, 502), (500, 503), (500, 504), (500, 505), (500, 506), (500, 507), (500, 508), (500, 500),
 (500, 510), (500, 520), (500, 9), (500, 10), (500, 530),
 (510, 511), (510, 520),
 (520, 521), (520, 522), (520, 523), (520, 524), (520, 540), (520, 9),
 (9, 901), (9, 902), (9, 903), (9, 520),
 (10, 1001),
 (530, 531), (530, 532);
)";

// What the loader bound, in order: "input 0x0401 501" (space, address, the
// object whose value_int is the cell).
class RecordingBindings : public ElMo_Bindings {
public:
    int Assign_Input(uint32_t policy, uint32_t address, ModBus::Cell* variable) override {
        return record("input", policy, address, variable);
    }
    int Assign_Register(uint32_t policy, uint32_t address, ModBus::Cell* variable) override {
        return record("register", policy, address, variable);
    }
    std::vector<std::string> calls(ElMo_Tree& tree) const {
        std::vector<std::string> out;
        for (const auto& [text, cell] : made) {
            std::string owner = "?";
            for (const auto& [id, object] : tree.ObjectsById())
                if (object != nullptr && &object->value_int == cell) owner = id;
            out.push_back(text + " " + owner);
        }
        return out;
    }

private:
    std::vector<std::pair<std::string, ModBus::Cell*>> made;
    int record(const char* space, uint32_t policy, uint32_t address, ModBus::Cell* variable) {
        char text[64];
        snprintf(text, sizeof text, "%s %u 0x%04X", space, policy, address);
        made.emplace_back(text, variable);
        return 1;
    }
};

// The daemon logs with its pid, which is how the catcher finds the message.
void open_log() { openlog("El.Mo.Daemon for PELLIX", LOG_NDELAY | LOG_PID, LOG_LOCAL7); }

// Where this test's lines begin in the catcher's file: it keeps every line
// of the program's run, the earlier tests' loads included.
size_t syslog_start() {
    EXPECT_TRUE(hvratest::syslog_caught_up());
    return hvratest::syslog_lines().size();
}

// The loader's own lines since `from`, in order, with "W " before a warning.
std::vector<std::string> loader_lines(size_t from) {
    std::vector<std::string> out;
    EXPECT_TRUE(hvratest::syslog_caught_up());
    const std::vector<hvratest::SyslogEntry> entries = hvratest::syslog_entries();
    for (size_t i = from; i < entries.size(); ++i) {
        const std::string& m = entries[i].message;
        if (m.rfind("Found ", 0) == 0 || m.rfind("Assign Modbus", 0) == 0 || m.rfind("Adding Register", 0) == 0 ||
            m.rfind("Object ", 0) == 0)
            out.push_back(((entries[i].priority & 7) == LOG_WARNING ? "W " : "") + m);
    }
    return out;
}

const std::vector<std::string> kAddressLines = {
    "Assign Modbus Input Address 0x0401 for \"ready\"",   "Assign Modbus Input Address 0x0100 for \"powercord\"",
    "Assign Modbus Input Address 0x1501 for \"memory\"",  "Assign Modbus Input Address 0x3003 for \"armed\"",
    "Adding Register Address 8195 for \"digest\"",        "Assign Modbus Input Address 0x1002 for \"alarm\"",
    "Adding Register Address 4098 for \"digest\"",        "Assign Modbus Input Address 0x2002 for \"excluded\"",
    "Assign Modbus Input Address 0x5004 for \"active\"",  "Adding Register Address 12292 for \"digest\"",
};

// Every line of the load, the address lines included.
const std::vector<std::string> kLoadLines = {
    "Assign Modbus Input Address 0x0401 for \"ready\"",
    "Found Central[-1]->\"ready\" Object",
    "Assign Modbus Input Address 0x0100 for \"powercord\"",
    "Found Central[-1]->\"powercord\" Object",
    "Found Unknown[-1]->\"digest\" Object",
    "Found Central[-1]->\"centralwarning_watchdog\" Object",
    // An installer's mistyped status or class shows in the log, one line a row.
    "W Object 507 below 500: status \"no such keyword\" is not one the panel reports: skipped",
    "W Object 508 below 500: class \"hvraSomethingElse\" is no El.Mo. element: skipped",
    "Assign Modbus Input Address 0x1501 for \"memory\"",
    "Found Input[1]->\"memory\" Object",
    "Found Unknown[1]->\"alarm\" Object",
    "Assign Modbus Input Address 0x3003 for \"armed\"",
    "Found Sector[3]->\"armed\" Object",
    "Adding Register Address 8195 for \"digest\"",
    "Found Sector[3]->\"digest\" Object",
    "Found Sector[3]->\"cmd_arm\" Object",
    "Found Unknown[3]->\"powercord\" Object",
    "W Object 540 listed below 520 is not below the Central: skipped",
    "Assign Modbus Input Address 0x1002 for \"alarm\"",
    "Found Input[2]->\"alarm\" Object",
    "Adding Register Address 4098 for \"digest\"",
    "Found Input[2]->\"digest\" Object",
    "Assign Modbus Input Address 0x2002 for \"excluded\"",
    "Found Input[2]->\"excluded\" Object",
    "Assign Modbus Input Address 0x5004 for \"active\"",
    "Found Output[4]->\"active\" Object",
    "Adding Register Address 12292 for \"digest\"",
    "Found Output[4]->\"digest\" Object",
};

class ElmoTreeLoading : public managertest::MainManagerFixture {
protected:
    ElMo_Tree tree;
    size_t log_from = 0;

    void SetUp() override {
        MainManagerFixture::SetUp();
        open_log();
        ASSERT_EQ(managertest::sql(kSeed), "");
        start_manager();
        tree.ResetObjectsById("500");
        log_from = syslog_start();
    }

    std::vector<std::string> keys(const ElMo_Object& object) {
        std::vector<std::string> out;
        for (const auto& [key, child] : object.CHILD) out.push_back(key);
        return out;
    }
};

TEST_F(ElmoTreeLoading, TreeBindingsAndLines) {
    RecordingBindings bindings;
    tree.LoadElMoTree(tree.Central(), &bindings);
    ElMo_Object& central = tree.Central();

    // The central's map in text order: "10" before "9"; the skipped rows are
    // nowhere.
    EXPECT_EQ(keys(central), (std::vector<std::string>{"10", "501", "502", "503", "504", "505", "506", "510", "520",
                                                      "530", "9"}));
    for (const char* skipped : {"507", "508", "540"}) EXPECT_FALSE(tree.ObjectsById().contains(skipped)) << skipped;

    // Sector 3 is one object below the central and the area; its parent is
    // the central. Input 2 stands below the sector and, through the cycle,
    // holds the sector.
    ElMo_Object* sector = tree.Find("520");
    ASSERT_NE(sector, nullptr);
    EXPECT_EQ(central.CHILD.at("520"), sector);
    EXPECT_EQ(tree.Find("510")->CHILD.at("520"), sector);
    EXPECT_EQ(sector->PARENT_OBJ, &central);
    EXPECT_EQ(sector->TAG_TYPE, Tag_PellixElmo_Settore);
    EXPECT_EQ(sector->TAG_ID, 3);
    EXPECT_EQ(sector->value_int, 7);
    EXPECT_EQ(sector->value_str, "7abc");
    EXPECT_EQ(keys(*sector), (std::vector<std::string>{"521", "522", "523", "524", "9"}));
    ElMo_Object* input = tree.Find("9");
    EXPECT_EQ(sector->CHILD.at("9"), input);
    EXPECT_EQ(input->PARENT_OBJ, &central);
    EXPECT_EQ(input->CHILD.at("520"), sector);

    // Fields of an area and of status objects.
    const ElMo_Object* area = tree.Find("510");
    EXPECT_EQ(area->value_str, "AREA");
    EXPECT_EQ(area->value_int, 0);
    EXPECT_EQ(area->TAG_ID, 1);
    const ElMo_Object* excluded = tree.Find("903");
    EXPECT_EQ(excluded->TAG_TYPE, Tag_PellixElmo_Stato_Escluso);
    EXPECT_EQ(excluded->TAG_ID, -1);
    EXPECT_EQ(excluded->PARENT_OBJ, input);
    EXPECT_EQ(excluded->value_int, 1);
    EXPECT_EQ(tree.Find("1001")->value_int, 0) << "a value without a number reads 0";
    EXPECT_EQ(tree.Find("1001")->value_str, "x");
    EXPECT_EQ(tree.Find("511")->PARENT_OBJ, area);

    // Aliases: the communication warning loaded last, the watchdog, and
    // comm_value empty.
    EXPECT_EQ(tree.Find("centralwarning_communication"), tree.Find("505"));
    EXPECT_EQ(tree.Find("centralwarning_watchdog"), tree.Find("506"));
    EXPECT_TRUE(tree.ObjectsById().contains("comm_value"));
    EXPECT_EQ(tree.Find("comm_value"), nullptr);
    EXPECT_NE(tree.Find("504"), nullptr);

    EXPECT_EQ(bindings.calls(tree), (std::vector<std::string>{
                                        "input 2 0x0401 501", "input 2 0x0100 502", "input 2 0x1501 1001",
                                        "input 2 0x3003 521", "register 2 0x2003 522", "input 2 0x1002 901",
                                        "register 2 0x1002 902", "input 2 0x2002 903", "input 2 0x5004 531",
                                        "register 2 0x3004 532",
                                    }));
    EXPECT_EQ(loader_lines(log_from), kLoadLines);
}

TEST_F(ElmoTreeLoading, WithoutModBusNothingIsBound) {
    tree.LoadElMoTree(tree.Central(), nullptr);
    std::vector<std::string> expected;
    for (const auto& line : kLoadLines)
        if (std::find(kAddressLines.begin(), kAddressLines.end(), line) == kAddressLines.end())
            expected.push_back(line);
    EXPECT_EQ(loader_lines(log_from), expected);
    EXPECT_NE(tree.Find("903"), nullptr);
}

// Into a real map: a master reads the object's value_int through it, also
// after the passes change it. The map goes before the tree, as the daemon's
// ModBus server must.
TEST_F(ElmoTreeLoading, MastersReadTheBoundValues) {
    ModBus::Class_ModBus_Map map;
    ASSERT_EQ(map.SetPolicy(ElMo_Tree::kStatusPolicy, ModBus::kReadBits | ModBus::kReadRegisters), 1);
    ElMo_MapBindings bindings(map);
    tree.LoadElMoTree(tree.Central(), &bindings);
    uint32_t value = 0;
    ASSERT_EQ(map.ReadSingleInput(0x2002, value, ModBus::kReadBits), 1);
    EXPECT_EQ(value, 0xFF00u) << "a set bit, as the map answers it";
    ASSERT_EQ(map.ReadSingleRegister(0x3004, value, ModBus::kReadRegisters), 1);
    EXPECT_EQ(value, 10u);
    tree.Find("903")->set_number(0);
    ASSERT_EQ(map.ReadSingleInput(0x2002, value, ModBus::kReadBits), 1);
    EXPECT_EQ(value, 0u);
}

TEST_F(ElmoTreeLoading, StopFlagEndsTheLoad) {
    std::atomic<int> stop{1};
    ElMo_Tree::Options options;
    options.stop = &stop;
    ElMo_Tree stopped(options);
    stopped.ResetObjectsById("500");
    stopped.LoadElMoTree(stopped.Central(), nullptr);
    EXPECT_TRUE(stopped.Central().CHILD.empty());
}

// A flag asked of a general status too short for its lengths logs
// " NOANSWER"; a list asked of it does not.
TEST(ElmoElementStatus, NoAnswerLine) {
    open_log();
    const size_t from = syslog_start();
    Class_ElMo_Base link;
    ASSERT_EQ(link.CreateTalkerThread(), 1);
    ASSERT_EQ(link.StopTalkerThread(), 1);
    const uint8_t poll = '?';
    const elmo::Bytes eight = elmo::build_frame(elmo::kExtended, 0x08, 1, elmo::Bytes{});
    ASSERT_EQ(eight.size(), 8u);
    ASSERT_EQ(link.HandleAnswer(&poll, 1, static_cast<int>(eight.size()), eight.data()), 1);
    EXPECT_TRUE(GetElementStatus(link, 9, 3).empty());
    EXPECT_TRUE(GetElementStatus(link, 1, 5).empty());
    EXPECT_TRUE(GetElementStatus(link, 3, 1).empty());
    ASSERT_TRUE(hvratest::syslog_caught_up());
    std::vector<std::string> lines;
    const std::vector<hvratest::SyslogEntry> entries = hvratest::syslog_entries();
    for (size_t i = from; i < entries.size(); ++i)
        if (entries[i].message.find("GetElementStatus") != std::string::npos || entries[i].message == " NOANSWER")
            lines.push_back(entries[i].message);
    EXPECT_EQ(lines, (std::vector<std::string>{"ELMO_Class::GetElementStatus()", "ELMO_Class::GetElementStatus()",
                                               " NOANSWER", "ELMO_Class::GetElementStatus()"}));
    link.DestroyTalkerThread();
}

// Every change of a central summary is logged at information level with the
// object and its new value, in the pass's order; a pass that changes nothing
// logs nothing. Central objects ("c_..."), one sector ("s") with one input.
TEST(ElmoDerivedStates, CentralSummariesLogEachChange) {
    open_log();
    ElMo_Tree tree{ElMo_Tree::Options{}};
    ElMo_Object& central = tree.Central();
    for (const auto& [id, kind] : std::vector<std::pair<std::string, int32_t>>{
             {"c_alarm", Tag_PellixElmo_Stato_Allarme},
             {"c_armed", Tag_PellixElmo_Stato_Inserito},
             {"c_excl", Tag_PellixElmo_Stato_Escluso},
             {"c_mem", Tag_PellixElmo_Stato_Memoria},
             {"c_prio", Tag_PellixElmo_Stato_Ins_MassimaSicurezza},
             {"c_ready", Tag_PellixElmo_Stato_ProntoInserimento}})
        elmotest::add(tree, central, id, kind);
    ElMo_Object& input = elmotest::add(tree, central, "i1", Tag_PellixElmo_Ingresso, 1);
    elmotest::add(tree, input, "i1_alarm", Tag_PellixElmo_Stato_Allarme);
    elmotest::add(tree, input, "i1_excl", Tag_PellixElmo_Stato_Escluso);
    elmotest::add(tree, input, "i1_mem", Tag_PellixElmo_Stato_Memoria);
    ElMo_Object& sector = elmotest::add(tree, central, "s", Tag_PellixElmo_Settore, 1);
    elmotest::add(tree, sector, "s_armed", Tag_PellixElmo_Stato_Inserito);
    elmotest::add(tree, sector, "s_prio", Tag_PellixElmo_Stato_Ins_MassimaSicurezza);
    elmotest::add(tree, sector, "s_ready", Tag_PellixElmo_Stato_ProntoInserimento, -1, 1);
    elmotest::refer(sector, input);
    tree.CalculateDerivedStatus();

    const struct {
        const char* what;
        std::vector<std::pair<std::string, int32_t>> states;
        std::vector<std::string> lines;
    } steps[] = {
        {"an alarm with memory while armed",
         {{"i1_alarm", 1}, {"i1_mem", 1}, {"s_armed", 1}},
         {"Centrale -> Allarme [c_alarm], = 1", "Centrale -> Memoria [c_mem], = 1",
          "Centrale -> Inserimento [c_armed], = 1"}},
        {"the same state again", {}, {}},
        {"the input excluded, the sector not ready, at maximum security",
         {{"i1_excl", 1}, {"s_ready", 0}, {"s_prio", 1}},
         {"Centrale -> Allarme [c_alarm], = 0", "Centrale -> Memoria [c_mem], = 0",
          "Centrale -> ProntoInserimento [c_ready], = 1", "Centrale -> MaxSicurezza [c_prio], = 1",
          "Centrale -> Esclusione [c_excl], = 1"}},
        {"ready again", {{"s_ready", 1}}, {"Centrale -> ProntoInserimento [c_ready], = 0"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const size_t from = syslog_start();
        for (const auto& [id, value] : step.states) tree.Find(id)->set_number(value);
        tree.CalculateDerivedStatus();
        ASSERT_TRUE(hvratest::syslog_caught_up());
        std::vector<std::string> lines;
        const std::vector<hvratest::SyslogEntry> entries = hvratest::syslog_entries();
        for (size_t i = from; i < entries.size(); ++i)
            if (entries[i].message.rfind("Centrale -> ", 0) == 0) {
                EXPECT_EQ(entries[i].priority & 7, LOG_INFO) << entries[i].message;
                lines.push_back(entries[i].message);
            }
        EXPECT_EQ(lines, step.lines);
    }
}

}  // namespace
