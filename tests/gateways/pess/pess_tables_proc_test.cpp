// The PESS panel tables against a real main manager on the fixture database:
// the gateway's sections with their panel PINs, the six object views with
// their ranges and value bases, and the rows of another process's sections.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PESSutil.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"

using namespace managertest;
using hvratest::capture_stdout;

namespace {

// Loads rows into the fixture database and calls the table loaders directly, with no gateway
// process running. The section table comes first, because each object loader takes it as the
// filter that decides which rows belong to this process. Return codes, output arguments and
// captured log lines are checked together, since a refused row shows only in the log and in a
// smaller count. Several variables are preset to marker values so that a loader that leaves its
// output alone can be told from one that overwrites it.
constexpr int kProcess = 40;
using PessTables = MainManagerFixture;

// Sections 7, 8 and 10 are the process's with properties; 11 has none; 9
// belongs to another process. Section 7's panel has PIN 2468, section 8 has
// two panels, section 10 none.
const char* kPlant =
    "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
    "(7, 'PESSSERIAL1', 'hall', 'PESS', 1, 40), (8, 'PESSETHERNET1', 'shop', 'PESS', 1, 40), "
    "(9, 'PESSSERIAL2', 'other', 'PESS', 1, 41), (10, 'PESSBRIDGE1', 'cellar', 'PESS', 1, 40), "
    "(11, 'PESSSERIAL3', 'bare', 'PESS', 1, 40);"
    "INSERT INTO HVRA_PESS_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
    "('HVRA_PESS_SERIALPORT', '/dev/ttyS5', 7), ('HVRA_PESS_ETHERNET_ADDRESS', '127.0.0.1', 8), "
    "('HVRA_PESS_SERIALPORT', '/dev/ttyS6', 9), ('HVRA_PESS_BRIDGE_LOCATIONIP', '127.0.0.1', 10);"
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID) VALUES "
    "(100, 'panel', 'PESS_PANEL', '2468', '0', 7), (101, 'panel a', 'PESS_PANEL', '1357', '0', 8), "
    "(102, 'panel b', 'PESS_PANEL', '9753', '0', 8);";

