// The PESS gateway's login, intake and commands as step functions over a
// fake clock, a recording speaker and a scripted core: keep-alive period,
// password time-out, the login states, flag 0, the command words with their
// conditions, the intake of the status and log messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "logging.h"
#include "pess_exchange.h"

namespace {

constexpr int kSection = 5;
constexpr char kPin[] = "4711";

// Areas 1 and 2 and one of number 0, a function, a 24-hour alarm, an input,
// an output, and flags 0 and 7 (the fault flag and surveillance).
PessTables tables(bool with_flag7 = true) {
    PessTables t;
    t.areas = {{11, 1, kSection, 0, -1}, {12, 2, kSection, 0, -1}, {13, 0, kSection, 0, -1}};
    t.functions = {{31, 1, kSection, 0, -1}};
    t.h24alarms = {{21, 1, kSection, 0, -1}};
    t.inputs = {{41, 3, kSection, 0, -1}};
    t.outputs = {{51, 2, kSection, 0, -1}};
    t.flags = {{60, 0, kSection, 0}};
    if (with_flag7) t.flags.push_back({67, 7, kSection, 0});
    return t;
}

std::string hex(const std::vector<uint8_t>& bytes) { return pess::to_hex(bytes); }

class Exchange : public ::testing::Test {
protected:
    void SetUp() override {
        ghvra_log_level = 3;
        make(tables());
    }
    void make(PessTables t) {
        PessExchange::Ports ports{
            [this](size_t index, const std::string& line) {
                EXPECT_EQ(index, 0u);
                lines.push_back(line);
                return true;
            },
            [this](std::string_view request, std::span<const std::string> params) {
                std::string call(request);
                for (const std::string& p : params) call += " " + p;
                calls.push_back(call);
                const auto scripted = answers.find(std::string(request));
                return scripted != answers.end() ? scripted->second : 0;
            },
            [this] { return now; }};
        x = std::make_unique<PessExchange>(ports, std::move(t), pess::PollingPeriods{});
        x->set_links({{true, kSection, kPin, 0}});
    }
    void panel(uint8_t id, const std::vector<uint8_t>& payload) {
        t_pesscommand m;
        pesscommandstaticinit(m, 0, id, static_cast<uint16_t>(payload.size()), hex(payload), kSection);
        EXPECT_EQ(x->pessgateway_decode_datagram(&m), 0);
    }
    int state() { return x->links()[0].login_state; }
    std::vector<std::string> take_calls() { return std::exchange(calls, {}); }
    std::vector<std::string> take_lines() { return std::exchange(lines, {}); }

    std::unique_ptr<PessExchange> x;
    std::vector<std::string> lines, calls;
    std::map<std::string, int> answers;
    int64_t now = 1'000'000;
};

const std::string kPinLine = "RECDGRAM|50|5|" + hex({0x47, 0x11, 0, 0, 0}) + "\n";

TEST_F(Exchange, KeepaliveGoesOnTheFirstPassAndThenEverySevenAndAHalfSeconds) {
    x->keepalive_step();
    ASSERT_EQ(take_lines(), std::vector<std::string>{"RECDGRAM|1|4|0A0A0A00\n"});
    now += PessExchange::kKeepaliveUs;
    x->keepalive_step();
    EXPECT_TRUE(take_lines().empty());
    now += 1;
    x->keepalive_step();
    EXPECT_EQ(take_lines().size(), 1u);
    // Whatever the login state, also with flag 0 up.
    x->set_fault_flag(1);
    now += PessExchange::kKeepaliveUs + 1;
    x->keepalive_step();
    EXPECT_EQ(take_lines().size(), 1u);
}

TEST_F(Exchange, LoginStatesAndFlagZero) {
    // 0 -> 2: the panel asks for the password.
    panel(0x81, {0x04});
    EXPECT_EQ(take_lines(), std::vector<std::string>{kPinLine});
    EXPECT_EQ(state(), 2);
    // Asked again before the verdict: sent again.
    panel(0x81, {0x04});
    EXPECT_EQ(take_lines(), std::vector<std::string>{kPinLine});

    // 2 -> 4 only after more than 3 s, raising flag 0 once.
    now += PessExchange::kPasswordUs;
    x->password_timeout_step();
    EXPECT_EQ(state(), 2);
    now += 1;
    x->password_timeout_step();
    x->password_timeout_step();
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(take_calls(), std::vector<std::string>{"RECEIVEPESSPANELFLAGSTATUSCHANGE 60 1"});

    // 4 -> 2 on the next 0x81, then an accepted verdict: 3, flag 0 cleared once.
    panel(0x81, {0x04});
    EXPECT_EQ(state(), 2);
    panel(0xD0, {0x00});
    EXPECT_EQ(state(), 3);
    EXPECT_EQ(take_calls(), std::vector<std::string>{"RECEIVEPESSPANELFLAGSTATUSCHANGE 60 0"});
    // State 3 sends no password again.
    take_lines();
    panel(0x81, {0x04});
    EXPECT_TRUE(take_lines().empty());
    EXPECT_EQ(state(), 3);
}

TEST_F(Exchange, LoginWithoutPasswordAndRefusedVerdict) {
    panel(0x81, {0x40});  // only the Ethernet flag: logged, not followed
    EXPECT_EQ(state(), 3);
    EXPECT_TRUE(take_lines().empty());

    make(tables());
    panel(0x81, {0x04});
    panel(0xD0, {0x01});
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(take_calls(), std::vector<std::string>{"RECEIVEPESSPANELFLAGSTATUSCHANGE 60 1"});
}

TEST_F(Exchange, TheFaultFlagFollowsTheLinkLinesOncePerChange) {
    x->set_fault_flag(1);
    x->set_fault_flag(1);
    x->set_fault_flag(0);
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"RECEIVEPESSPANELFLAGSTATUSCHANGE 60 1",
                                                      "RECEIVEPESSPANELFLAGSTATUSCHANGE 60 0"}));
}

