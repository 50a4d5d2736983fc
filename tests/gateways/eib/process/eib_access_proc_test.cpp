// What the TP-UART and eibd access read from the main database through a real
// manager: the TP-UART listener's group table (at most 1499 groups of a
// 1600-row view, bad rows counted as failed) and the EIBD gateway's
// communication sections of one process.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "eib_bus_access.h"
#include "eibd_sections.h"
#include "gateway_skeleton.h"
#include "main_manager_fixture.h"

using namespace managertest;
using hvratest::capture_stdout;

namespace {

// A kit that counts the groups registered with it.
class CountingKit final : public TpuartKit {
public:
    int connect(uint16_t) override { return 0; }
    uint32_t next_cid() override { return ++cid; }
    int group_write(uint32_t, uint16_t, std::span<const uint8_t>, uint8_t, uint8_t) override { return 0; }
    int group_read(uint32_t, uint16_t, uint8_t) override { return 0; }
    int listen(uint32_t, uint16_t group, tpuart_put_status callback, uint8_t) override {
        groups.push_back(group);
        callbacks_given = callbacks_given && callback != nullptr;
        return 0;
    }
    uint32_t cid = 0;
    std::vector<uint16_t> groups;
    bool callbacks_given = true;
};

int ignore_telegram(uint16_t, unsigned long, const tpuart_state&) { return 0; }

class EibAccessTables : public MainManagerFixture {};

TEST_F(EibAccessTables, ListenRegistrationTakesAtMost1499Groups) {
    // Section 7: 1600 groups; row 1 a 4-byte temperature, row 2 a group
    // address out of range, row 3 an unknown type. Section 8: one group.
    std::string rows = "INSERT INTO HVRAD_OBJECT (NAME, TYPE, VALUES_TYPE, MSP, COMMUNICATIONSECTION_ID) VALUES "
                       "('t', 'EIBGROUP', 'HVRA_200_Solvo-4BytesTemperature', '0/0/1', 7), "
                       "('a', 'EIBGROUP', 'EIS_1_Switching', '1/2/300', 7), "
                       "('b', 'EIBGROUP', 'nonsense', '0/0/3', 7)";
    for (int i = 4; i <= 1600; ++i)
        rows += ", ('g', 'EIBGROUP', 'EIS_1_Switching', '" + std::to_string(i / 256) + "/0/" +
                std::to_string(i % 256) + "', 7)";
    rows += ", ('x', 'EIBGROUP', 'EIS_5_Value', '3/3/3', 8), ('nongroup', 'OTHER', '1', '3/3/4', 7);";
    ASSERT_EQ(sql(rows), "");
    ASSERT_NO_FATAL_FAILURE(start_manager());

    CountingKit kit;
    install_tpuart_kit(&kit);
    std::vector<t_eibgrouptolisten> table(1500);
    int count = 0;
    int result = -2;
    const std::string out = capture_stdout(
        [&] { result = tpuart_eib_groups_listen_register(7, table, count, ignore_telegram); });
    install_tpuart_kit(nullptr);

    EXPECT_EQ(result, 0);
    EXPECT_NE(out.find(warning_line("Number of EIBGroups to listen 1601 is greater than maximum allowed 1500, the "
                                    "service will listen until maximun number only")),
              std::string::npos)
        << out.substr(0, 2000);
    EXPECT_NE(out.find("cannot convert Group Address '1/2/300' readed from database to number"), std::string::npos);
    EXPECT_NE(out.find("cannot convert EIS Type 'nonsense' readed from database to number"), std::string::npos);
    EXPECT_NE(out.find("[hvrad] Registered 1497 EIB addresses for listening to TPUART driver, 2 failed "
                       "registrations"),
              std::string::npos);
    ASSERT_EQ(count, 1497);
    // The manager gives the rows in its own order (the view's index): look
    // entries up by address.
    std::set<uint16_t> addresses;
    for (int i = 0; i < count; ++i) {
        const auto& entry = table[static_cast<size_t>(i)];
        addresses.insert(entry.GroupAddress);
        EXPECT_EQ(entry.EISType, entry.GroupAddress == 1 ? 13 : 1) << entry.GroupAddress;
        EXPECT_GT(entry.Cid, 0u);
    }
    EXPECT_EQ(addresses.size(), 1497u);
    EXPECT_EQ(addresses.count(1), 1u) << "a 4-byte temperature listens as EIS 9";
    EXPECT_EQ(kit.groups.size(), 1497u);
    EXPECT_TRUE(kit.callbacks_given);

    // A smaller table than the rows is never written beyond.
    std::vector<t_eibgrouptolisten> small(3);
    capture_stdout([&] { result = tpuart_eib_groups_listen_register(7, small, count, ignore_telegram); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(count, 3);

    // A section without groups leaves the count as it was.
    count = 77;
    const std::string none = capture_stdout(
        [&] { result = tpuart_eib_groups_listen_register(99, table, count, ignore_telegram); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(count, 77);
    EXPECT_NE(none.find(warning_line("No Group Addresses to listen founded on database for communication section "
                                     "Id=99")),
              std::string::npos)
        << none;

    // No manager: the count is -1.
    manager.stop();
    const std::string down = capture_stdout(
        [&] { result = tpuart_eib_groups_listen_register(8, table, count, ignore_telegram); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(count, -1);
    EXPECT_NE(down.find(error_line("EIButil->tpuart_eib_groups_listen_register error: make_DBManager_local_query "
                                   "failed for retriving group addresses")),
              std::string::npos)
        << down;
}

TEST_F(EibAccessTables, EibdSectionsAreThoseOfTheProcess) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) "
                  "VALUES (1, 'EIBD1', 'first', 'EIBD', 1, 5), (2, 'EIBD2', 'second', 'EIBD', 1, 5), "
                  "(3, 'EIBDOTHER', 'other process', 'EIBD', 1, 6), (4, 'EIBDOFF', 'disabled', 'EIBD', 0, 5), "
                  "(5, 'EIBNOTD', 'other type', 'EIB', 1, 5), (6, 'EIBDBARE', 'no property', 'EIBD', 1, 5);"
                  "INSERT INTO HVRA_EIBD_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                  "('HVRA_EIBD_URL', 'local:/tmp/eib', 1), ('HVRA_EIBD_PORT', '45221', 1), ('X', '2', 2), "
                  "('X', '3', 3), ('X', '4', 4), ('X', '5', 5);"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());

    std::vector<gwskel::Section> room(5);
    int count = -5;
    capture_stdout([&] { parse_eibd_table("HVRA_EIBD_CONFIGURATION", room, count, 5); });
    ASSERT_EQ(count, 2);
    EXPECT_EQ(room[0].Name, "EIBD1");
    EXPECT_EQ(room[0].Description, "first");
    EXPECT_EQ(room[0].PropertiesNum, 2);
    EXPECT_EQ(room[0].Properties[1].Name, "HVRA_EIBD_PORT");
    EXPECT_EQ(room[0].Properties[1].Value, "45221");
    EXPECT_EQ(room[1].Name, "EIBD2");
    EXPECT_EQ(room[2].Name, "") << "nothing written beyond the count";

    // One record of room, as the EIBD gateway gives: the second is skipped.
    std::vector<gwskel::Section> one(1);
    const std::string out = capture_stdout([&] { parse_eibd_table("HVRA_EIBD_CONFIGURATION", one, count, 5); });
    EXPECT_EQ(count, 1);
    EXPECT_EQ(one[0].Name, "EIBD1");
    EXPECT_NE(out.find("parse_eibd_table: communication section 'EIBD2' skipped, at most 1 are served"),
              std::string::npos)
        << out;

    capture_stdout([&] { parse_eibd_table("HVRA_EIBD_CONFIGURATION", room, count, 42); });
    EXPECT_LT(count, 1) << "no section of that process";
}

}  // namespace
