// The CEN (WHO 15) and CEN plus and dry contact (WHO 25) libraries without a
// daemon: object rows loaded as AddObject loads them after its query, and
// reports, frames and values written back to the database caught by the
// libraries' sinks in one list, in the order they happened, with a clock the
// test moves.
#include "scs_who_cen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

SCSClasses::ScsRow cen_row(int id, const std::string& optionalp, const std::string& current = "0") {
    return {{"ID", std::to_string(id)}, {"CURRENT_VALUE", current}, {"MSP", "x;y"},
            {"OPTIONALP", optionalp},   {"TYPE", "VIRTUAL"},        {"DESCRIPTION", ""}};
}

std::string cen_tags(const std::string& type, const std::string& n1, const std::string& n2, const std::string& n3,
                 const std::string& extra = "") {
    return "WHERE_TYPE=" + type + "|WHERE_N1=" + n1 + "|WHERE_N2=" + n2 + "|WHERE_N3=" + n3 + extra;
}

class CenTest : public ::testing::Test {
protected:
    // "id=value" a report, "> frame" a command, "db id=value" a value
    // written back to the database.
    std::vector<std::string> events;
    int64_t now = 1000;

    template <class Library>
    void wire(Library& library) {
        library.Report = [this](int32_t id, const std::string& value, int caller) {
            EXPECT_EQ(caller, 900);
            events.push_back(std::to_string(id) + "=" + value);
        };
        library.Send = [this](const std::string& frame, bool polling) {
            EXPECT_FALSE(polling);
            events.push_back("> " + frame);
        };
        library.Store = [this](int32_t id, const std::string& value) {
            events.push_back("db " + std::to_string(id) + "=" + value);
        };
        library.Now = [this] { return now; };
        library.Init(900);
    }
    static int parse(SCSClasses::SCSWhos& library, const std::string& body) {
        SCSClasses::SCSMessage message;
        message.Parse(body);
        return library.ParseSCSMessage(900, &message);
    }
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

using Events = std::vector<std::string>;

TEST_F(CenTest, CenObjectsLoadWithinTheFramesRanges) {
    struct Case {
        std::string optionalp;
        bool loaded;
    };
    const Case cases[] = {
        {cen_tags("1", "1", "5", "1"), true},
        {cen_tags("1", "0", "1", "0"), true},
        {cen_tags("1", "10", "15", "99"), true},
        {cen_tags("1", "11", "5", "1"), false},
        {cen_tags("1", "1", "0", "1"), false},
        {cen_tags("1", "1", "16", "1"), false},
        {cen_tags("1", "1", "5", "100"), false},
        {cen_tags("1", "1", "5", "1", "|LEVEL=16"), true},
        // only digits reach a frame
        {cen_tags("1", "1*", "5", "1"), false},
        {cen_tags("1", "1", "5##*1*1*0", "1"), false},
        {cen_tags("1", "1", "5", "1#"), false},
        {cen_tags("1", "", "5", "1"), false},
        {"WHERE_TYPE=1|WHERE_N1=1|WHERE_N2=5", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.optionalp);
        LOCAL_SCSWho15::LOCAL_SCSWho cen;
        EXPECT_EQ(cen.LoadRow(cen_row(7, c.optionalp)), c.loaded);
    }
    LOCAL_SCSWho15::LOCAL_SCSWho cen;
    auto container = cen_row(7, cen_tags("1", "1", "5", "1"));
    container["TYPE"] = "CONTAINER";
    EXPECT_FALSE(cen.LoadRow(container));
    auto missing = cen_row(7, cen_tags("1", "1", "5", "1"));
    missing.erase("DESCRIPTION");
    EXPECT_FALSE(cen.LoadRow(missing));
    ASSERT_TRUE(cen.LoadRow(cen_row(7, cen_tags("1", "1", "5", "1", "|LEVEL=1x"))));
    EXPECT_EQ(cen.Objects.at(7)->Level, "");
}

// Buttons of area 1, point 5 around button 1, written both ways.
class CenWalkTest : public CenTest {
protected:
    LOCAL_SCSWho15::LOCAL_SCSWho cen;
    void SetUp() override {
        wire(cen);
        ASSERT_TRUE(cen.LoadRow(cen_row(1, cen_tags("1", "1", "5", "1"))));
        ASSERT_TRUE(cen.LoadRow(cen_row(2, cen_tags("1", "1", "5", "1"))));
        ASSERT_TRUE(cen.LoadRow(cen_row(3, cen_tags("1", "1", "5", "01"))));
        ASSERT_TRUE(cen.LoadRow(cen_row(4, cen_tags("1", "1", "5", "1", "|LEVEL=2"))));
        ASSERT_TRUE(cen.LoadRow(cen_row(5, cen_tags("1", "0", "5", "1"))));
        ASSERT_TRUE(cen.LoadRow(cen_row(6, cen_tags("1", "10", "12", "3"))));
    }
};

TEST_F(CenWalkTest, BusFramesByShape) {
    struct Case {
        std::string body;
        int result;
        Events events;
    };
    const Case cases[] = {
        {"15*01*15", 1, {"1=1", "2=1"}},
        {"15*01#1*15", 1, {"3=1"}},
        {"15*01#0*15", 1, {"3=0"}},
        {"15*01#2*15", 1, {"3=2"}},
        {"15*01#3*15", 0, {}},
        {"15*01#7*15", 0, {}},
        {"15*1000#01*15", 1, {"1=1", "2=1"}},
        {"15*01*15#4#02", 1, {"4=1"}},
        {"15*01*0105", 1, {"1=1", "2=1"}},
        {"15*01*0005", 1, {"5=1"}},
        {"15*03*1012", 1, {"6=1"}},
        // WHEREs the devices never send
        {"15*01*1105", 0, {}},
        {"15*01*0116", 0, {}},
        {"15*01*105", 0, {}},
        {"15*01*1", 0, {}},
        // WHATs of another shape
        {"15*0101*15", 0, {}},
        {"15*1*15", 0, {}},
        {"15*01#11*15", 0, {}},
        {"1*1*15", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        now += 10;
        EXPECT_EQ(parse(cen, c.body), c.result);
        EXPECT_EQ(take(), c.events);
    }
}

TEST_F(CenWalkTest, CallsTellTheOthersAndPressTwice) {
    EXPECT_TRUE(cen.CallFromCore(900, "1", "1", "NO-HASHCODE"));
    EXPECT_EQ(take(), (Events{"2=1", "> *15*01*15##*15*01*15##"}));
    now += 10;
    // a value that is no press is told, not sent
    EXPECT_TRUE(cen.CallFromCore(900, "1", "5", "NO-HASHCODE"));
    EXPECT_EQ(take(), (Events{"2=5"}));
    now += 10;
    EXPECT_TRUE(cen.CallFromCore(900, "6", "0", "NO-HASHCODE"));
    EXPECT_EQ(take(), (Events{"> *15*03*1012##*15*03*1012##"}));
    EXPECT_TRUE(cen.CallFromCore(900, "5", "2", "NO-HASHCODE"));
    EXPECT_EQ(take(), (Events{"> *15*01*0005##*15*01*0005##"}));
    EXPECT_TRUE(cen.CallFromCore(900, "4", "2", "NO-HASHCODE"));
    EXPECT_EQ(take(), (Events{"> *15*01*15#4#02##*15*01*15#4#02##"}));
    EXPECT_FALSE(cen.CallFromCore(900, "9", "1", "NO-HASHCODE"));
}

TEST_F(CenWalkTest, AValueTheWindowHeldBackFollowsAfterIt) {
    // press and release within a second: the release waits for the window
    EXPECT_EQ(parse(cen, "15*01#1*15"), 1);
    EXPECT_EQ(parse(cen, "15*01#0*15"), 1);
    EXPECT_EQ(take(), (Events{"3=1"}));
    EXPECT_EQ(cen.Objects.at(3)->CurrentValue, "0");
    now += 1;
    cen.Polling();
    EXPECT_TRUE(take().empty());
    now += 1;
    cen.Polling();
    EXPECT_EQ(take(), (Events{"3=0"}));
    cen.Polling();
    EXPECT_TRUE(take().empty());

    // a later report that carries the value leaves nothing held back
    now += 10;
    EXPECT_EQ(parse(cen, "15*01#2*15"), 1);
    now += 1;
    EXPECT_EQ(parse(cen, "15*01#0*15"), 1);
    now += 1;
    EXPECT_EQ(parse(cen, "15*01#2*15"), 1);
    EXPECT_EQ(take(), (Events{"3=2", "3=2"}));
    now += 5;
    cen.Polling();
    EXPECT_TRUE(take().empty());

    // a held-back 1 is reported, then goes back to 0 in the database only
    now += 10;
    EXPECT_EQ(parse(cen, "15*01#0*15"), 1);
    EXPECT_EQ(parse(cen, "15*01#1*15"), 1);
    now += 2;
    cen.Polling();
    EXPECT_EQ(take(), (Events{"3=0", "3=1"}));
    now += 3;
    cen.Polling();
    EXPECT_EQ(take(), (Events{"db 3=0"}));
}

TEST_F(CenWalkTest, AOneGoesBackToZeroInTheDatabaseOnly) {
    LOCAL_SCSWho15::LOCAL_SCSWho loaded;
    wire(loaded);
    // loaded at 1, never reported: reset on the first turn
    ASSERT_TRUE(loaded.LoadRow(cen_row(8, cen_tags("1", "2", "2", "2"), "1")));
    loaded.Polling();
    EXPECT_EQ(take(), (Events{"db 8=0"}));

    EXPECT_EQ(parse(cen, "15*01#1*15"), 1);
    EXPECT_EQ(take(), (Events{"3=1"}));
    now += 2;
    cen.Polling();
    EXPECT_TRUE(take().empty());
    now += 1;
    cen.Polling();
    EXPECT_EQ(take(), (Events{"db 3=0"}));
    EXPECT_EQ(cen.Objects.at(3)->CurrentValue, "0");
    cen.Polling();
    EXPECT_TRUE(take().empty());
}

TEST_F(CenTest, CenPlusAndDryContactsLoadWithinTheFramesRanges) {
    struct Case {
        std::string optionalp;
        bool loaded;
    };
    const Case cases[] = {
        {cen_tags("2", "1", "0", "5"), true},
        {cen_tags("2", "0", "0", "0"), true},
        {cen_tags("2", "9999", "0", "31"), true},
        {cen_tags("2", "10000", "0", "5"), false},
        {cen_tags("2", "1", "0", "32"), false},
        {cen_tags("2", "1*", "0", "5"), false},
        {cen_tags("2", "1", "0", "5##*1*1*0"), false},
        {cen_tags("2", "1", "0", ""), false},
        {cen_tags("3", "1", "0", "0"), true},
        {cen_tags("3", "999", "0", "0"), true},
        {cen_tags("3", "0", "0", "0"), false},
        {cen_tags("3", "1000", "0", "0"), false},
        {cen_tags("3", "1#", "0", "0"), false},
        // a dry contact's button is never read
        {cen_tags("3", "1", "0", "xx"), true},
        {"WHERE_TYPE=2|WHERE_N1=1|WHERE_N3=5", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.optionalp);
        LOCAL_SCSWho25::LOCAL_SCSWho plus;
        EXPECT_EQ(plus.LoadRow(cen_row(7, c.optionalp)), c.loaded);
    }
    LOCAL_SCSWho25::LOCAL_SCSWho plus;
    auto container = cen_row(7, cen_tags("2", "1", "0", "5"));
    container["TYPE"] = "CONTAINER";
    EXPECT_FALSE(plus.LoadRow(container));
}

// CEN plus address 1 button 1 (written both ways) and dry contact 1.
class CenPlusTest : public CenTest {
protected:
    LOCAL_SCSWho25::LOCAL_SCSWho plus;
    void SetUp() override {
        wire(plus);
        ASSERT_TRUE(plus.LoadRow(cen_row(1, cen_tags("2", "1", "0", "1"))));
        ASSERT_TRUE(plus.LoadRow(cen_row(2, cen_tags("2", "1", "0", "1"))));
        ASSERT_TRUE(plus.LoadRow(cen_row(3, cen_tags("2", "1", "0", "01"))));
        ASSERT_TRUE(plus.LoadRow(cen_row(4, cen_tags("2", "1", "0", "5", "|LEVEL=3"))));
        ASSERT_TRUE(plus.LoadRow(cen_row(5, cen_tags("3", "1", "0", "0"), "1")));
        ASSERT_TRUE(plus.LoadRow(cen_row(6, cen_tags("3", "15", "0", "0"), "0")));
    }
};

TEST_F(CenPlusTest, BusFramesByShape) {
    struct Case {
        std::string body;
        int result;
        Events events;
    };
    const Case cases[] = {
        {"25*21#1*21", 1, {"1=1", "2=1"}},
        {"25*21#01*21", 1, {"3=1"}},
        {"25*1000#21#01*21", 1, {"3=1"}},
        {"25*24#1*20001", 1, {"1=0", "2=0"}},
        {"25*21#5*21#4#03", 1, {"4=1"}},
        {"25*21#5*21", 1, {}},
        // dry contacts: reported on change only
        {"25*31#0*31", 1, {"5=0"}},
        {"25*31#0*31", 1, {}},
        {"25*32#0*3015", 1, {"6=1"}},
        // WHEREs and WHATs the devices never send
        {"25*21#1*210001", 0, {}},
        {"25*31#0*30001", 0, {}},
        {"25*21#1*41", 0, {}},
        {"25*21#1*2", 0, {}},
        {"25*31#0*21", 0, {}},
        {"25*21#1*31", 0, {}},
        {"25*2101*21", 0, {}},
        {"25*21#100*21", 0, {}},
        {"15*21#1*21", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(parse(plus, c.body), c.result);
        EXPECT_EQ(take(), c.events);
    }
}

TEST_F(CenPlusTest, AHeldPressIsReportedOnceAndReleased) {
    EXPECT_EQ(parse(plus, "25*22#1*21"), 1);
    EXPECT_EQ(parse(plus, "25*23#1*21"), 1);
    EXPECT_EQ(parse(plus, "25*23#1*21"), 1);
    EXPECT_EQ(parse(plus, "25*24#1*21"), 1);
    EXPECT_EQ(take(), (Events{"1=2", "2=2", "1=0", "2=0"}));

    // a lone repeat is a held press: reported as 2, kept as 3
    EXPECT_EQ(parse(plus, "25*23#1*21"), 1);
    EXPECT_EQ(take(), (Events{"1=2", "2=2"}));
    EXPECT_EQ(plus.Objects.at(1)->CurrentValue, "3");
    // repeats keep it alive; ten quiet seconds release it
    now += 8;
    EXPECT_EQ(parse(plus, "25*23#1*21"), 1);
    now += 10;
    plus.Polling();
    EXPECT_TRUE(take().empty());
    now += 1;
    plus.Polling();
    EXPECT_EQ(take(), (Events{"1=0", "2=0"}));
    plus.Polling();
    EXPECT_TRUE(take().empty());
}

TEST_F(CenPlusTest, AShortPressGoesBackToZeroInTheDatabaseOnly) {
    EXPECT_EQ(parse(plus, "25*21#1*21"), 1);
    EXPECT_EQ(take(), (Events{"1=1", "2=1"}));
    now += 2;
    plus.Polling();
    EXPECT_TRUE(take().empty());
    now += 1;
    plus.Polling();
    EXPECT_EQ(take(), (Events{"db 1=0", "db 2=0"}));
    // a dry contact at 1 stays
    EXPECT_EQ(plus.Objects.at(5)->CurrentValue, "1");
}

TEST_F(CenPlusTest, CallsTellTheOthersAndPress) {
    struct Case {
        std::string caller, value;
        bool taken;
        Events events;
    };
    const Case cases[] = {
        {"1", "1", true, {"2=1", "> *25*21#01*21##"}},
        {"1", "2", true, {"2=2", "> *25*22#01*21##*25*24#01*21##"}},
        {"1", "0", true, {"2=0", "> *25*24#01*21##"}},
        {"4", "2", true, {"> *25*22#05*21#4#03##*25*24#05*21#4#03##"}},
        {"1", "7", false, {}},
        {"1", "3", false, {}},
        // a dry contact keeps the value, nothing is told or sent
        {"6", "1", true, {}},
        {"9", "1", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caller + " " + c.value);
        EXPECT_EQ(plus.CallFromCore(900, c.caller, c.value, "NO-HASHCODE"), c.taken);
        EXPECT_EQ(take(), c.events);
    }
    EXPECT_EQ(plus.Objects.at(6)->CurrentValue, "1");
    // the contact's stored value decides what the bus's next frame reports
    EXPECT_EQ(parse(plus, "25*32#0*3015"), 1);
    EXPECT_TRUE(take().empty());
}

}  // namespace
