// The exchange with the panel as step functions over a fake clock: the link
// handshake, replies, polls in turn, responses matched by major function,
// the 10-second time-out, the reports of a zone alarm and its areas, and the
// follow-up polls of a partial answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "edp_exchange.h"
#include "logging.h"
#include "testsupport.h"

namespace {

struct Report {
    std::string request;
    long first, second;
    bool operator==(const Report&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << r.request << "(" << r.first << ", " << r.second << ")";
}

std::string hex_text(const std::string& text) {
    std::string out;
    char pair[3];
    for (const unsigned char c : text) {
        snprintf(pair, sizeof pair, "%02X", c);
        out += pair;
    }
    return out;
}

// Zones 1 to 3 (zone 1 in areas 11 and 12), areas 1 and 2, the flag ARM.
EdpTables tables(bool with_areas = true) {
    EdpTables t;
    t.zones = {{101, 1, 31, 0, {11, 12}, 2}, {102, 2, 31, 0, {}, 0}, {103, 3, 31, 0, {}, 0}};
    t.zone_min = 1;
    t.zone_max = 3;
    if (with_areas) {
        t.areas = {{11, 1, 31, 0}, {12, 2, 31, 0}};
        t.area_min = 1;
        t.area_max = 2;
    }
    t.flags = {{21, "ARM", 31, 0}};
    return t;
}

class Exchange : public ::testing::Test {
protected:
    void SetUp() override {
        ghvra_log_level = 3;
        make();
    }
    void make(bool with_areas = true) {
        EdpExchange::Ports ports{
            [this](size_t index, const std::string& line) {
                EXPECT_EQ(index, 0u);
                lines.push_back(line);
                return true;
            },
            [this](std::string_view request, long a, long b) {
                reports.push_back({std::string(request), a, b});
                return refused.empty() || refused.count(std::string(request)) ? core_code : 0;
            },
            [this] { return now; }};
        x = std::make_unique<EdpExchange>(ports, tables(with_areas));
        x->set_sections({{true, 31, 1, 2}});
    }
    // What the panel sends, as the gateway hands it on.
    void panel(uint8_t major, uint8_t minor, uint32_t sequence, const std::string& payload) {
        t_edpcommand c;
        edpcommandstaticinit(c, 0, 69, 2, 8, sequence, 1, 2, major, minor, static_cast<uint16_t>(payload.size() / 2),
                             payload.c_str(), 3, 31);
        x->message_step(0, 31, c);
        if (x->state() == 3) x->reply_step();
    }
    // A quiet second.
    void idle() {
        now += 1'000'000;
        x->idle_step();
    }
    std::string last() const { return lines.empty() ? "" : lines.back(); }
    // A status answer: return code, the text, its closing zero.
    static std::string status(const std::string& code, const std::string& text) { return code + hex_text(text) + "00"; }