// ---- Commands --------------------------------------------------------------------------------------

struct CommandCase {
    const char* name;
    std::string word;
    int object_id;
    bool flag7 = true;
    uint8_t flag7_value = 0;
    uint8_t area_value = 0;  // of area 11
    uint8_t flag0_value = 0;
    int code;
    std::vector<std::string> calls;
    size_t lines;
};

TEST_F(Exchange, CommandWordsAndTheirConditions) {
    const CommandCase cases[] = {
        {"area status", "SENDPESSAREASTATUSCOMMANDDATAGRAM", 11, true, 0, 0, 0, 0, {"UPDATEPESSAREASTATUSID 11 2"}, 1},
        {"area status under surveillance", "SENDPESSAREASTATUSCOMMANDDATAGRAM", 11, true, 1, 0, 0, 3124, {}, 0},
        {"area status, no flag 7", "SENDPESSAREASTATUSCOMMANDDATAGRAM", 11, false, 0, 0, 0, 3124, {}, 0},
        {"all areas through the area of number 0", "SENDPESSAREASTATUSCOMMANDDATAGRAM", 13, true, 0, 0, 0, 0,
         {"UPDATEPESSAREASTATUSID 11 2", "UPDATEPESSAREASTATUSID 12 2", "UPDATEPESSAREASTATUSID 13 2"}, 1},
        {"panel flag", "SENDPESSPANELFLAGCOMMANDDATAGRAM", 67, true, 0, 0, 0, 0, {}, 1},
        {"panel flag with an armed area", "SENDPESSPANELFLAGCOMMANDDATAGRAM", 67, true, 0, 1, 0, 3125, {}, 0},
        {"output", "sendpessoutputstatuscommanddatagram", 51, true, 0, 0, 0, 0, {"UPDATEPESSOUTPUTSTATUSID 51 2"}, 1},
        {"input enable", "SENDPESSINPUTENABLECOMMANDDATAGRAM", 41, true, 0, 0, 0, 0, {"UPDATEPESSINPUTSTATUSID 41 2"}, 1},
        {"flag 0 up: refused after STATUS_ID 2", "SENDPESSFUNCTIONLOCKCOMMANDDATAGRAM", 31, true, 0, 0, 1, 3123,
         {"UPDATEPESSFUNCTIONSTATUSID 31 2"}, 0},
        {"unknown word", "SENDPESSDOORCOMMANDDATAGRAM", 11, true, 0, 0, 0, 3108, {}, 0},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        PessTables t = tables(c.flag7);
        if (c.flag7) t.flags[1].Value = c.flag7_value;
        t.flags[0].Value = c.flag0_value;
        t.areas[0].Value = c.area_value;
        make(std::move(t));
        EXPECT_EQ(x->command(0, kSection, c.word, c.object_id, 1), c.code);
        EXPECT_EQ(take_calls(), c.calls);
        EXPECT_EQ(take_lines().size(), c.lines);
    }
}

TEST_F(Exchange, AllAreasSetsTheStatusBitOfEveryAreaInOneMessage) {
    EXPECT_EQ(x->command(0, kSection, "SENDPESSAREASTATUSCOMMANDDATAGRAM", 13, 1), 0);
    // Areas 1 and 2 at bits 0 and 1 of byte 1 (the byte of area numbers 1 to 8).
    const auto sent = take_lines();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].rfind("RECDGRAM|11|12|", 0), 0u);
    EXPECT_EQ(sent[0].substr(15 + 2, 2), "03");
}

// ---- Intake ----------------------------------------------------------------------------------------

class Intake : public Exchange {
protected:
    void SetUp() override {
        Exchange::SetUp();
        // The tables as a quiet panel reports them.
        PessTables t = tables();
        std::array<t_pessobject, 16> areas{}, alarms{}, functions{};
        std::array<t_pesspanelflag, 16> flags{};
        pess::global_status(std::vector<uint8_t>(18, 0), areas, functions, alarms, flags);
        t.areas[0].Value = areas[0].Value;
        t.areas[1].Value = areas[1].Value;
        t.functions[0].Value = functions[0].Value;
        t.h24alarms[0].Value = alarms[0].Value;
        quiet_area = areas[0].Value;
        make(std::move(t));
    }
    uint8_t quiet_area = 0;
};

