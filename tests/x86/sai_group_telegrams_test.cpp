// The SAI panel's group telegrams over a small plant (sai_panel_plant.h):
// status responses with the alarm rule and the update flag, the filters,
// PIN-check answers and events, with what each reports to the core.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sai_group_telegrams.h"
#include "sai_panel_plant.h"
#include "sai_partialization_window.h"
#include "logging.h"
#include "testsupport.h"

namespace sai_group_telegrams_test {

using saipanel::by_id;

constexpr int32_t kOwn = 0x11FA;  // 1.1.250

struct Telegram {
    std::string source = "1.1.20";
    std::string destination;
    std::string data_length;
    std::string payload;
};

Telegram status(const std::string& payload, const std::string& length = "  16") {
    return {"1.1.20", "1/0/1", length, payload};
}

struct Bench {
    // Every level reaches the console, which the cases read.
    Bench() {
        gverbose = 1;
        ghvra_log_level = 3;
    }
    ~Bench() {
        gverbose = verbose_;
        ghvra_log_level = level_;
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;
    const int verbose_ = gverbose;
    const int level_ = ghvra_log_level;
    SaiPlantImage plant = saipanel::plant();
    SaiLastTelegram last;
    saipanel::Reports reports;
    bool update_open = true;
    std::string console;

    SaiTelegramEffects effects() {
        return {[this](const t_saipartialization& p, int32_t s) { return reports.state(p, s); },
                [this](std::string_view grants, int accepted) {
                    reports.done.push_back("grants " + std::string(grants) + " " + std::to_string(accepted));
                    return 0;
                },
                [this](int64_t time, int32_t type, int zone, const char* address) {
                    reports.done.push_back("event " + std::to_string(time) + " " + std::to_string(type) + " " +
                                           std::to_string(zone) + " " + address);
                    return 0;
                }};
    }
    void feed(const std::vector<Telegram>& telegrams) {
        const SaiTelegramEffects fx = effects();
        console += hvratest::capture_stdout([&] {
            for (const Telegram& t : telegrams)
                sai_group_telegram({plant, last, kOwn, update_open, fx},
                                   {t.source, t.destination, "MULTICASTGROUP", t.data_length, t.payload});
        });
    }
    std::vector<int32_t> states() const {
        std::vector<int32_t> out;
        for (const auto& p : plant.partializations) out.push_back(p.Partialization_Status_Value);
        return out;
    }
};

// zone_1 is the low nibble of the first byte, zone_2 its high nibble, zone_3
// the low nibble of the second.
TEST(SaiStatusTelegrams, ByTable) {
    struct Case {
        const char* what;
        std::vector<int32_t> before;
        bool update_open;
        std::vector<Telegram> telegrams;
        std::vector<std::string> reports;
        std::vector<int32_t> after;
        const char* line = nullptr;
    };
    const Case cases[] = {
        {"zone_2 from inactive to active", {1, 1, 1}, true, {status("1000")}, {"state 6 2"}, {1, 2, 1}},
        {"the same telegram twice is taken once", {1, 1, 1}, true, {status("1000"), status("1000")}, {"state 6 2"},
         {1, 2, 1}},
        {"again after another telegram it is taken again",
         {1, 1, 1},
         true,
         {status("1000"), status("0000"), status("1000")},
         {"state 6 2", "state 6 1", "state 6 2"},
         {1, 2, 1}},
        {"a partialization in alarm keeps it on an active report", {1, 1, 3}, true, {status("0001")}, {}, {1, 1, 3}},
        {"inactive ends the alarm while the flag is 1", {1, 1, 3}, true, {status("0000")}, {"state 7 1"}, {1, 1, 1}},
        {"inactive leaves the alarm while the flag is 0, the others move", {1, 1, 3}, false, {status("1000")},
         {"state 6 2"}, {1, 2, 3}},
        {"an unknown value leaves its partialization", {1, 1, 1}, true, {status("1107")},
         {"state 5 2", "state 6 2"}, {2, 2, 1}, "decode problem: field 'zone_3' value 7 is unknown"},
        {"a 6-bit address refuses a length of 8", {1, 1, 1}, true, {{"1.1.20", "1/0/6", "   8", "01"}}, {},
         {1, 1, 1}, "has been recognized, but no compatible data length found, check with web loader! ( expected 6 )"},
        {"a 16-bit address takes a length of 9", {1, 1, 1}, true, {status("1000", "   9")}, {"state 6 2"},
         {1, 2, 1}},
        {"a 16-bit address refuses a length of 8", {1, 1, 1}, true, {status("1000", "   8")}, {}, {1, 1, 1},
         "( expected 16 )"},
        {"a 16-bit address refuses a length of 17", {1, 1, 1}, true, {status("1000", "  17")}, {}, {1, 1, 1},
         "( expected 16 )"},
        {"the gateway's own telegram", {1, 1, 1}, true, {{"1.1.250", "1/0/1", "  16", "1000"}}, {}, {1, 1, 1},
         "the incoming group datagram (address 1/0/1, datalen   16, payload 1000) is mine -> skip"},
        {"an address no row has", {1, 1, 1}, true, {{"1.1.20", "1/0/9", "  16", "1000"}}, {}, {1, 1, 1},
         "has no matching with internal list of groupaddresses"},
        {"a length that is no number", {1, 1, 1}, true, {status("1000", "1x")}, {}, {1, 1, 1},
         "for datalen '1x', skip current datagram"},
        {"a payload that is no hex text", {1, 1, 1}, true, {status("1G00")}, {}, {1, 1, 1}, "decode failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench r;
        for (size_t i = 0; i < c.before.size(); ++i) r.plant.partializations[i].Partialization_Status_Value = c.before[i];
        r.update_open = c.update_open;
        r.feed(c.telegrams);
        EXPECT_EQ(r.reports.done, c.reports);
        EXPECT_EQ(r.states(), c.after);
        if (c.line != nullptr) {
            EXPECT_NE(r.console.find(c.line), std::string::npos) << r.console;
        }
    }
}

// The own telegram still counts for the duplicate filter.
TEST(SaiStatusTelegrams, TheOwnTelegramIsTheLastOne) {
    Bench r;
    r.feed({{"1.1.250", "1/0/1", "  16", "1000"}});
    EXPECT_EQ(r.last.source, "1.1.250");
    EXPECT_EQ(r.last.payload, "1000");
}

// The cache follows the panel: a change is reported once, when it is seen
// (the loop owes a refused one to the core), and the next telegram that shows
// the same state reports only what changed since.
TEST(SaiStatusTelegrams, AChangeIsReportedOnceWhenSeen) {
    Bench r;
    r.feed({status("1000")});
    EXPECT_EQ(r.states(), (std::vector<int32_t>{1, 2, 1}));
    r.feed({status("1100")});
    EXPECT_EQ(r.reports.done, (std::vector<std::string>{"state 6 2", "state 5 2"}));
    EXPECT_EQ(r.states(), (std::vector<int32_t>{2, 2, 1}));
}

TEST(SaiPartializationUpdate, BackSixSecondsAfterAnAlignment) {
    SaiPartializationWindow w;
    EXPECT_TRUE(w.open());
    w.aligned(1000);
    w.renew(1005);
    EXPECT_FALSE(w.open());
    w.renew(1006);
    EXPECT_TRUE(w.open());
    w.aligned(2000);
    w.set(2001);
    EXPECT_TRUE(w.open());
}

// The first byte: zone_1..zone_3 in bits 0-2, where in its high nibble;
// code_char_1 is the low nibble of the third byte.
TEST(SaiPinAnswers, ByTable) {
    struct Case {
        const char* what;
        const char* payload;
        std::vector<std::string> reports;
        const char* line = nullptr;
    };
    const Case cases[] = {
        {"zone_1 and zone_3 granted", "45000000000000", {"grants 101000000 1"}},
        {"a code character 15 refuses the PIN", "4500F000000000", {"grants 000000000 0"}},
        {"no zone granted", "40000000000000", {"grants 000000000 1"}},
        {"where 5 is another device's command", "55000000000000", {},
         "decode problem: field 'where' has unknown value 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench r;
        r.feed({{"1.1.30", "1/0/2", "  56", c.payload}});
        EXPECT_EQ(r.reports.done, c.reports);
        if (c.line != nullptr) {
            EXPECT_NE(r.console.find(c.line), std::string::npos) << r.console;
        }
    }
}

// The PIN's digits never reach a line: every text that would show its payload masks it.
TEST(SaiPinAnswers, TheirPayloadIsNeverShown) {
    Bench r;
    r.feed({{"1.1.30", "1/0/2", "  56", "55001234567800"}, {"1.1.250", "1/0/2", "  56", "45001234567800"},
            {"1.1.30", "1/0/2", "   8", "4500123456"}});
    EXPECT_EQ(r.console.find("123456"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("payload NOTPRINTED) is mine -> skip"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("payload NOTPRINTED, dpt DPTSAIEnable) decode problem: field 'where'"),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("payload NOTPRINTED)  has been recognized"), std::string::npos) << r.console;
}

// An event: time 1000, address 0x1104 (4356), then type and zone.
std::string event(int type, int zone) {
    char text[32];
    snprintf(text, sizeof text, "000003E81104%02X%02X", type, zone);
    return text;
}

TEST(SaiEvents, ByTable) {
    struct Case {
        const char* what;
        const char* destination;
        std::string payload;
        bool update_open;
        std::vector<int32_t> before;
        std::vector<std::string> reports;
        std::vector<int32_t> after;
    };
    const Case cases[] = {
        {"an alarm reset for an unknown zone ends every alarm", "1/0/3", event(2, 99), true, {3, 2, 3},
         {"state 5 2", "state 7 2", "event 1000 2 -1 4356"}, {2, 2, 2}},
        {"an alarm reset while the flag is 0", "1/0/3", event(2, 99), false, {3, 2, 3}, {"event 1000 2 -1 4356"},
         {3, 2, 3}},
        {"an enabled event changes no state", "1/0/3", event(1, 11), true, {1, 2, 1}, {"event 1000 1 0 4356"},
         {1, 2, 1}},
        {"an intrusion in a zone of partialization 2", "1/0/4", event(55, 11), true, {1, 2, 1},
         {"state 6 3", "event 1000 55 0 4356"}, {1, 3, 1}},
        {"an intrusion while the flag is 0", "1/0/4", event(55, 11), false, {1, 2, 1}, {"event 1000 55 0 4356"},
         {1, 2, 1}},
        {"an intrusion in an unknown zone", "1/0/4", event(55, 40), true, {1, 2, 1}, {"event 1000 55 -1 4356"},
         {1, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench r;
        for (size_t i = 0; i < c.before.size(); ++i) r.plant.partializations[i].Partialization_Status_Value = c.before[i];
        r.update_open = c.update_open;
        r.feed({{"1.1.20", c.destination, "  64", c.payload}});
        EXPECT_EQ(r.reports.done, c.reports);
        EXPECT_EQ(r.states(), c.after);
    }
}

TEST(SaiEvents, AnUnknownTypeForAKnownZoneIsLoggedAndReported) {
    Bench r;
    r.feed({{"1.1.20", "1/0/3", "  64", event(7, 11)}});
    EXPECT_NE(r.console.find("field 'event_type' value 7 is unknown"), std::string::npos) << r.console;
    EXPECT_EQ(r.reports.done, (std::vector<std::string>{"event 1000 7 0 4356"}));
}

}  // namespace sai_group_telegrams_test
