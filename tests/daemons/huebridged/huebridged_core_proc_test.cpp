// huebridged run by the real core as a loop-mode custom script, the lights
// behind the bridge simulator on the loopback's port 80: the calls of a
// light's component objects go through the core to the daemon and on to the
// bridge, and a refusal of the bridge, or the bridge down and back, never
// costs the runner its place nor gives the row a second runner. A runner
// started before its bridge is up takes its lights once the bridge answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fsmcore_requests.h"
#include "hue_bridge_sim.h"
#include "model_fixture.h"
#include "testsupport.h"

using namespace coretest;
using hvratest::HueBridgeSim;

namespace {

constexpr const char* kCoreBridgeUser = "s3cretBridgeKey";

// The bridge's lights 1 to 3; light 9 is one the bridge does not have.
std::map<int, HueBridgeSim::Light> bridge_lights() {
    HueBridgeSim::Light lamp;
    lamp.bri = 100;
    lamp.ct = 300;
    lamp.hue = 0;
    lamp.sat = 254;
    return {{1, lamp}, {2, lamp}, {3, lamp}};
}

// Runner 600 with light 1 (on/off object 611) and light 9 (631), the
// manager and the core up; the bridge is the test's.
class HuebridgedCoreRows : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        const std::string daemon =
            hvratest::exec_path(hvratest::built("daemons/huebridged/huebridged"), "/tmp/huebridged");
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, CURRENT_VALUE, MSP, OPTIONALP, STATUS_ID) VALUES "
                      "(600, 'CSCMD', 'hue', '-', '" +
                      daemon +
                      "', 'loop=1|interpreter=c|username=''s3cretBridgeKey''|ip_address=''127.0.0.1''', 1),"
                      "(610, 'VIRTUAL', 'lamp 1', '-', '1', '', 1), (611, 'VIRTUAL', 'on', '0', '', '', 1),"
                      "(630, 'VIRTUAL', 'lamp 9', '-', '9', '', 1), (631, 'VIRTUAL', 'on', '0', '', '', 1);"
                      "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, OPTIONAL, "
                      "RELATION_WEB_TIPOLOGY) VALUES (600, 610, '', 'HUE'), (600, 630, '', 'HUE'),"
                      "(610, 611, 'tag_complex_element=on_off', 'HUE'), (630, 631, 'tag_complex_element=on_off', "
                      "'HUE');"),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    }

    // A component's call as the core gets it from that object: the runner
    // with the component as caller.
    static int component_call(const std::string& component, const std::string& value) {
        return request(fsmreq::SERVICE_RUNONELEMENT, {"600", "RUN", value, "NO-OPTIONALS", "NO-HASHCODE", component});
    }
    static int web_run() {
        return request(fsmreq::SERVICE_RUNONELEMENT, {"600", "RUN", "1", "NO-OPTIONALS", "NO-HASHCODE",
                                                      "WEB-HALVORA_SOAP"});
    }
    // The live huebridged processes.
    static std::vector<pid_t> runners() {
        std::vector<pid_t> out;
        for (const auto& p : hvratest::process_table()) {
            if (p.state == 'Z') continue;
            const std::vector<std::string> args = prockit::proc_arguments(p.pid);
            if (std::any_of(args.begin(), args.end(),
                            [](const std::string& a) { return a.ends_with("huebridged"); }) &&
                std::find(args.begin(), args.end(), "--id") != args.end())
                out.push_back(p.pid);
        }
        return out;
    }
    static std::string status() { return sql("SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = 600;"); }
};

class HuebridgedThroughTheCore : public HuebridgedCoreRows {
protected:
    HueBridgeSim bridge{kCoreBridgeUser, 80, bridge_lights()};
};

// The bridge comes up after the runner, as after a power cut.
class HuebridgedBeforeItsBridge : public HuebridgedCoreRows {
protected:
    std::optional<HueBridgeSim> bridge;
};