    std::unique_ptr<EdpExchange> x;
    std::vector<std::string> lines;
    std::vector<Report> reports;
    int core_code = 0;
    std::set<std::string> refused;  // the requests core_code answers; empty: every request
    int64_t now = 1'000'000'000;
};

TEST_F(Exchange, TheTypicalSequence) {
    EXPECT_EQ(x->state(), 0);
    idle();
    EXPECT_TRUE(lines.empty()) << "nothing is sent before the panel opens the link";
    panel(1, 2, 100, "AB");
    EXPECT_EQ(lines, std::vector<std::string>{"RECDGRAM|8|100|2|1|1|3|1|AB\n"});
    EXPECT_EQ(x->state(), 1);
    EXPECT_EQ(x->sequence_counter(), 101u);

    idle();
    EXPECT_EQ(last(), "RECDGRAM|8|101|2|1|4|0|5|0501000300\n") << "zones 1 to 3, the oldest poll first";
    EXPECT_EQ(x->state(), 2);
    EXPECT_EQ(x->list().size(), 3u) << "zone, area and panel flag polls";

    panel(4, 2, 7, status("F0", "1\tZone 1\tALARM\t0\n2\tZone 2\tCLOSED\t0\n"));
    const std::vector<Report> alarm = {
        {"RECEIVEEDPZONESTATUSCHANGE", 101, 5}, {"UPDATEEDPZONESTATUSID", 101, 1},
        {"RECEIVEEDPAREASTATUSCHANGE", 11, 4},  {"UPDATEEDPAREASTATUSID", 11, 1},
        {"RECEIVEEDPAREASTATUSCHANGE", 12, 4},  {"UPDATEEDPAREASTATUSID", 12, 1},
        {"RECEIVEEDPZONESTATUSCHANGE", 102, 7}, {"UPDATEEDPZONESTATUSID", 102, 1},
    };
    EXPECT_EQ(reports, alarm);
    EXPECT_EQ(x->state(), 1);
    EXPECT_EQ(x->list().size(), 2u) << "the answered poll is removed";

    // The polls take turns: area, panel flags, then zones again.
    idle();
    EXPECT_EQ(last(), "RECDGRAM|8|102|2|1|4|0|5|1701000200\n");
    panel(4, 2, 8, status("F0", "1\tA\t1\n2\tA\t0\n"));
    idle();
    EXPECT_EQ(last(), "RECDGRAM|8|103|2|1|5|0|1|01\n");
    reports.clear();
    panel(5, 1, 9, status("F0", "ARM=1;FIRE=0"));
    EXPECT_EQ(reports, (std::vector<Report>{{"RECEIVEEDPPANELFLAGSTATUSCHANGE", 21, 1},
                                            {"UPDATEEDPPANELFLAGSTATUSID", 21, 1}}));
    idle();
    EXPECT_EQ(last(), "RECDGRAM|8|104|2|1|4|0|5|0501000300\n");
    EXPECT_EQ(x->tables().areas[0].Status_Byte, 4) << "mode 1 does not take an area out of 4";
}

TEST_F(Exchange, AreaInFourKeepsItUntilUnset) {
    panel(1, 2, 1, "");
    idle();
    panel(4, 2, 1, status("F0", "1\tZ\tALARM\t0\n"));
    idle();  // the area poll
    reports.clear();
    panel(4, 2, 2, status("F0", "1\tA\t1\n"));
    EXPECT_TRUE(reports.empty()) << "an area in 4 reported with mode 1 sends nothing";
    idle();  // flags
    panel(5, 1, 3, status("F0", "ARM=0"));
    idle();  // zones
    panel(4, 2, 4, status("F0", "1\tZ\tCLOSED\t0\n"));
    idle();  // areas
    reports.clear();
    panel(4, 2, 5, status("F0", "1\tA\t0\n"));
    EXPECT_EQ(reports, (std::vector<Report>{{"RECEIVEEDPAREASTATUSCHANGE", 11, 0}, {"UPDATEEDPAREASTATUSID", 11, 1}}));
}

TEST_F(Exchange, PanelRequestsWhileAPollIsAwaited) {
    panel(1, 2, 100, "");
    idle();
    ASSERT_EQ(x->state(), 2);
    lines.clear();
    panel(1, 0, 55, "0A0B");
    EXPECT_EQ(lines, std::vector<std::string>{"RECDGRAM|8|102|2|1|1|1|2|0A0B\n"}) << "the gateway's own counter";
    EXPECT_EQ(x->state(), 2) << "back to the awaited poll";
    panel(2, 0, 56, "FF");
    EXPECT_EQ(last(), "RECDGRAM|8|103|2|1|2|1|0|\n");
    panel(1, 2, 57, "");
    EXPECT_EQ(lines.size(), 2u) << "a second link opening is refused";
    panel(3, 0, 58, "");
    panel(4, 2, 9, status("F0", "3\tZ\tOPEN\t0\n"));
    EXPECT_EQ(x->state(), 1) << "the poll's answer after the reply is still taken";
    EXPECT_EQ(reports.front(), (Report{"RECEIVEEDPZONESTATUSCHANGE", 103, 8}));

    // A response in state 3 is dropped as unexpected.
    idle();
    ASSERT_EQ(x->state(), 2);
    t_edpcommand request;
    edpcommandstaticinit(request, 0, 69, 2, 8, 60, 1, 2, 1, 0, 0, "", 3, 31);
    x->message_step(0, 31, request);
    ASSERT_EQ(x->state(), 3);
    reports.clear();
    const std::string out = hvratest::capture_stdout([&] {
        t_edpcommand response;
        const std::string text = status("F0", "1\tA\t3\n");
        edpcommandstaticinit(response, 0, 69, 2, 8, 61, 1, 2, 4, 2, static_cast<uint16_t>(text.size() / 2),
                             text.c_str(), 3, 31);
        x->message_step(0, 31, response);
    });
    EXPECT_NE(out.find("4-2 response received from panel, but gateway is not expecting any! ( source ID 1 )"),
              std::string::npos)
        << out;
    EXPECT_TRUE(reports.empty());
}

TEST_F(Exchange, PartialAnswerAddsAFollowUpPoll) {
    panel(1, 2, 0, "");
    idle();
    panel(4, 2, 1, status("F1", "1\tZ\tCLOSED\t0\n"));
    idle();
    // The follow-up is the newest: the area and flag polls, older, go first.
    EXPECT_EQ(last(), "RECDGRAM|8|2|2|1|4|0|5|1701000200\n");
    panel(4, 2, 2, status("F0", "1\tA\t0\n"));
    idle();
    panel(5, 1, 3, status("F0", "ARM=0"));
    idle();
    EXPECT_EQ(last(), "RECDGRAM|8|4|2|1|4|0|5|0502000300\n") << "zones 2 to 3";
}

TEST_F(Exchange, CommandsQueuedBeforeTheLinkGoFirstAndATimeoutIsLogged) {
    x->queue_command(0, 11, 5);
    x->queue_command(0, 1, 5);
    idle();
    EXPECT_TRUE(lines.empty());
    panel(1, 2, 10, "");
    idle();
    EXPECT_EQ(last(), "RECDGRAM|8|11|2|1|4|0|1|0B\n") << "command 11 ahead of the area set";
    panel(4, 2, 3, "F000");
    idle();
    EXPECT_EQ(last(), "RECDGRAM|8|12|2|1|4|0|3|010500\n");
    // No answer: dropped after 10 s, with its command and number.
    now += 9'000'000;
    x->idle_step();
    EXPECT_EQ(x->state(), 2);
    now += 2'000'000;
    const std::string out = hvratest::capture_stdout([&] { x->idle_step(); });
    EXPECT_NE(out.find("no response from panel to 4-0 request in 10 seconds, dropping command 1 for number 5"),
              std::string::npos)
        << out;
    EXPECT_EQ(last(), "RECDGRAM|8|13|2|1|4|0|5|0501000300\n") << "the next request goes out in the same step";
}

TEST_F(Exchange, ZonesWithoutAreasStillRemoveTheRequest) {
    make(false);
    panel(1, 2, 0, "");
    const std::string out = hvratest::capture_stdout([&] {
        idle();
        panel(4, 2, 1, status("F0", "1\tZ\tALARM\t0\n"));
    });
    EXPECT_NE(out.find("EDPGatewayutil->edpgateway_decode_datagram error: edpzone parameter is NULL"),
              std::string::npos);
    EXPECT_NE(out.find("Return code from panel <FFFFFFFF>"), std::string::npos) << out;
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(x->state(), 1);
    for (const auto& e : x->list()) EXPECT_FALSE(e.RequestSent);
}

TEST_F(Exchange, RefusedReportsLeaveTheStateToReportAgain) {
    panel(1, 2, 0, "");
    idle();
    core_code = 13;
    panel(4, 2, 1, status("F0", "2\tZ\tOPEN\t0\n"));
    EXPECT_EQ(x->tables().zones[1].Status_Byte, 0);
    core_code = 0;
    idle();
    panel(4, 2, 2, status("F0", "1\tA\t0\n"));
    idle();
    panel(5, 1, 3, status("F0", "ARM=0"));
    idle();
    reports.clear();
    panel(4, 2, 4, status("F0", "2\tZ\tOPEN\t0\n"));
    EXPECT_EQ(reports.front(), (Report{"RECEIVEEDPZONESTATUSCHANGE", 102, 8}));
    EXPECT_EQ(x->tables().zones[1].Status_Byte, 8);
}

// A core that refuses only the report while it takes the status-id step after
// it: the change is not stored and the next answer of its kind reports it again.
TEST_F(Exchange, AReportRefusedAloneIsReportedAgain) {
    struct Case {
        const char* refused;
        uint8_t major, minor;
        std::string payload;
        Report report;
        uint8_t (*state)(const EdpTables&);
    };
    const Case cases[] = {
        {"RECEIVEEDPZONESTATUSCHANGE", 4, 2, status("F0", "2\tZ\tOPEN\t0\n"), {"RECEIVEEDPZONESTATUSCHANGE", 102, 8},
         [](const EdpTables& t) { return t.zones[1].Status_Byte; }},
        {"RECEIVEEDPAREASTATUSCHANGE", 4, 2, status("F0", "2\tA\t1\n"), {"RECEIVEEDPAREASTATUSCHANGE", 12, 1},
         [](const EdpTables& t) { return t.areas[1].Status_Byte; }},
        {"RECEIVEEDPPANELFLAGSTATUSCHANGE", 5, 1, status("F0", "ARM=1"), {"RECEIVEEDPPANELFLAGSTATUSCHANGE", 21, 1},
         [](const EdpTables& t) { return t.flags[0].Status_Byte; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        make();
        refused = {c.refused};
        core_code = 13;
        panel(1, 2, 0, "");
        uint32_t sequence = 1;
        // Answers the polls in turn until the one of the case's kind has been answered.
        const auto answer = [&] {
            for (int turn = 0; turn < 6; ++turn) {
                idle();
                const std::string poll = last();
                const bool zones = poll.find("|4|0|5|05") != std::string::npos;
                const bool areas = poll.find("|4|0|5|17") != std::string::npos;
                const bool ours = c.major == 5 ? poll.find("|5|0|") != std::string::npos
                                               : (c.report.request.find("ZONE") != std::string::npos ? zones : areas);
                if (ours) {
                    panel(c.major, c.minor, ++sequence, c.payload);
                    return;
                }
                if (zones) panel(4, 2, ++sequence, status("F0", "1\tZ\tCLOSED\t0\n"));
                else if (areas) panel(4, 2, ++sequence, status("F0", "1\tA\t0\n"));
                else panel(5, 1, ++sequence, status("F0", "ARM=0"));
            }
            ADD_FAILURE() << "no poll of the case's kind";
        };
        reports.clear();
        answer();
        EXPECT_EQ(std::count(reports.begin(), reports.end(), c.report), 1);
        EXPECT_EQ(c.state(x->tables()), 0) << "a refused report is not stored";
        core_code = 0;
        reports.clear();
        answer();
        EXPECT_EQ(std::count(reports.begin(), reports.end(), c.report), 1) << "reported again";
        EXPECT_EQ(c.state(x->tables()), c.report.second);
        reports.clear();
        answer();
        EXPECT_EQ(std::count(reports.begin(), reports.end(), c.report), 0) << "taken: not again";
    }
}

// The areas a zone alarm puts into 4 are reports too: refused, they go again
// with the next zone answer although the zone itself was taken.
TEST_F(Exchange, AreasOfAZoneAlarmRefusedAreSentWithTheNextZoneAnswer) {
    refused = {"RECEIVEEDPAREASTATUSCHANGE"};
    core_code = 13;
    panel(1, 2, 0, "");
    idle();
    panel(4, 2, 1, status("F0", "1\tZ\tALARM\t0\n"));
    EXPECT_EQ(x->tables().zones[0].Status_Byte, 5);
    EXPECT_EQ(x->tables().areas[0].Status_Byte, 0);
    core_code = 0;
    idle();
    panel(4, 2, 2, status("F0", ""));  // the area poll: nothing new
    idle();
    panel(5, 1, 3, status("F0", "ARM=0"));
    idle();
    reports.clear();
    panel(4, 2, 4, status("F0", "1\tZ\tALARM\t0\n"));
    EXPECT_EQ(reports, (std::vector<Report>{{"RECEIVEEDPAREASTATUSCHANGE", 11, 4}, {"UPDATEEDPAREASTATUSID", 11, 1},
                                            {"RECEIVEEDPAREASTATUSCHANGE", 12, 4}, {"UPDATEEDPAREASTATUSID", 12, 1}}));
    EXPECT_EQ(x->tables().areas[0].Status_Byte, 4);
    reports.clear();
    idle();
    panel(4, 2, 5, status("F0", ""));
    idle();
    panel(5, 1, 6, status("F0", "ARM=0"));
    idle();
    panel(4, 2, 7, status("F0", "1\tZ\tALARM\t0\n"));
    EXPECT_TRUE(reports.empty()) << "taken: not again";
}

}  // namespace
