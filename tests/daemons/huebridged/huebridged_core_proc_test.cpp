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
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "emulation.h"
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
            hvratest::exec_path(hvratest::built("daemons/huebridged/huebridged"),
                                hvratest::runner_path("huebridged"));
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

// The calls of a switch pressed once a second, each its own request to the
// core (as hvracmd makes them), for `length`; then the same once the bridge
// is `back` until one is answered 0. Each answer with how long the core took
// and how long before the bridge was back it was asked (negative: after).
struct Answered {
    int answer;
    std::chrono::milliseconds took;
    std::chrono::milliseconds before_back;
};
std::chrono::milliseconds since(std::chrono::steady_clock::time_point then) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - then);
}

std::vector<Answered> press_every_second(std::chrono::seconds length, const std::function<void()>& back,
                                         const std::function<int()>& press) {
    std::mutex mutex;
    std::vector<Answered> answers;
    std::vector<std::thread> calls;
    const auto begun = std::chrono::steady_clock::now();
    bool is_back = false, served = false;
    for (auto next = begun; !served && std::chrono::steady_clock::now() - begun < length + std::chrono::seconds(20);
         next += std::chrono::seconds(1)) {
        std::this_thread::sleep_until(next);
        if (!is_back && next - begun >= length) {
            back();
            is_back = true;
        }
        if (is_back) {
            // Once the bridge is back, one call at a time: the first that is
            // answered 0 ends the presses.
            const auto asked = std::chrono::steady_clock::now();
            const int answer = press();
            const std::lock_guard lock(mutex);
            answers.push_back({answer, since(asked), -since(begun + length)});
            served = answer == 0;
            continue;
        }
        calls.emplace_back([&] {
            const auto asked = std::chrono::steady_clock::now();
            const int answer = press();
            const std::lock_guard lock(mutex);
            answers.push_back({answer, since(asked), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         begun + length - asked)});
        });
    }
    for (auto& call : calls) call.join();
    return answers;
}

// What the core answered the presses, as counts by code, and the longest wait.
std::string tally(const std::vector<Answered>& answers) {
    std::map<int, int> counts;
    std::chrono::milliseconds longest{0};
    for (const Answered& a : answers) {
        ++counts[a.answer];
        longest = std::max(longest, a.took);
    }
    std::string text = std::to_string(answers.size()) + " calls:";
    for (const auto& [answer, count] : counts) {
        char code[16];
        std::snprintf(code, sizeof code, "FSMC-%03d", answer);
        text += " " + std::to_string(count) + " " + code;
    }
    return text + ", the longest " + std::to_string(longest.count()) + " ms";
}

// The bridge takes the connection and never answers, for half a minute,
// while light 1's switch is pressed once a second. Every call is answered
// within the 5 s its request asks for, with the refusal while the bridge
// hangs, so that the core, answered, keeps its runner (no FSMC-038 "no
// runner"); the first press once the bridge is back reaches it.
TEST_F(HuebridgedThroughTheCore, ABridgeThatHangsCostsNoRunner) {
    // A call queued behind one the bridge holds is dated from its arrival,
    // which only the kernel's TCP record tells.
    if (hvratest::under_emulation()) GTEST_SKIP() << hvratest::kNoTcpInfo;
    ASSERT_EQ(web_run(), 0);
    ASSERT_TRUE(eventually("SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = 600;", "3\n"));
    ASSERT_TRUE(bridge.wait_requests(2)) << "the lights read";
    const pid_t runner = runners().front();
    bridge.set_stalled(true);
    const size_t before = bridge.changes().size();
    const std::vector<Answered> answers = press_every_second(
        std::chrono::seconds(30), [&] { bridge.set_stalled(false); }, [] { return component_call("611", "1"); });
    const std::string counts = tally(answers);
    std::printf("the bridge hung 30 s, %s\n", counts.c_str());
    for (const Answered& a : answers) {
        EXPECT_NE(a.answer, 38) << counts;
        EXPECT_LT(a.took, std::chrono::seconds(5)) << "answered within the call's wait; " << counts;
        // A call asked less than its wait before the bridge came back may
        // still have its change taken.
        if (a.before_back > std::chrono::seconds(5)) {
            EXPECT_EQ(a.answer, 1) << counts;
        }
    }
    const auto back = [](const Answered& a) { return a.before_back.count() <= 0; };
    const auto first_back = std::find_if(answers.begin(), answers.end(), back);
    ASSERT_NE(first_back, answers.end());
    EXPECT_EQ(first_back->answer, 0) << counts;
    EXPECT_EQ(std::count_if(answers.begin(), answers.end(), back), 1)
        << "the first press once the bridge is back is served; " << counts;
    EXPECT_GT(bridge.changes().size(), before);
    EXPECT_TRUE(bridge.light(1).on);
    EXPECT_EQ(status(), "3\n");
    EXPECT_EQ(runners(), std::vector<pid_t>{runner});
}

// Started while the bridge hangs: the start's read of the lights waits for
// the bridge up to the client's 5 s. A call made as soon as the runner is
// known, and one 2 s after the RUN, are answered within their wait all the
// same, with the refusal (no light read): the first 4 s after it came,
// although the lights are held for longer.
TEST_F(HuebridgedThroughTheCore, ACallWhileTheStartWaitsForTheBridgeIsAnsweredInTime) {
    // Its second call waits behind the first: dated from its arrival, which
    // only the kernel's TCP record tells.
    if (hvratest::under_emulation()) GTEST_SKIP() << hvratest::kNoTcpInfo;
    bridge.set_stalled(true);
    ASSERT_EQ(web_run(), 0);
    const auto run = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually("SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = 600;", "3\n"));
    const auto timed_call = [] {
        const auto asked = std::chrono::steady_clock::now();
        const int answer = component_call("611", "1");
        return std::make_pair(answer, since(asked));
    };
    auto at_once = std::async(std::launch::async, timed_call);
    std::this_thread::sleep_until(run + std::chrono::seconds(2));
    const auto [answer, took] = timed_call();
    const auto [first_answer, first_took] = at_once.get();
    std::printf("answered after %lld ms (the call at once: %lld ms)\n", static_cast<long long>(took.count()),
                static_cast<long long>(first_took.count()));
    EXPECT_EQ(first_answer, 1);
    EXPECT_LT(first_took, std::chrono::milliseconds(4500)) << "at its own time, not at the lights' release";
    EXPECT_EQ(answer, 1);
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(status(), "3\n");
    bridge.set_stalled(false);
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
// 9, which the list does not have, is asked for once on its own, and is out
// of use for good once the bridge answers it does not have it. A web RUN onto the running runner is an ordinary call:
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

    EXPECT_TRUE(hvratest::wait_for_syslog("resource, /lights/9, not available; the light stays unused (id = 9)"));
    EXPECT_TRUE(hvratest::syslog_contains("light 1 read: in use"));
    EXPECT_EQ(component_call("631", "1"), 1);
    const size_t polls = bridge->served("GET /lights");
    ASSERT_TRUE(bridge->wait_served("GET /lights", polls + 2, std::chrono::seconds(20))) << "two more polls";
    EXPECT_EQ(bridge->served("GET /lights/9"), 1u) << "asked once the list lacked it; its answer is final";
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
