// owngwd's scenario (WHO 0), clock (WHO 13), CEN (WHO 15) and CEN plus and
// dry contact (WHO 25) libraries through the real core and the bus
// simulator, beside the lighting fixture's objects: calls become frames,
// bus events become reports, the gateway's date and time answer sets its
// clock from the daemon's local time.
#include <time.h>

#include <cstdlib>

#include "owngwd_lighting_fixture.h"

namespace {

class OwngwdCenTest : public owngwdtest::LightingFixture {
protected:
    // Hours east of UTC, so that local time is not UTC; the daemon inherits
    // it through the core.
    static constexpr const char* kZone = "HVR-3";

    void SetUp() override {
        setenv("TZ", kZone, 1);
        tzset();
        ASSERT_NO_FATAL_FAILURE(LightingFixture::SetUp());
        struct Row {
            int id;
            std::string msp, optionalp, current;
        };
        const Row rows[] = {
            {301, "0;scenario", "WHERE_TYPE=1|WHERE_N1=2|WHERE_N2=1|WHERE_N3=0|LEVEL=5", "3"},
            {302, "0;f420", "WHERE_TYPE=1|WHERE_N1=|WHERE_N2=45|WHERE_N3=0", "12"},
            // a second bus command in its scenario text: never loaded
            {303, "0;spoilt", "WHERE_TYPE=1|WHERE_N1=2|WHERE_N2=1|WHERE_N3=0", "3##*1*1*0"},
            {151, "15;button", "WHERE_TYPE=1|WHERE_N1=1|WHERE_N2=5|WHERE_N3=1", "0"},
            {152, "15;button too", "WHERE_TYPE=1|WHERE_N1=1|WHERE_N2=5|WHERE_N3=1", "0"},
            {153, "15;area 10", "WHERE_TYPE=1|WHERE_N1=10|WHERE_N2=3|WHERE_N3=7", "0"},
            {251, "25;cen plus", "WHERE_TYPE=2|WHERE_N1=1|WHERE_N2=0|WHERE_N3=5", "0"},
            {252, "25;cen plus too", "WHERE_TYPE=2|WHERE_N1=1|WHERE_N2=0|WHERE_N3=5", "0"},
            {253, "25;contact", "WHERE_TYPE=3|WHERE_N1=15|WHERE_N2=0|WHERE_N3=0", "0"},
        };
        std::string statements;
        for (const auto& r : rows) {
            const std::string id = std::to_string(r.id);
            statements +=
                "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, DESCRIPTION, CURRENT_VALUE, VALUES_TYPE, MSP, OPTIONALP, "
                "STATUS_ID, PHPCLASS) VALUES (" +
                id + ", 'VIRTUALOBJECT', 'scs " + id + "', '', '" + r.current + "', '1', '" + r.msp + "', '" +
                r.optionalp + "', 1, 'hvraScsObject');";
            statements += "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ACTION, ACTION_VALUE) VALUES (" +
                          id + ", 900, 'RUN', '$VAL');";
        }
        ASSERT_EQ(sql(statements), "");
    }

    // The daemon's frames, the start-up requests, the keep-alive and the
    // clock's request left out.
    std::vector<std::string> button_frames() const { return commands(false); }