TEST_F(PessTables, SectionsWithTheirPanelPins) {
    ASSERT_EQ(sql(kPlant), "");
    // A marker that is neither a PIN nor empty: it tells an argument left alone from one that was
    // cleared.
    std::optional<std::string> pin = "kept";
    // Runs before start_manager() on purpose. With no manager to answer, the query fails with 13.
    const std::string down = capture_stdout([&] { EXPECT_EQ(retrieve_panelpin(7, pin), 13); });
    EXPECT_EQ(pin, "kept") << "a failed query leaves the PIN";
    EXPECT_NE(down.find("PESSutil->retrieve_panelpin error: make_DBManager_local_query failed for PESS panel with "
                        "communication section ID '7'"),
              std::string::npos)
        << down;
    ASSERT_NO_FATAL_FAILURE(start_manager());

    struct Case {
        int section;
        int result;
        std::optional<std::string> pin;
    };
    // The three outcomes treat the argument differently: one panel stores its PIN, two panels
    // return 15 and leave the argument alone, and no panel returns 16 and clears it to nullopt.
    const Case cases[] = {
        {7, 0, "2468"},
        {8, 15, "kept"},  // two panels: the PIN stays
        {10, 16, std::nullopt},
    };
    std::string lines;
    for (const Case& c : cases) {
        // Set again for each case, since the case before may have stored or cleared the PIN.
        pin = "kept";
        lines += capture_stdout([&] { EXPECT_EQ(retrieve_panelpin(c.section, pin), c.result) << c.section; });
        EXPECT_EQ(pin, c.pin) << c.section;
    }
    EXPECT_NE(lines.find("PESSutil->retrieve_panelpin error processing PESS panel with communication section id 8: "
                         "more than one panel found"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("[hvrad] No PESS panel with communication section id 10"), std::string::npos) << lines;

    std::vector<t_pessgateway> gateways;
    int count = 0;
    const std::string parsed =
        capture_stdout([&] { parse_pess_table("HVRA_PESS_CONFIGURATION", gateways, count, kProcess); });
    // Five sections are in the database. Section 9 belongs to process 41 and section 11 has no
    // properties, which leaves 7, 8 and 10 in that order. The assertions on size are fatal because
    // the lines below index the vector.
    ASSERT_EQ(count, 3) << parsed;
    ASSERT_EQ(gateways.size(), 3u);
    EXPECT_EQ(gateways[0].Name, "PESSSERIAL1");
    EXPECT_EQ(gateways[0].PanelPin, "2468");
    EXPECT_STREQ(get_pessproperty_byname("hvra_pess_serial", gateways[0]), "/dev/ttyS5") << "a prefix, any case";
    EXPECT_EQ(get_pessproperty_byname("HVRA_PESS_ETHERNET_PORT", gateways[0]), nullptr);
    // Section 8 stays in the table although its PIN lookup failed with 15. An empty PanelPin
    // therefore stands for both a failed lookup and a section without a panel, as section 10
    // shows.
    EXPECT_EQ(gateways[1].PanelPin, "") << "an empty PIN after a failure";
    EXPECT_EQ(gateways[2].Section_Id, 10);
    EXPECT_EQ(gateways[2].PanelPin, "");
    for (const t_pessgateway& g : gateways) EXPECT_EQ(g.LoginState, 0);
    EXPECT_NE(parsed.find("PESSUtil->parse_pess_table error retrieving panel pin for communication section 8: error "
                          "code 15"),
              std::string::npos)
        << parsed;
    // The two PINs of section 8 are included, so the error path for several panels is held to the
    // same rule as the normal one.
    hvratest::no_secret_in(lines + parsed, {"2468", "1357", "9753"});

    capture_stdout([&] { parse_pess_table("HVRA_PESS_CONFIGURATION", gateways, count, 99); });
    // The count is -1 here and not 0, so a caller must not use it as a size without checking it.
    EXPECT_EQ(count, -1) << "a process without any PESS section";
}

TEST_F(PessTables, ObjectViewsByFamily) {
    ASSERT_EQ(sql(kPlant), "");
    // The numbers sit at the edges of the ranges: areas 0 and 17, inputs 0, 1, 256 and 257,
    // outputs 100 and 101, function 16. Some rows have a good number and a bad value, such as
    // input 1 with 300, so that both checks are exercised. Rows 204 and 253 hang on section 9,
    // which is not this process's.
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID) VALUES "
                  "(200, 'all areas', 'PESS_AREA', '0', '0', 7), (201, 'area 3', 'PESS_AREA', '3', '13', 7), "
                  "(202, 'area 17', 'PESS_AREA', '17', '0', 7), (203, 'area A', 'PESS_AREA', '4', 'A', 7), "
                  "(204, 'area elsewhere', 'PESS_AREA', '5', '1', 9), "
                  "(210, 'alarm 2', 'PESS_H24ALARM', '2', 'A', 8), (211, 'alarm 0', 'PESS_H24ALARM', '0', '0', 8), "
                  "(220, 'input 0', 'PESS_INPUT', '0', '0', 7), (221, 'input 257', 'PESS_INPUT', '257', '0', 7), "
                  "(222, 'input 256', 'PESS_INPUT', '256', '8', 10), (223, 'input 1', 'PESS_INPUT', '1', '300', 7), "
                  "(230, 'output 100', 'PESS_OUTPUT', '100', '1', 7), (231, 'output 101', 'PESS_OUTPUT', '101', '0', 7), "
                  "(240, 'function 16', 'PESS_FUNCTION', '16', '2', 7), "
                  "(250, 'flag 0', 'PESS_PANELFLAG', '0', '1', 7), (251, 'flag 7', 'PESS_PANELFLAG', '7', '0', 7), "
                  "(252, 'flag x', 'PESS_PANELFLAG', 'x', '0', 7), (253, 'flag elsewhere', 'PESS_PANELFLAG', '1', '0', 9);"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    std::vector<t_pessgateway> gateways;
    int sections = 0;
    // The loaders below receive this table, and a row is kept only if its section is in it.
    capture_stdout([&] { parse_pess_table("HVRA_PESS_CONFIGURATION", gateways, sections, kProcess); });
    ASSERT_EQ(sections, 3);

    // One row per loader. The five loaders share a signature and can be called through the
    // pointer; the panel flags have no bounds and are tested separately below.
    struct Family {
        const char* what;
        void (*load)(const std::string&, std::vector<t_pessobject>&, int&, int&, int&, std::span<const t_pessgateway>);
        const char* view;
        std::vector<std::pair<int, int>> kept;  // id, value
        int lowest, highest;
    };
    // The same value A is refused for an area but read as 10 for a 24-hour alarm, while area 201's
    // 13 stays decimal 13. The bounds come from the kept rows only: input 256 is the single one
    // left, so it is both lowest and highest.
    const Family families[] = {
        {"areas: number 0 kept, a letter refused", retrieve_pess_areas, "HVRA_PESSGATEWAY_PESSAREAS",
         {{200, 0}, {201, 13}}, 0, 3},
        {"24-hour alarms: values in hex", retrieve_pess_h24alarms, "HVRA_PESSGATEWAY_PESSH24ALARMS", {{210, 10}}, 2, 2},
        {"inputs: 0 and 257 refused", retrieve_pess_inputs, "HVRA_PESSGATEWAY_PESSINPUTS", {{222, 8}}, 256, 256},
        {"outputs", retrieve_pess_outputs, "HVRA_PESSGATEWAY_PESSOUTPUTS", {{230, 1}}, 100, 100},
        {"functions", retrieve_pess_functions, "HVRA_PESSGATEWAY_PESSFUNCTIONS", {{240, 2}}, 16, 16},
    };
    std::string lines;
    for (const Family& f : families) {
        std::vector<t_pessobject> table;
        // No expected result is -1, so a loader that failed to set one of these would be noticed.
        int count = -1, lowest = -1, highest = -1;
        lines += capture_stdout([&] { f.load(f.view, table, count, lowest, highest, gateways); });
        std::vector<std::pair<int, int>> kept;
        for (const t_pessobject& o : table) {
            kept.emplace_back(o.Id, o.Value);
            // A freshly loaded object has no status yet, which is marked by -1.
            EXPECT_EQ(o.StatusId, -1);
        }
        // Compared without sorting, so the order of the rows is part of what is checked.
        EXPECT_EQ(kept, f.kept) << f.what;
        EXPECT_EQ(count, static_cast<int>(f.kept.size())) << f.what;
        EXPECT_EQ(lowest, f.lowest) << f.what;
        EXPECT_EQ(highest, f.highest) << f.what;
    }
    // Each refused row must be named with its number or value and its object ID, so that the
    // faulty entry can be found from the log alone.
    for (const char* line : {
             "PESSutil->retrieve_pess_areas error: invalid numeric argument for area number parameter '17' for pess "
             "area id 202",
             "PESSutil->retrieve_pess_areas error: invalid numeric argument for area value parameter 'A' for pess area "
             "id 203",
             "PESSutil->retrieve_pess_h24alarms error: invalid numeric argument for h24alarm number parameter '0' for "
             "pess h24alarm id 211",
             "PESSutil->retrieve_pess_inputs error: invalid numeric argument for input number parameter '0' for pess "
             "input id 220",
             "invalid numeric argument for input number parameter '257' for pess input id 221",
             "invalid numeric argument for input value parameter '300' for pess input id 223",
             "invalid numeric argument for output number parameter '101' for pess output id 231",
         })
        EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
    EXPECT_EQ(lines.find("id 204"), std::string::npos) << "another process's row is left out silently";

    std::vector<t_pesspanelflag> flags;
    int count = -1;
    lines = capture_stdout([&] { retrieve_pess_panelflags("HVRA_PESSGATEWAY_PESSPANELFLAGS", flags, count, gateways); });
    // Of the four flag rows, x is not a number and 253 belongs to section 9, which leaves 250 and
    // 251. The assertion is fatal because flags[1] is read below.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(flags[0].FlagNumber, 0);
    EXPECT_EQ(flags[0].Value, 1);
    EXPECT_EQ(flags[1].Id, 251);
    EXPECT_NE(lines.find("PESSutil->retrieve_pess_panelflags error: invalid numeric argument for panelflag number "
                         "parameter 'x' for pess panelflag id 252"),
              std::string::npos)
        << lines;

    // An empty view leaves the table, its count and its bounds as they were.
    ASSERT_EQ(sql("DELETE FROM HVRAD_OBJECT WHERE TYPE = 'PESS_OUTPUT';"), "");
    std::vector<t_pessobject> outputs(1);
    // Four different numbers, counting the table's size of 1, so that a change to one of them or a
    // swap between them shows in the comparison.
    int n = 5, lowest = 6, highest = 7;
    lines = capture_stdout([&] {
        retrieve_pess_outputs("HVRA_PESSGATEWAY_PESSOUTPUTS", outputs, n, lowest, highest, gateways);
    });
    EXPECT_EQ((std::vector<int>{static_cast<int>(outputs.size()), n, lowest, highest}), (std::vector<int>{1, 5, 6, 7}));
    EXPECT_NE(lines.find("No Halvora - Object found in pess outputs view"), std::string::npos) << lines;

    // The flag table still holds its two rows from above and the other five get three default rows
    // each, so the call has something to empty in all six.
    std::vector<t_pessobject> a(3), h(3), i(3), o(3), fn(3);
    pessgateway_freetables(a, h, i, o, fn, flags);
    EXPECT_TRUE(a.empty() && h.empty() && i.empty() && o.empty() && fn.empty() && flags.empty());
}

}  // namespace
