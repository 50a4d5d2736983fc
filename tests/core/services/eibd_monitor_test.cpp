// The KNX device monitor's passes on a scripted probe: the state rules as a
// table (what each device's states become, which states its object is told,
// which list it ends in), the walk order and the low-priority pass, and three
// reachable devices that stop answering one after the other.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "eibd_monitor.h"
#include "logging.h"

namespace {

struct Row {
    int32_t id;
    int32_t state;
};

struct Monitor {
    eibdmonitor_list high = linkedlist_init<eibdmonitor_device>();
    eibdmonitor_list low = linkedlist_init<eibdmonitor_device>();
    std::deque<bool> script;        // answers in probe order; false once it runs out
    std::vector<int32_t> probed;    // addresses
    std::vector<std::string> told;  // "id=state"
    std::vector<int> sleeps;
    int restarts = 0;
    int restart_result = 0;

    explicit Monitor(const std::vector<Row>& rows) {
        for (const auto& r : rows) {
            auto d = std::make_unique<eibdmonitor_device>();
            d->IsValid = 1;
            d->Device_Id = r.id;
            d->Current_State = r.state;
            d->Address = 0x1100 + r.id;
            d->High_Priority = 1;
            linkedlist_add(high, std::move(d), eibdmonitor_device_reset);
        }
    }
    EibdMonitorEnd go(int passes) {
        const EibdMonitorPorts ports{
            .probe =
                [this](uint16_t address) {
                    probed.push_back(address);
                    const bool answer = !script.empty() && script.front();
                    if (!script.empty()) script.pop_front();
                    return answer ? 0 : -1;
                },
            .tell = [this](const eibdmonitor_device& d) {
                told.push_back(std::to_string(d.Device_Id) + "=" + std::to_string(d.Current_State));
            },
            .sleep = [this](int seconds) { sleeps.push_back(seconds); },
            .restart_bus_daemons =
                [this] {
                    ++restarts;
                    return restart_result;
                },
        };
        return run_eibdmonitor_passes(high, low, ports, passes);
    }
    // "id:state:errors" per record, newest first.
    static std::vector<std::string> list(const eibdmonitor_list& l) {
        std::vector<std::string> out;
        for (auto* e = l->Head.get(); e != nullptr; e = e->NextElement.get())
            out.push_back(std::to_string(e->Element->Device_Id) + ":" + std::to_string(e->Element->Current_State) +
                          ":" + std::to_string(e->Element->Error_Count));
        return out;
    }
};

using Strings = std::vector<std::string>;

class EibdMonitor : public testing::Test {
protected:
    void SetUp() override {
        saved_ = gverbose;
        gverbose = 0;
    }
    void TearDown() override { gverbose = saved_; }

private:
    int saved_ = 0;
};

TEST_F(EibdMonitor, StateRulesOnOneDevice) {
    struct Case {
        const char* what;
        int32_t state;
        std::deque<bool> script;
        int passes;
        Strings told;
        Strings high;
        Strings low;
    };
    const Case cases[] = {
        {"reachable answers: nothing to tell", 1, {true}, 1, {}, {"7:1:0"}, {}},
        {"reset answers: reachable", 0, {true}, 1, {"7=1"}, {"7:1:0"}, {}},
        {"reachable fails once: failing", 1, {false}, 1, {"7=2"}, {"7:2:1"}, {}},
        {"failing fails up to the error count: counted only", 2, {false, false}, 2, {}, {"7:2:2"}, {}},
        // Three more failures in state 2 make it not reachable and drop it to
        // the low-priority list; its first answer there (pass 20) brings it back.
        {"reachable fails four times, then answers in the low pass", 1, {false, false, false, false, true}, 20,
         {"7=2", "7=3", "7=1"}, {"7:1:0"}, {}},
        {"reset fails four times: stays reset, low priority", 0, {false, false, false, false}, 4, {}, {}, {"7:0:3"}},
        {"not reachable fails: nothing", 3, {false}, 1, {}, {"7:3:0"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Monitor run({{7, c.state}});
        run.script = c.script;
        EXPECT_EQ(run.go(c.passes), EibdMonitorEnd::PassesDone);
        EXPECT_EQ(run.told, c.told);
        EXPECT_EQ(Monitor::list(run.high), c.high);
        EXPECT_EQ(Monitor::list(run.low), c.low);
        EXPECT_EQ(run.restarts, 0);
    }
}

TEST_F(EibdMonitor, WalksNewestFirstAndTheLowListEveryTwentiethPass) {
    Monitor run({{1, 1}, {2, 3}, {3, 1}});
    // Device 2 is not reachable and keeps failing: a state-3 device is not
    // moved by a failure, so every pass probes all three.
    run.script = {true, false, true, true, false, true, true, false, true, true, false, true};
    EXPECT_EQ(run.go(4), EibdMonitorEnd::PassesDone);
    EXPECT_EQ(run.probed, (std::vector<int32_t>{0x1103, 0x1102, 0x1101, 0x1103, 0x1102, 0x1101, 0x1103, 0x1102,
                                                0x1101, 0x1103, 0x1102, 0x1101}));
    EXPECT_EQ(run.sleeps, std::vector<int>(12, 10));  // ten seconds after each probe

    // A low pass waits ten seconds first and probes only the low list.
    Monitor low({{5, 0}});
    low.script = {false, false, false, false};
    EXPECT_EQ(low.go(20), EibdMonitorEnd::PassesDone);
    EXPECT_EQ(low.probed.size(), 5u);  // four in the high list, one in the low pass
    EXPECT_EQ(Monitor::list(low.low), Strings{"5:0:3"});
}

TEST_F(EibdMonitor, ThreeReachableDevicesFailingRestartTheBusDaemons) {
    Monitor run({{1, 1}, {2, 1}, {3, 1}, {4, 1}});
    run.script = {false, false, false};
    EXPECT_EQ(run.go(5), EibdMonitorEnd::Restarted);
    // Told in list order; the third failure ends the pass at once: its device
    // is not told, there is no probe gap, and the fourth is not probed.
    EXPECT_EQ(run.told, (Strings{"4=2", "3=2"}));
    EXPECT_EQ(run.probed.size(), 3u);
    EXPECT_EQ(run.restarts, 1);
    EXPECT_EQ(run.sleeps, (std::vector<int>{10, 10, 15}));

    // An answer in between sets the count back.
    Monitor spaced({{1, 1}, {2, 1}, {3, 1}, {4, 1}});
    spaced.script = {false, false, true, false};
    EXPECT_EQ(spaced.go(1), EibdMonitorEnd::PassesDone);
    EXPECT_EQ(spaced.restarts, 0);

    // Without the resource monitor's pid, or when it cannot be signalled.
    for (const auto& [result, end] : {std::pair{1, EibdMonitorEnd::NoResourceMonitor},
                                      std::pair{2, EibdMonitorEnd::SignalFailed}}) {
        Monitor failing({{1, 1}, {2, 1}, {3, 1}});
        failing.restart_result = result;
        EXPECT_EQ(failing.go(1), end);
        EXPECT_EQ(failing.sleeps, (std::vector<int>{10, 10}));
    }
}

TEST(EibdMonitorRecords, ResetAndMatchTakeNullRecords) {
    eibdmonitor_device_reset(nullptr);
    EXPECT_FALSE(eibdmonitor_device_match(nullptr));
    eibdmonitor_device d{1, 9, 2, 0x1101, 3, 1, 1};
    geibdmonitor_device_key = 9;
    EXPECT_TRUE(eibdmonitor_device_match(&d));
    geibdmonitor_device_key = -1;
    eibdmonitor_device_reset(&d);
    EXPECT_EQ(d.IsValid, 0);
    EXPECT_EQ(d.Device_Id, -1);
    EXPECT_EQ(d.Current_State, -1);
    EXPECT_EQ(d.Address, -1);
    EXPECT_EQ(d.High_Priority, 0);
}

}  // namespace