    // Sends `frame` and then a lighting frame whose one report is known, so
    // that a frame that reports nothing is seen to be done with.
    ::testing::AssertionResult event_reports(const std::string& frame, std::vector<std::string> expected) {
        proxy_->clear();
        if (!sim.send_event({frame, "*1*1*1012##"})) return ::testing::AssertionFailure() << "no event session";
        expected.push_back("109=1");
        if (reported(expected)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << testing::PrintToString(reports());
    }
};

TEST_F(OwngwdCenTest, ScenariosRunOnTheBusAndAnUnloadedOneIsNoLibrarys) {
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    EXPECT_EQ(call("301", "0"), 0);
    EXPECT_EQ(call("302", "7"), 0);
    // Not loaded: no library takes it, and the call after it shows that it
    // sent nothing.
    EXPECT_EQ(call("303", "1"), 0);
    EXPECT_EQ(call("301", "1"), 0);
    const std::vector<std::string> expected = {"*0*3*21#4#05##", "*0*12*45##", "*0*3*21#4#05##"};
    EXPECT_TRUE(hvratest::wait_until([&] { return button_frames() == expected; }))
        << testing::PrintToString(frames());
    EXPECT_TRUE(reports().empty()) << testing::PrintToString(reports());
}

TEST_F(OwngwdCenTest, AGatewayClockThatDiffersIsSetFromLocalTime) {
    // The gateway answers its date and time request with 1 January 2001.
    sim.answer(kKeepAlive, {"*#13**22*00*00*00*001*01*01*01*2001##*#*1##"});
    const time_t before = time(nullptr);
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    std::vector<std::string> set;
    ASSERT_TRUE(hvratest::wait_until([&] {
        set.clear();
        for (const auto& f : frames())
            if (f.rfind("*#13**#", 0) == 0) set.push_back(f);
        return set.size() >= 2;
    })) << testing::PrintToString(frames());
    const time_t after = time(nullptr);
    // Both frames from one reading of the local clock, time first.
    const auto frames_at = [](time_t at) {
        tm t{};
        localtime_r(&at, &t);
        char time_frame[64], date_frame[64];
        snprintf(time_frame, sizeof time_frame, "*#13**#0*%02d*%02d*00*000##", t.tm_hour, t.tm_min);
        snprintf(date_frame, sizeof date_frame, "*#13**#1*%02d*%02d*%02d*%04d##", t.tm_wday, t.tm_mday, t.tm_mon + 1,
                 t.tm_year + 1900);
        return std::vector<std::string>{time_frame, date_frame};
    };
    const std::vector<std::string> first(set.begin(), set.begin() + 2);
    bool matched = false;
    for (time_t at = before; at <= after && !matched; ++at) matched = first == frames_at(at);
    EXPECT_TRUE(matched) << testing::PrintToString(first);
}

TEST_F(OwngwdCenTest, CenButtonsReportPressAndAreBackToZeroInTheDatabase) {
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    EXPECT_TRUE(event_reports("*15*01*15##", {"151=1", "152=1"}));
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (151, 152);", "1\n1\n"));
    // Three seconds on, a polling turn writes 0 back without telling the core.
    proxy_->clear();
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (151, 152);", "0\n0\n"));
    EXPECT_TRUE(reports().empty()) << testing::PrintToString(reports());
    // Area 10 has a four-digit WHERE; a WHERE of three is no CEN device's.
    EXPECT_TRUE(event_reports("*15*07*1003##", {"153=1"}));
    EXPECT_TRUE(event_reports("*15*07*103##", {}));

    // A call tells the other object of the button and presses it twice.
    proxy_->clear();
    EXPECT_EQ(call("151", "1"), 0);
    EXPECT_TRUE(reported({"152=1"})) << testing::PrintToString(reports());
    const std::vector<std::string> pressed = {"*15*01*15##", "*15*01*15##"};
    EXPECT_TRUE(hvratest::wait_until([&] { return button_frames() == pressed; }))
        << testing::PrintToString(frames());
}

TEST_F(OwngwdCenTest, CenPlusHeldPressesAndDryContacts) {
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    EXPECT_TRUE(event_reports("*25*22#5*21##", {"251=2", "252=2"}));
    EXPECT_TRUE(event_reports("*25*23#5*21##", {}));
    EXPECT_TRUE(event_reports("*25*24#5*21##", {"251=0", "252=0"}));
    // a lone repeat: reported as held
    EXPECT_TRUE(event_reports("*25*23#5*21##", {"251=2", "252=2"}));
    EXPECT_TRUE(event_reports("*25*24#5*21##", {"251=0", "252=0"}));
    // a dry contact on change only
    EXPECT_TRUE(event_reports("*25*32#0*3015##", {"253=1"}));
    EXPECT_TRUE(event_reports("*25*32#0*3015##", {}));
    EXPECT_TRUE(event_reports("*25*31#0*3015##", {"253=0"}));

    // Calls: 2 is a held press started and released at once; 7 is no
    // library's; a dry contact keeps the value and sends nothing.
    proxy_->clear();
    EXPECT_EQ(call("251", "2"), 0);
    EXPECT_TRUE(reported({"252=2"})) << testing::PrintToString(reports());
    EXPECT_EQ(call("251", "7"), 0);
    EXPECT_EQ(call("253", "1"), 0);
    EXPECT_EQ(call("252", "1"), 0);
    const std::vector<std::string> pressed = {"*25*22#05*21##", "*25*24#05*21##", "*25*21#05*21##"};
    EXPECT_TRUE(hvratest::wait_until([&] { return button_frames() == pressed; }))
        << testing::PrintToString(frames());
}

}  // namespace