TEST_F(HuebridgedThroughTheCore, ARefusalOrTheBridgeDownKeepsTheOneRunner) {
    ASSERT_EQ(web_run(), 0);
    ASSERT_TRUE(eventually("SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = 600;", "3\n"));
    ASSERT_TRUE(bridge.wait_requests(2)) << "the lights read";
    ASSERT_EQ(runners().size(), 1u);
    const pid_t runner = runners().front();

    // Each step: its call (a switch of light 1 to the other state, or of
    // light 9) and answer, then one more switch that must reach the bridge,
    // with the runner known (state 3) and alone throughout.
    const auto other_state = [&] { return bridge.light(1).on ? "0" : "1"; };
    const struct {
        const char* what;
        std::function<void()> before;
        const char* component;
        int answer;
        std::function<void()> after;
    } steps[] = {
        {"bridge up", [] {}, "611", 0, [] {}},
        {"a refused change", [&] { bridge.change_light(1, [](HueBridgeSim::Light& l) { l.fails = true; }); }, "611",
         1, [&] { bridge.change_light(1, [](HueBridgeSim::Light& l) { l.fails = false; }); }},
        {"the bridge down (503)", [&] { bridge.set_down(true); }, "611", 1, [&] { bridge.set_down(false); }},
        {"a light the bridge does not have", [] {}, "631", 1, [] {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        const size_t changes = bridge.changes().size();
        EXPECT_EQ(component_call(step.component, std::string(step.component) == "631" ? "1" : other_state()),
                  step.answer);
        if (std::string(step.component) == "631") {
            EXPECT_EQ(bridge.changes().size(), changes) << "nothing sent for light 9";
        }
        step.after();
        EXPECT_EQ(status(), "3\n") << "the runner answered: it stays known";
        const bool on = bridge.light(1).on;
        const size_t before = bridge.changes().size();
        EXPECT_EQ(component_call("611", other_state()), 0) << "the next call reaches the bridge";
        EXPECT_EQ(bridge.changes().size(), before + 1);
        EXPECT_EQ(bridge.light(1).on, !on);
        EXPECT_EQ(runners(), std::vector<pid_t>{runner});
    }
}

// A row made idle while its runner still runs (a lost update, an older
// core): the web RUN ends that runner before it starts the next one.
TEST_F(HuebridgedThroughTheCore, NoSecondRunnerForOneRow) {
    ASSERT_EQ(web_run(), 0);
    ASSERT_TRUE(eventually("SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = 600;", "3\n"));
    ASSERT_EQ(runners().size(), 1u);
    const pid_t first = runners().front();
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET STATUS_ID = 1 WHERE ID = 600;"), "");
    EXPECT_EQ(component_call("611", "1"), 38) << "held back: no runner is known, and the caller learns it";
    EXPECT_EQ(web_run(), 0);
    ASSERT_TRUE(eventually("SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = 600;", "3\n"));
    EXPECT_FALSE(hvratest::process_alive(first));
    ASSERT_EQ(runners().size(), 1u);
    EXPECT_NE(runners().front(), first);
    const size_t before = bridge.changes().size();
    EXPECT_EQ(component_call("611", "1"), 0);
    EXPECT_EQ(bridge.changes().size(), before + 1);
}

// Started by the core with nothing at the bridge's address, the runner logs
// each light as one to read again; once the bridge is up, a poll reads light
// 1 from its list of all lights and its calls reach the bridge, while light
// 9, which the list does not have, stays out of use and is never asked for
// on its own. A web RUN onto the running runner is an ordinary call:
// answered, nothing changed, and no error line.
TEST_F(HuebridgedBeforeItsBridge, ALightIsReadOnceTheBridgeAnswers) {
    ASSERT_EQ(web_run(), 0);
    ASSERT_TRUE(eventually("SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = 600;", "3\n"));
    EXPECT_TRUE(hvratest::wait_for_syslog("; read again at the next poll (id = 9)"));
    EXPECT_TRUE(hvratest::syslog_contains("bridge not reached: ")) << "the reason comes with it";
    EXPECT_TRUE(hvratest::syslog_contains("; read again at the next poll (id = 1)"));
    EXPECT_EQ(component_call("611", "1"), 1) << "not read yet: nothing to switch";

    bridge.emplace(kCoreBridgeUser, 80, bridge_lights());
    // Within two poll periods, with room for a loaded machine. The poll
    // holds the lights from its request on, so the call below comes after.
    ASSERT_TRUE(bridge->wait_served("GET /lights", 1, std::chrono::seconds(10))) << "a poll of the bridge";
    EXPECT_EQ(component_call("611", "1"), 0);
    ASSERT_EQ(bridge->changes().size(), 1u);
    EXPECT_EQ(bridge->changes().back().light, 1);
    EXPECT_TRUE(bridge->light(1).on);

    EXPECT_TRUE(hvratest::wait_for_syslog("light 9: not among the bridge's lights; the light stays unused (id = 9)"));
    EXPECT_TRUE(hvratest::syslog_contains("light 1 read: in use"));
    EXPECT_EQ(component_call("631", "1"), 1);
    const size_t polls = bridge->served("GET /lights");
    ASSERT_TRUE(bridge->wait_served("GET /lights", polls + 2, std::chrono::seconds(20))) << "two more polls";
    EXPECT_EQ(bridge->served("GET /lights/9"), 0u) << "an unknown light is not asked for";
    EXPECT_EQ(bridge->served("GET /lights/1"), 0u) << "read from the list";

    EXPECT_EQ(web_run(), 0);
    EXPECT_EQ(bridge->changes().size(), 1u);
    ASSERT_TRUE(hvratest::syslog_caught_up());
    EXPECT_FALSE(hvratest::syslog_contains("caller id is no number")) << "a web RUN is no invalid call";
    EXPECT_EQ(status(), "3\n");
    EXPECT_EQ(runners().size(), 1u);
}

// After a power cut people press the switch again and again: the runner is
// up before its bridge, the bridge 5 s after it, and a call of light 1's
// switch comes every 2 s from then on. The calls refused while the light is
// unread hold off neither its read nor the next call: one reaches the
// bridge and is answered with success within 20 s.
TEST_F(HuebridgedBeforeItsBridge, CallsWhileALightIsUnreadDoNotKeepItUnread) {
    ASSERT_EQ(web_run(), 0);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually("SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = 600;", "3\n"));
    ASSERT_TRUE(hvratest::wait_for_syslog("; read again at the next poll (id = 1)"));
    std::this_thread::sleep_until(started + std::chrono::seconds(5));
    bridge.emplace(kCoreBridgeUser, 80, bridge_lights());
    const auto up = std::chrono::steady_clock::now();
    int calls = 0, refused = 0, answer = -1;
    for (auto next = up; std::chrono::steady_clock::now() - up < std::chrono::seconds(20);
         next += std::chrono::seconds(2)) {
        std::this_thread::sleep_until(next);
        ++calls;
        answer = component_call("611", "1");
        if (answer == 0) break;
        ++refused;
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - up);
    std::printf("calls %d, refused %d, the last answered %d, %lld ms after the bridge came up\n", calls, refused,
                answer, static_cast<long long>(took.count()));
    EXPECT_EQ(answer, 0) << refused << " of " << calls << " calls refused over 20 s";
    ASSERT_EQ(bridge->changes().size(), 1u);
    EXPECT_EQ(bridge->changes().back().light, 1);
    EXPECT_TRUE(bridge->light(1).on);
}

}  // namespace
