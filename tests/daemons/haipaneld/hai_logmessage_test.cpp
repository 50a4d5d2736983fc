// The panel's event texts over the whole table, and the record's date as a
// time stamp with its limits.
#include <gtest/gtest.h>

#include <cstdlib>

#include "logmessage.h"

namespace {

std::string text(int type, int p1, int p2) {
    std::string message;
    const int length = logmessage(static_cast<char>(type), p1, p2, message);
    EXPECT_EQ(length, static_cast<int>(message.size()));
    EXPECT_GT(length, 0);
    return message;
}

}  // namespace

class LocalTime : public ::testing::Test {
protected:
    void zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    void TearDown() override { zone("UTC"); }
};

TEST(HaiLogmessage, EveryType) {
    const struct {
        int type, p1, p2;
        const char* text;
    } cases[] = {
        {4, 3, 17, "Zone 17 bypassed with code 3"},
        {5, 3, 17, "Zone 17 restored with code 3"},
        {6, 5, 0, "All areas/zones restored with code 5"},
        {6, 5, 2, "All area 2 zones restored with code 5"},
        {48, 3, 1, "Area 1 disarmed with code 3"},
        {49, 3, 1, "Area 1 armed in day mode with code 3"},
        {50, 3, 1, "Area 1 armed in night mode with code 3"},
        {51, 3, 1, "Area 1 armed in away mode with code 3"},
        {52, 3, 1, "Area 1 armed in vacation mode with code 3"},
        {53, 3, 1, "Area 1 armed in day instant mode with code 3"},
        {54, 3, 1, "Area 1 armed in night delayed mode with code 3"},
        {128, 3, 300, "Zone 300 tripped"},
        {129, 3, 17, "Zone 17 trouble"},
        {130, 7, 0, "Remote phone access with code 7"},
        {131, 7, 9, "Remote phone lockout"},
        {132, 0, 17, "Zone 17 auto byassed"},
        {133, 0, 17, "Zone 17 trouble cleared"},
        {134, 12, 0, "PC access with code 12"},
        {135, 2, 1, "Alarm fire activated in area 1"},
        {135, 9, 1, "Alarm UNKNOWN(9) activated in area 1"},
        {136, 8, 2, "Alarm temperature reset in area 2"},
        {136, 9, 1, "Alarm UNKNOWN(9) reset in area 1"},
        {136, 0, 1, "Alarm UNKNOWN(0) reset in area 1"},
        {135, 1, 1, "Alarm burglary activated in area 1"},
        {137, 0, 0, "System Reset"},
        {138, 0, 4, "Message 4 logged"},
        {139, 0, 17, "Zone 17 shut down"},
        {140, 21, 2, "Access granted to user 21 at reader 2"},
        {141, 21, 2, "Access denied to user 21 at reader 2"},
        {200, 1, 1, "Unknowned event 200"},
        {0, 1, 1, "Unknowned event 0"},
        {255, 1, 1, "Unknowned event 255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(text(c.type, c.p1, c.p2), c.text);
    }
}

// The decoder's month - 1 and hour - 1: 1 January 00:05 is January at 0
// o'clock; every field is limited, month 13 is December.
TEST_F(LocalTime, TimeStampsAndLimits) {
    zone("UTC");
    const struct {
        const char* what;
        int year, month, day, hour, minute, second;
        long long stamp;
    } cases[] = {
        {"1 January 00:05", 2016, 0, 1, -1, 5, 0, 1451606700},
        {"month 13 is December", 2016, 12, 1, 9, 0, 0, 1480586400},
        {"a month below 0 is January", 2016, -1, 1, 9, 0, 0, 1451642400},
        {"day 0 is the first", 2016, 1, 0, 9, 0, 0, 1454320800},
        {"day 40 is the 31st, March 2", 2016, 1, 40, 9, 0, 0, 1456912800},
        {"hour 30 is 23", 2016, 1, 1, 29, 0, 0, 1454367600},
        {"minute and second 70 are 59", 2016, 1, 1, 9, 70, 70, 1454324399},
        {"negative minute and second are 0", 2016, 1, 1, 9, -4, -4, 1454320800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(static_cast<long long>(time2timestamp(c.year, c.month, c.day, c.hour, c.minute, c.second)), c.stamp);
    }
    EXPECT_EQ(time2timestamp(2300, 0, 1, 0, 0, 0), time2timestamp(2200, 0, 1, 0, 0, 0));
    EXPECT_EQ(time2timestamp(1200, 0, 1, 0, 0, 0), time2timestamp(1900, 0, 1, 0, 0, 0));
}

// Summer time is the date's own: 12:00 on 1 July is 10:00 UTC in Rome's
// rule, 12:00 on 1 January 11:00 UTC.
TEST_F(LocalTime, SummerTimeFromTheDate) {
    zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(static_cast<long long>(time2timestamp(2016, 6, 1, 11, 0, 0)), 1467367200);
    EXPECT_EQ(static_cast<long long>(time2timestamp(2016, 0, 1, 11, 0, 0)), 1451646000);
}

TEST(HaiLogmessage, RecordYear) {
    std::tm january{};
    january.tm_year = 2027 - 1900;
    january.tm_mon = 0;
    std::tm june = january;
    june.tm_mon = 5;
    EXPECT_EQ(hai_record_year(1, january), 2027);
    EXPECT_EQ(hai_record_year(12, january), 2026);
    EXPECT_EQ(hai_record_year(6, june), 2027);
    EXPECT_EQ(hai_record_year(7, june), 2026);
    EXPECT_EQ(hai_record_year(13, june), 2026);
}