TEST_F(Intake, GlobalStatusReportsChangesAndStatusIdsOnce) {
    const std::vector<uint8_t> quiet(18, 0);
    panel(0x90, quiet);
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"UPDATEPESSAREASTATUSID 11 1", "UPDATEPESSAREASTATUSID 12 1",
                                                      "UPDATEPESSAREASTATUSID 13 1", "UPDATEPESSFUNCTIONSTATUSID 31 1",
                                                      "UPDATEPESSH24ALARMSTATUSID 21 1"}));
    panel(0x90, quiet);
    EXPECT_TRUE(take_calls().empty());

    std::vector<uint8_t> armed = quiet;
    armed[1] = 0x01;  // area 1's status bit
    panel(0x90, armed);
    EXPECT_EQ(take_calls(), std::vector<std::string>{"RECEIVEPESSAREASTATUSCHANGE 11 " +
                                                     std::to_string(quiet_area | 0x01)});
    panel(0x90, armed);
    EXPECT_TRUE(take_calls().empty());
}

TEST_F(Intake, ARefusedReportIsSentAgainWithTheNextStatus) {
    std::vector<uint8_t> armed(18, 0);
    armed[1] = 0x01;
    answers["RECEIVEPESSAREASTATUSCHANGE"] = 13;
    panel(0x90, armed);
    take_calls();
    answers.clear();
    panel(0x90, armed);
    EXPECT_EQ(take_calls(), std::vector<std::string>{"RECEIVEPESSAREASTATUSCHANGE 11 " +
                                                     std::to_string(quiet_area | 0x01)});
    panel(0x90, armed);
    EXPECT_TRUE(take_calls().empty());
}

TEST_F(Intake, H24AlarmEnableChangesOnlyBitOne) {
    make([] {
        PessTables t = tables();
        t.h24alarms[0].Value = 0x01;
        return t;
    }());
    panel(0x9D, {0x01, 0x00});  // alarm 1 enabled
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"RECEIVEPESSH24ALARMSTATUSCHANGE 21 3",
                                                      "UPDATEPESSH24ALARMSTATUSID 21 1"}));
    panel(0x9D, {0x01, 0x00});
    EXPECT_TRUE(take_calls().empty());
}

TEST_F(Intake, InputsAndOutputs) {
    std::vector<uint8_t> inputs(160, 0);
    inputs[1] = 0x05;  // input 3: low nibble of byte 1
    panel(0x92, inputs);
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"RECEIVEPESSINPUTSTATUSCHANGE 41 5",
                                                      "UPDATEPESSINPUTSTATUSID 41 1"}));
    std::vector<uint8_t> outputs(13, 0);
    outputs[0] = 0x02;  // output 2
    panel(0x95, outputs);
    const auto reported = take_calls();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].rfind("RECEIVEPESSOUTPUTSTATUSCHANGE 51 ", 0), 0u);
}

TEST_F(Intake, LogRecords) {
    setenv("TZ", "UTC0", 1);
    tzset();
    // Valid, 02/03/2024 10:20:30, event 7, target 0x0102, cause 0x0304.
    panel(0x9C, {0x01, 0x02, 0x03, 0x24, 0x10, 0x20, 0x30, 0x07, 0x01, 0x02, 0x03, 0x04});
    EXPECT_EQ(take_calls(), std::vector<std::string>{"RECEIVEPESSNEWLOGENTRY 1709374830 7 258 772"});
    panel(0x9C, {0x00, 0x02, 0x03, 0x24, 0x10, 0x20, 0x30, 0x07, 0x01, 0x02, 0x03, 0x04});
    EXPECT_TRUE(take_calls().empty());

    answers["RECEIVEPESSNEWLOGENTRY"] = 13;
    t_pesscommand m;
    const std::vector<uint8_t> valid = {0x01, 0x02, 0x03, 0x24, 0x10, 0x20, 0x30, 0x07, 0x01, 0x02, 0x03, 0x04};
    pesscommandstaticinit(m, 0, 0x9C, 12, hex(valid), kSection);
    EXPECT_EQ(x->pessgateway_decode_datagram(&m), -1);
}

TEST_F(Intake, UnknownAndIgnoredMessages) {
    t_pesscommand m;
    pesscommandstaticinit(m, 0, 0x77, 0, "", kSection);
    EXPECT_EQ(x->pessgateway_decode_datagram(&m), -1);
    pesscommandstaticinit(m, 0, 0x91, 0, "", kSection);
    EXPECT_EQ(x->pessgateway_decode_datagram(&m), 0);
    EXPECT_EQ(x->pessgateway_decode_datagram(nullptr), -1);
}

}  // namespace
