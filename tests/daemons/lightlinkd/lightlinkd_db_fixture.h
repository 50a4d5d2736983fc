// lightlinkd's database functions against the wave-1 main manager: a
// FreeNET runner (CSCMD) with its two status objects, a device and two
// elements, related by the three FreeNET relation kinds with their OPTIONAL
// tags. Rows are put in with SQLite beside the manager and read back the
// same way; the functions only see them through the manager.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "main_manager_fixture.h"
#include "testsupport.h"

namespace lightlinkd_test {

inline constexpr const char* kRows =
    "DELETE FROM HVRAD_OBJECT WHERE ID IN (7, 9);"
    "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, DESCRIPTION, MSP, CURRENT_VALUE, VALUES_TYPE, OPTIONALP) VALUES "
    "(9, 'VIRTUAL', 'nine', 'the ninth', 'm9', 'v9', 'INTEGER', 'o9'),"
    "(500, 'CSCMD', 'FreeNET runner', 'runner', '', '', '', 'TIMER=500|EXTRA=''RTSMODE=0 MASTERID=3'''),"
    "(501, 'VIRTUAL', 'link ok', 'GATEWAYOK', '', '0', '', ''),"
    "(502, 'VIRTUAL', 'link status', 'GATEWAYSTATUS', '', '1', '', ''),"
    "(510, 'VIRTUAL', 'Zone, kitchen', 'zone', '3', '', '', ''),"
    "(520, 'VIRTUAL', 'volume', 'kitchen volume', '', '40', 'INTEGER', ''),"
    "(521, 'VIRTUAL', 'channel', 'kitchen channel', '', '11', 'INTEGER', ''),"
    "(530, 'LOGIC', 'logic', '', '', '', '', '');"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ACTION_VALUE, OPTIONAL, RELATION_WEB_TIPOLOGY) "
    "VALUES "
    "(500, 501, '', '', 'FREENET_RUNNER_CHILD_RELATION'),"
    "(500, 502, '', '', 'FREENET_RUNNER_CHILD_RELATION'),"
    "(500, 510, '', '', 'FREENET_RUNNER_DEVICE_RELATION'),"
    "(510, 520, '', 'tag_complex_element = '' volume ''', 'FREENET_DEVICE_CHILD_RELATION'),"
    "(510, 521, '', 'A=1|TAG_COMPLEX_ELEMENT=CHANNEL', 'FREENET_DEVICE_CHILD_RELATION'),"
    "(530, 520, ' $VAL ', 'TAG_COMPLEX_ELEMENT=\"vol\"', 'LOGIC_IMPLICIT_RELATION'),"
    "(530, 521, 'NO-VALUE', '', 'LOGIC_IMPLICIT_RELATION'),"
    "(530, 9, '5', '', 'LOGIC_IMPLICIT_RELATION');";

class LightlinkdDb : public managertest::MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        ASSERT_EQ(managertest::sql(kRows), "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
    }

    // What SQLite holds, as "a|b\n" per row.
    static std::string rows(const std::string& select) { return hvratest::sqlite_exec(managertest::kDatabase, select); }

    // How many statements the functions have logged (each is logged before
    // it is sent: a call that logged none sent none).
    static size_t statements_logged() {
        EXPECT_TRUE(hvratest::syslog_caught_up());
        size_t n = 0;
        for (const auto& entry : hvratest::syslog_entries())
            if (entry.message.starts_with("Creating DB_QUERY: ")) ++n;
        return n;
    }
};

}  // namespace lightlinkd_test
