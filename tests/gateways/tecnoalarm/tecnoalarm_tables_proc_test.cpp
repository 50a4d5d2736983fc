// The Tecnoalarm panel tables and log store on the fixture database, read
// through a real main manager: zones, programs and outputs by number with
// their refused rows, the supervisor code and its leading zeros, and the
// store of known log rows (loading, writing downwards and wrapping, the
// 365-day rule, rows that differ only in case). Local time is pinned.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "TECNOUTutil.h"
#include "dbsettings_gateways.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"

using namespace managertest;
using hvratest::capture_stdout;

namespace {

class TecnoalarmTables : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        // Central European time without summer time: one fixed offset, so
        // that the expected texts do not depend on the date the test runs.
        setenv("TZ", "CET-1", 1);
        tzset();
    }
};

// A panel log row for a time stamp, in local time.
std::string panel_row(time_t when, const std::string& message) {
    struct tm local{};
    localtime_r(&when, &local);
    char text[64];
    snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d ", local.tm_mday, local.tm_mon + 1,
             local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec);
    return text + message;
}

TEST_F(TecnoalarmTables, ZonesProgramsAndOutputsByNumber) {
    std::string rows = "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID) VALUES ";
    for (int zone = 100; zone <= 110; ++zone)
        rows += "(" + std::to_string(1000 + zone) + ", 'z', 'TECNOALARM_ZONE', '" + std::to_string(zone) +
                "', '1', 4),";
    rows += "(600, 'z0', 'TECNOALARM_ZONE', '0', '0', 4), (601, 'z513', 'TECNOALARM_ZONE', '513', '0', 4), "
            "(602, 'zx', 'TECNOALARM_ZONE', '7x', '0', 4), "
            "(700, 'p1', 'TECNOALARM_PROGRAM', '1', '0', 4), (701, 'p32', 'TECNOALARM_PROGRAM', '32', '0', 4), "
            "(702, 'p33', 'TECNOALARM_PROGRAM', '33', '0', 4), "
            "(800, 'o', 'TECNOALARM_OUTPUT', '3.7', '0', 4), (801, 'o', 'TECNOALARM_OUTPUT', '48.32', '0', 5), "
            "(802, 'o', 'TECNOALARM_OUTPUT', '49.1', '0', 4), (803, 'o', 'TECNOALARM_OUTPUT', '1.33', '0', 4), "
            "(900, 'tp', 'TECNOALARM_TP256', '012345', '0', 4);";
    ASSERT_EQ(sql(rows), "");
    ASSERT_NO_FATAL_FAILURE(start_manager());

    std::vector<t_tecnoutzone> zones;
    std::vector<t_tecnoutprogram> programs;
    std::vector<t_tecnoutoutput> outputs;
    int nz = -5, lz = -5, hz = -5, np = -5, lp = -5, hp = -5;
    int no = -5, lo = -5, ho = -5, le = -5, he = -5;
    const std::string out = capture_stdout([&] {
        retrive_tecnout_zones(ghvra_tecnoutzones_view_name, zones, nz, lz, hz);
        retrive_tecnout_programs(ghvra_tecnoutprograms_view_name, programs, np, lp, hp);
        retrive_tecnout_outputs(ghvra_tecnoutoutputs_view_name, outputs, no, lo, ho, le, he);
    });
    EXPECT_EQ((std::vector<int>{nz, lz, hz}), (std::vector<int>{11, 100, 110}));
    ASSERT_EQ(zones.size(), 512u);
    for (int zone = 100; zone <= 110; ++zone) {
        EXPECT_EQ(zones[static_cast<size_t>(zone - 1)].Zone_Id, 1000 + zone);
        EXPECT_EQ(zones[static_cast<size_t>(zone - 1)].Zone_Number, zone);
        EXPECT_EQ(zones[static_cast<size_t>(zone - 1)].CommunicationSection_Id, 4);
        EXPECT_EQ(zones[static_cast<size_t>(zone - 1)].Status_Byte, -1) << "not reported yet, whatever the row holds";
    }
    EXPECT_EQ(zones[98].Zone_Id, -1);
    EXPECT_EQ(retrieve_tecnoutzoneidfromzonenumber(105, zones, nz), 1105);
    EXPECT_EQ(retrieve_tecnoutzoneidfromzonenumber(5, zones, nz), -1);
    EXPECT_EQ(retrieve_tecnoutzoneidfromzonenumber(513, zones, nz), -1);
    for (const char* refused : {"'0' for tecno alarm zone id 600", "'513' for tecno alarm zone id 601",
                                "'7x' for tecno alarm zone id 602"})
        EXPECT_NE(out.find(std::string("TECNOUTutil->retrive_tecnout_zones error: invalid numeric argument for zone "
                                       "number parameter ") +
                           refused),
                  std::string::npos)
            << refused << "\n" << out;

    EXPECT_EQ((std::vector<int>{np, lp, hp}), (std::vector<int>{2, 1, 32}));
    EXPECT_EQ(retrieve_tecnoutprogramidfromprogramnumber(32, programs, np), 701);
    EXPECT_EQ(retrieve_tecnoutprogramidfromprogramnumber(2, programs, np), -1);
    EXPECT_NE(out.find("program number parameter '33' for tecno alarm program id 702"), std::string::npos) << out;

    EXPECT_EQ((std::vector<int>{no, lo, ho, le, he}), (std::vector<int>{2, 7, 32, 3, 48}));
    ASSERT_EQ(outputs.size(), 1536u);
    EXPECT_EQ(outputs[(3 - 1) * 32 + 7 - 1].Output_Id, 800);
    EXPECT_EQ(outputs[1535].Output_Id, 801);
    EXPECT_EQ(outputs[1535].CommunicationSection_Id, 5);
    EXPECT_EQ(outputs[0].Output_Id, 0) << "a record no row fills stays never loaded";
    EXPECT_NE(out.find("TECNOUTutil->retrive_tecnout_outputs error: invalid numeric argument for expansion output "
                       "number parameter '49' for tecno alarm output id 802"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("output number parameter '33' for tecno alarm output id 803"), std::string::npos) << out;

    // The supervisor code keeps its leading zero and never reaches a line.
    int code = 0;
    std::string text;
    const std::string code_out = capture_stdout(
        [&] { EXPECT_EQ(retrive_tecnout_supervisorcode(ghvra_tecnoutsupervisorcode_view_name, code, text), 12345); });
    EXPECT_EQ(code, 12345);
    EXPECT_EQ(text, "012345");
    hvratest::no_secret_in(out + code_out, {"12345"});

    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET MSP = '12ab' WHERE ID = 900;"), "");
    const std::string bad_out = capture_stdout(
        [&] { EXPECT_EQ(retrive_tecnout_supervisorcode(ghvra_tecnoutsupervisorcode_view_name, code, text), -2); });
    EXPECT_EQ(bad_out.find("12ab"), std::string::npos) << "the value is not logged";
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET MSP = '0042 rest' WHERE ID = 900;"), "");
    capture_stdout([&] { retrive_tecnout_supervisorcode(ghvra_tecnoutsupervisorcode_view_name, code, text); });
    EXPECT_EQ(code, 42) << "cut at the first blank";
    EXPECT_EQ(text, "0042");

    // Empty views: a warning, count and bounds as they were.
    ASSERT_EQ(sql("DELETE FROM HVRAD_OBJECT WHERE TYPE IN ('TECNOALARM_PROGRAM', 'TECNOALARM_TP256');"), "");
    np = 7, lp = 8, hp = 9;
    const std::string empty_out = capture_stdout([&] {
        retrive_tecnout_programs(ghvra_tecnoutprograms_view_name, programs, np, lp, hp);
        EXPECT_EQ(retrive_tecnout_supervisorcode(ghvra_tecnoutsupervisorcode_view_name, code, text), -3);
    });
    EXPECT_EQ((std::vector<int>{np, lp, hp}), (std::vector<int>{7, 8, 9}));
    EXPECT_NE(empty_out.find(warning_line("No Halvora - Object found in tecno alarm programs view")), std::string::npos)
        << empty_out;
    EXPECT_NE(empty_out.find(warning_line("No Halvora - Tecno alarm Supervisor Code found")), std::string::npos);

    // No manager: the query fails; the output count says so.
    manager.stop();
    const std::string gone = capture_stdout([&] {
        retrive_tecnout_outputs(ghvra_tecnoutoutputs_view_name, outputs, no, lo, ho, le, he);
        EXPECT_EQ(retrive_tecnout_supervisorcode(ghvra_tecnoutsupervisorcode_view_name, code, text), -1);
    });
    EXPECT_EQ(no, -1);
    EXPECT_EQ((std::vector<int>{lo, ho, le, he}), (std::vector<int>{7, 32, 3, 48})) << "bounds as they were";
    EXPECT_EQ(code, -1);
    EXPECT_NE(gone.find("TECNOUTutil->retrive_tecnout_outputs error: make_DBManager_local_query failed for tecnout "
                        "outputs"),
              std::string::npos)
        << gone;
}

TEST_F(TecnoalarmTables, LogStoreLoadsWritesDownwardsAndTellsNewRows) {
    const time_t now = time(nullptr);
    const time_t newest = now - 3600;
    std::string rows = "INSERT INTO HVRA_LOG (TYPE, LEVEL, MESSAGE, POST_TIMESTAMP, POSTER, POSTER_TYPE) VALUES ";
    for (int i = 0; i < 310; ++i)
        rows += "('TECNOALARM_LOG_RECORD', 'INFO', 'Event " + std::to_string(i) + "', " +
                std::to_string(static_cast<long long>(newest) - 60 * i) + ", 'panel', 'TECNOUT'),";
    // A fixed time stamp: 14 November 2023, 22:13:20 UTC, one hour later in CET.
    rows += "('TECNOALARM_LOG_RECORD', 'INFO', 'Old one', 1700000000, 'panel', 'TECNOUT'),"
            "('OTHER', 'INFO', 'Not a panel row', " +
            std::to_string(static_cast<long long>(now)) + ", 'core', 'CORE');";
    ASSERT_EQ(sql(rows), "");
    ASSERT_NO_FATAL_FAILURE(start_manager());

    std::vector<t_tecnoutlogrecord> store;
    int count = -1;
    const std::string out = capture_stdout([&] { retrive_tecnout_log("HVRA_LOG", store, count); });
    ASSERT_EQ(store.size(), 3000u);
    EXPECT_EQ(count, 300) << "the newest 300 rows";
    const int position = 2999 - count;
    EXPECT_EQ(position, 2699);
    EXPECT_FALSE(store[2999].Empty);
    EXPECT_EQ(store[2999].Msg, "Event 0") << "newest in slot 2999";
    EXPECT_EQ(store[2999].TimeStamp, static_cast<int>(newest));
    EXPECT_EQ(store[2999].RawMsg, panel_row(newest, "Event 0"));
    EXPECT_EQ(store[2700].Msg, "Event 299");
    EXPECT_TRUE(store[2699].Empty);
    EXPECT_NE(out.find("Loaded entry 2999: Empty 0, Timestamp " + std::to_string(newest) +
                       ", Payload Event 0, Raw " + panel_row(newest, "Event 0")),
              std::string::npos)
        << out.substr(0, 400);

    int stamp = 0;
    std::string message;
    EXPECT_EQ(tecnoalarm_splitlogrow("14/11/23 23:13:20 Old one", stamp, message), 0);
    EXPECT_EQ(stamp, 1700000000) << "local time, CET";
    EXPECT_EQ(message, "Old one");

    // Known, new, too old, bad.
    const std::string yesterday = panel_row(now - 86400, "Zone 12 alarm");
    const std::string two_years = panel_row(now - 2 * 366 * 86400, "Zone 12 alarm");
    std::string shouted = store[2999].RawMsg;
    for (char& ch : shouted) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    struct Case {
        std::string row;
        int result;
    };
    const Case cases[] = {
        {store[2999].RawMsg, 0},
        {shouted, 0},
        {yesterday, 16},
        {two_years, 0},
        {panel_row(newest, "Event 1"), 16},
        {"17/12/26 10:00:00", -1},
        {"17/12/26 Zone", -1},
        {"32/12/26 10:00:00 Zone", -1},
        {"17/12/26 10:00 Zone", -1},
    };
    const std::string search_out = capture_stdout([&] {
        for (const Case& c : cases) EXPECT_EQ(tecnoalarm_searchforlog(c.row, store), c.result) << c.row;
    });
    EXPECT_NE(search_out.find("TECNOUTutil->tecnoalarm_splitlogrow row log <17/12/26 10:00:00> not in <DATE TIME "
                              "MSG> format"),
              std::string::npos)
        << search_out;
    EXPECT_NE(search_out.find("TECNOUTutil->tecnoalarm_splitlogrow timestamp string <32/12/26 10:00:00> not in "
                              "<DD/MM/YY HH:MM:SS> format"),
              std::string::npos)
        << search_out;

    // Writing downwards from 2699, and the wrap from 0 to 2999.
    int new_count = 0, new_position = 0;
    capture_stdout([&] {
        EXPECT_EQ(tecnoalarm_inserttolog(yesterday, store, count, position, new_count, new_position), 0);
    });
    EXPECT_EQ(new_count, 301);
    EXPECT_EQ(new_position, 2698);
    EXPECT_FALSE(store[2699].Empty);
    EXPECT_EQ(store[2699].RawMsg, yesterday);
    EXPECT_EQ(store[2699].Msg, "Zone 12 alarm");
    EXPECT_EQ(tecnoalarm_searchforlog(yesterday, store), 0) << "known once stored";
    capture_stdout([&] {
        EXPECT_EQ(tecnoalarm_inserttolog(panel_row(now, "Wrap"), store, 2999, 0, new_count, new_position), 0);
    });
    EXPECT_EQ(store[0].Msg, "Wrap");
    EXPECT_EQ(new_count, 3000);
    EXPECT_EQ(new_position, 2999);
    const std::string refused = capture_stdout([&] {
        EXPECT_EQ(tecnoalarm_inserttolog("17/12/26 10:00:00", store, 1, 5, new_count, new_position), -1);
        EXPECT_EQ(tecnoalarm_inserttolog(yesterday, store, 1, 3000, new_count, new_position), -1);
    });
    EXPECT_NE(refused.find("TECNOUTutil->tecnoalarm_inserttolog error: write position 3000 is outside the log store "
                           "[0;2999]"),
              std::string::npos)
        << refused;
}

}  // namespace
