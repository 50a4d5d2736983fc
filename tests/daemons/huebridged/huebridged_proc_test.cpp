// huebridged as the core runs it: started with a loop-mode runner's argv, the
// runner and its lights read from the main manager, the lights behind the
// bridge simulator on the loopback's port 80, the core's socket played by the
// scripted recording proxy, and the core's calls made with its own client.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fsmcore_client.h"
#include "hue_bridge_sim.h"
#include "main_manager_fixture.h"
#include "process_under_test.h"
#include "recording_proxy.h"
#include "request_codec.h"
#include "testsupport.h"

namespace {

using hvratest::HueBridgeSim;

const std::string kCoreSocket = "/tmp/hvra_variables/sockets/hvra_fsmcore.socket";
const std::string kCoreRecord = "/tmp/core-record";
const std::string kCoreAnswers = "/tmp/core-answers";
constexpr const char* kUser = "s3cretBridgeKey";

// Runner 600 with three lights: 1 (on/off, brightness, temperature, HSV and a
// preset that takes no part), 2 (on/off and RGB) and 9, which the bridge does
// not know. Runner 601's user name is bare digits.
const std::string kRows =
    "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, MSP, OPTIONALP) VALUES "
    "(600, 'SCRIPT', 'hue', '', 'username=''s3cretBridgeKey''|ip_address=127.0.0.1'),"
    "(601, 'SCRIPT', 'hue digits', '', 'username=12345|ip_address=127.0.0.1'),"
    "(602, 'SCRIPT', 'hue away', '', 'username=''s3cretBridgeKey''|ip_address=127.0.0.2'),"
    "(603, 'SCRIPT', 'hue group', '', 'username=''s3cretBridgeKey''|ip_address=127.0.0.1'),"
    "(640, 'VIRTUAL', 'lamp 1', '1', ''), (650, 'VIRTUAL', 'lamp 2', '2', ''), (660, 'VIRTUAL', 'lamp 3', '3', ''),"
    "(641, 'VIRTUAL', 'all on', '', ''),"
    "(610, 'VIRTUAL', 'lamp 1', '1', ''), (620, 'VIRTUAL', 'lamp 2', '2', ''), (630, 'VIRTUAL', 'lamp 9', '9', ''),"
    "(611, 'VIRTUAL', 'on', '', ''), (612, 'VIRTUAL', 'bri', '', ''), (613, 'VIRTUAL', 'ct', '', ''),"
    "(614, 'VIRTUAL', 'hsv', '', ''), (615, 'VIRTUAL', 'preset', '', ''),"
    "(621, 'VIRTUAL', 'on', '', ''), (622, 'VIRTUAL', 'r', '', ''), (623, 'VIRTUAL', 'g', '', ''),"
    "(624, 'VIRTUAL', 'b', '', ''), (631, 'VIRTUAL', 'on', '', '');"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES "
    "(600, 610, '', 'HUE'), (600, 620, '', 'HUE'), (600, 630, '', 'HUE'), (602, 610, '', 'HUE'),"
    "(603, 640, '', 'HUE'), (603, 650, '', 'HUE'), (603, 660, '', 'HUE'), (640, 641, 'tag_complex_element=on_off', "
    "'HUE'), (650, 641, 'tag_complex_element=on_off', 'HUE'), (660, 641, 'tag_complex_element=on_off', 'HUE'),"
    "(610, 611, 'tag_complex_element=''on_off''', 'HUE'), (610, 612, 'tag_complex_element=value', 'HUE'),"
    "(610, 613, 'tag_complex_element=''temperature''', 'HUE'), (610, 614, 'tag_complex_element=hsv', 'HUE'),"
    "(610, 615, 'preset|tag_complex_element=on_off', 'HUE'),"
    "(620, 621, 'tag_complex_element=on_off', 'HUE'), (620, 622, 'tag_complex_element=''r''', 'HUE'),"
    "(620, 623, 'tag_complex_element=g', 'HUE'), (620, 624, 'tag_complex_element=b', 'HUE'),"
    "(630, 631, 'tag_complex_element=on_off', 'HUE');";

HueBridgeSim::Light lamp(bool on, int bri, int ct, int hue, int sat) {
    HueBridgeSim::Light light;
    light.on = on;
    light.bri = bri;
    light.ct = ct;
    light.hue = hue;
    light.sat = sat;
    return light;
}

class Huebridged : public managertest::MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        ASSERT_EQ(managertest::sql(kRows), "");
        hvratest::make_dirs("/tmp/hvra_variables/sockets");
        core = hvratest::RecordingProxy::start_scripted(kCoreSocket, kCoreRecord, kCoreAnswers);
        hvratest::RecordingProxy::script(kCoreAnswers, {fsmcodec::plain_reply(0, {})});
        bridge.set_light(1, lamp(false, 100, 300, 0, 254));
        bridge.set_light(2, lamp(true, 254, 153, 0, 254));
    }
    void TearDown() override {
        daemon.stop();
        MainManagerFixture::TearDown();
    }
    void start(std::vector<std::string> args = {"--id", "600", "--input", "1", "--caller", "600", "--loop",
                                                "--timer", "0"}) {
        args.insert(args.begin(), hvratest::built("daemons/huebridged/huebridged"));
        daemon = hvratest::Process::start_program("huebridged", args);
    }
    // Manager up, daemon up, its lights read.
    void start_running() {
        ASSERT_NO_FATAL_FAILURE(start_manager());
        start();
        ASSERT_TRUE(daemon.ready(hvratest::prints("0,")));
        ASSERT_TRUE(bridge.wait_requests(3)) << "the three lights fetched";
    }
    int port() const {
        const std::string out = daemon.output();
        const size_t at = out.find("0,");
        return at == std::string::npos ? -1 : std::stoi(out.substr(at + 2));
    }
    int call(const std::string& action, const std::string& value, const std::string& caller) const {
        const std::vector<std::string> values = {"600", action, value, "NO-OPTIONALS", "NO-HASHCODE", caller};
        std::vector<hvrad_fsmparam> slots(values.size());
        for (size_t i = 0; i < values.size(); ++i) slots[i].assign(values[i]);
        return gtwtech_requeststatic(port(), "SERVICE_RUNONELEMENT", slots, nullptr, nullptr, "5");
    }
    static std::string report(const std::string& object, const std::string& value) {
        return fsmcodec::plain_request("SERVICE_RUNONELEMENT",
                                       {object, "SETVALUE", value, "NO-OPTIONALS", "NO-HASHCODE", "600"}, "5");
    }
    bool wait_report(const std::string& object, const std::string& value) const {
        return hvratest::wait_until([&] {
            const auto texts = core.texts();
            return std::find(texts.begin(), texts.end(), report(object, value)) != texts.end();
        }, std::chrono::seconds(15));
    }

    HueBridgeSim bridge{kUser, 80};
    hvratest::RecordingProxy core;
    hvratest::Process daemon;
};

TEST_F(Huebridged, StartUp) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool manager;
        const char* status;
        const char* line;
        int exit;  // -1: keeps running
    } cases[] = {
        {"-v alone", {"-v"}, false, "v1.6.2\n", "", 0},
        {"--version alone", {"--version"}, false, "v1.6.2\n", "", 0},
        {"-v beside another argument", {"-v", "--id"}, true, "-1,-1", "Not found or invalid object ID", 1},
        {"--id last", {"--input", "1", "--id"}, true, "-1,-1", "Not found or invalid object ID", 1},
        {"--id 0", {"--id", "0"}, true, "-1,-1", "Not found or invalid object ID", 1},
        {"no --id", {"--input", "1", "--loop"}, true, "-1,-1", "Not found or invalid object ID", 1},
        {"bare-digit user name", {"--id", "601"}, true, "-1,-1",
         "Wrong format for hvrad_object (optionalp key: username", 1},
        {"database down", {"--id", "600"}, false, "-1,-1", "Impossible to get required OPTIONALP", 1},
        {"an argument that begins with --id", {"--identity", "600"}, true, "0,", "", -1},
        {"a runner without a row", {"--id", "777"}, true, "0,", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.manager && !manager.running()) {
            ASSERT_NO_FATAL_FAILURE(start_manager());
        }
        if (!c.manager && manager.running()) manager.stop();
        start(c.args);
        if (c.exit >= 0) {
            const int status = daemon.wait();
            ASSERT_TRUE(WIFEXITED(status)) << daemon.output();
            EXPECT_EQ(WEXITSTATUS(status), c.exit);
        } else {
            ASSERT_TRUE(daemon.ready(hvratest::prints(c.status)));
        }
        const std::string out = daemon.output();
        // The core takes the first line for the status: nothing goes before
        // it, not the settings reader's warning about the unquoted address
        // nor the error lines of a failed start.
        EXPECT_EQ(out.rfind(c.status, 0), 0u) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(out.find(kUser), std::string::npos) << "the key stays out of every line";
        daemon.stop();
    }
}

TEST_F(Huebridged, CallsDriveTheLights) {
    ASSERT_NO_FATAL_FAILURE(start_running());
    const struct {
        const char* what;
        const char* value;
        const char* caller;
        const char* body;  // nullptr: nothing reaches the bridge
        int light;
        int answer = 0;
    } cases[] = {
        {"on", "1", "611", R"({"on":true,"transitiontime":4})", 1},
        {"on again: unchanged", "1", "611", nullptr, 1},
        {"off", "0", "611", R"({"on":false,"transitiontime":4})", 1},
        {"other on/off value", "7", "611", nullptr, 1},
        {"brightness 50", "50", "612", R"({"on":true,"bri":127,"transitiontime":4})", 1},
        {"brightness 0", "0", "612", R"({"on":false,"transitiontime":4})", 1},
        // The light is off: the temperature switches it on, as the bridge takes no temperature otherwise.
        {"temperature 0", "0", "613", R"({"on":true,"ct":153,"transitiontime":4})", 1},
        {"temperature 100", "100", "613", R"({"ct":500,"transitiontime":4})", 1},
        {"HSV #FF8040", "#FF8040", "614", R"({"bri":64,"hue":65535,"sat":128,"transitiontime":4})", 1},
        {"HSV of value 0 is off", "#FF8000", "614", R"({"on":false,"transitiontime":4})", 1},
        {"HSV #000000", "#000000", "614", R"({"on":false,"transitiontime":4})", 1},
        // Not six digits: no colour, and nothing is sent for it.
        {"a colour text with a blank", "#12 345", "614", nullptr, 1},
        {"red with green and blue kept", "255", "622", R"({"on":true,"bri":254,"hue":0,"sat":254,"transitiontime":4})",
         2},
        {"SETVALUE is discarded", "1", "611", nullptr, 1},
        {"NO-PAYLOAD is ignored", "NO-PAYLOAD", "611", nullptr, 1},
        {"a caller that is no number", "1", "lamp", nullptr, 1},
        // The suite's own call sources run the runner itself: no component, no error.
        {"the web service's RUN", "1", "WEB-HALVORA_SOAP", nullptr, 1},
        {"the start-up run", "1", "SERVICE_TICKER", nullptr, 1},
        {"the engine's RUN, in lower case", "1", "service", nullptr, 1},
        // Calls that no light in use takes: refused, nothing sent.
        {"a component of the preset", "1", "615", nullptr, 1, 1},
        {"a light the bridge does not have", "1", "631", nullptr, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = bridge.changes().size();
        const std::string action = std::string(c.what) == "SETVALUE is discarded" ? "SETVALUE" : "RUN";
        ASSERT_EQ(call(action, c.value, c.caller), c.answer);
        if (c.body) {
            ASSERT_TRUE(bridge.wait_changes(before + 1));
            EXPECT_EQ(bridge.changes().back().light, c.light);
            EXPECT_EQ(bridge.changes().back().body, c.body);
        } else {
            // The worker takes the queue in order: once a later call reached the
            // bridge, this one has been dealt with.
            const bool on = bridge.light(2).on;
            ASSERT_EQ(call("RUN", on ? "0" : "1", "621"), 0);
            ASSERT_TRUE(bridge.wait_changes(before + 1));
            ASSERT_EQ(bridge.changes().size(), before + 1);
            EXPECT_EQ(bridge.changes().back().light, 2);
        }
    }
    EXPECT_TRUE(hvratest::wait_for_syslog("Discard received request since it is not a RUN"));
    EXPECT_NE(daemon.output().find("Invalid RUN parameters: caller id is no number: lamp"), std::string::npos);
    EXPECT_NE(daemon.output().find("Invalid RUN parameters: value is no number: #12 345"), std::string::npos);
    for (const char* source : {"WEB-HALVORA_SOAP", "SERVICE_TICKER", "service"})
        EXPECT_EQ(daemon.output().find(std::string("caller id is no number: ") + source), std::string::npos)
            << source;
    // The bridge answered it does not have light 9: final, and the line says so.
    EXPECT_NE(daemon.output().find("resource, /lights/9, not available; the light stays unused (id = 9)"),
              std::string::npos);
}

// The core's call gets the bridge's verdict: answered 0 only once the
// bridge took the change, a failure when the bridge refused it.
TEST_F(Huebridged, TheCallIsAnsweredWithTheBridgesVerdict) {
    ASSERT_NO_FATAL_FAILURE(start_running());
    const size_t before = bridge.changes().size();
    ASSERT_EQ(call("RUN", "1", "611"), 0);
    ASSERT_EQ(bridge.changes().size(), before + 1) << "the bridge had the change before the answer";
    EXPECT_TRUE(bridge.light(1).on);
    bridge.change_light(1, [](HueBridgeSim::Light& l) { l.fails = true; });
    EXPECT_NE(call("RUN", "50", "612"), 0) << "a refused change is no success";
    ASSERT_EQ(bridge.changes().size(), before + 2);
    EXPECT_NE(daemon.output().find("parameter, on, is not modifiable (id = 1)"), std::string::npos);
    bridge.change_light(1, [](HueBridgeSim::Light& l) { l.fails = false; });
    EXPECT_EQ(call("RUN", "0", "611"), 0) << "the daemon goes on serving";
    // The refusal is the bridge's line above; the loop itself did not fail.
    EXPECT_EQ(daemon.output().find("ERROR gateway handler run() exit with error"), std::string::npos)
        << daemon.output();
}

// One switch for three lights, and the bridge hangs: each light's change
// would wait out the client's limit, so the worker cannot have the verdict
// within the call's own time. The call is answered then, as a refusal (the
// change was never confirmed), 4 s after it came and within the 5 s that the
// core's call asks for.
TEST_F(Huebridged, AVerdictThatDoesNotComeInTimeIsARefusal) {
    // All three off: each one's change goes to the bridge.
    bridge.set_light(2, lamp(false, 254, 153, 0, 254));
    bridge.set_light(3, lamp(false, 100, 300, 0, 254));
    ASSERT_NO_FATAL_FAILURE(start_manager());
    start({"--id", "603", "--input", "1", "--caller", "603", "--loop", "--timer", "0"});
    ASSERT_TRUE(daemon.ready(hvratest::prints("0,")));
    ASSERT_TRUE(bridge.wait_requests(3)) << "the three lights fetched";
    bridge.set_stalled(true);
    const std::vector<std::string> values = {"603", "RUN", "1", "NO-OPTIONALS", "NO-HASHCODE", "641"};
    std::vector<hvrad_fsmparam> slots(values.size());
    for (size_t i = 0; i < values.size(); ++i) slots[i].assign(values[i]);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(gtwtech_requeststatic(port(), "SERVICE_RUNONELEMENT", slots, nullptr, nullptr, "5"), 1);
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_GE(took, std::chrono::milliseconds(3900)) << "the bridge had the call's time";
    EXPECT_LT(took, std::chrono::seconds(5)) << "answered within the call's wait";
}

// What the bridge answers a change, and the call's verdict: only the change
// the bridge took is a success. Any other answer (a status outside 2xx, its
// own refusal, a page that does not read) refuses the call, and the same
// call once the bridge is well again is sent and answered 0.
TEST_F(Huebridged, OnlyAChangeTheBridgeTookIsASuccess) {
    ASSERT_NO_FATAL_FAILURE(start_running());
    const struct {
        const char* what;
        HueBridgeSim::Unready answer;
    } cases[] = {
        {"500", {"500 Internal Server Error", "text/html", ""}},
        {"502", {"502 Bad Gateway", "text/html", ""}},
        {"503", {"503 Service Unavailable", "application/json", ""}},
        {"429", {"429 Too Many Requests", "application/json", ""}},
        {"404", {"404 Not Found", "text/html", "<html>Not Found</html>"}},
        {"401", {"401 Unauthorized", "application/json", ""}},
        {"200 with the bridge's refusal",
         {"200 OK", "application/json",
          R"([{"error":{"type":901,"address":"/lights/1/state","description":"Internal error, 503"}}])"}},
        {"200 that is no list", {"200 OK", "text/html", "<html><body>Starting up</body></html>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool on = bridge.light(1).on;
        const char* other = on ? "0" : "1";
        bridge.set_unready("PUT /lights/1/state", c.answer);
        const size_t asked = bridge.served("PUT /lights/1/state");
        EXPECT_EQ(call("RUN", other, "611"), 1);
        EXPECT_EQ(bridge.served("PUT /lights/1/state"), asked + 1) << "the change was sent";
        EXPECT_EQ(bridge.light(1).on, on);
        bridge.set_unready("PUT /lights/1/state", std::nullopt);
        const size_t before = bridge.changes().size();
        EXPECT_EQ(call("RUN", other, "611"), 0) << "sent again once the bridge takes it";
        EXPECT_EQ(bridge.changes().size(), before + 1);
        EXPECT_EQ(bridge.light(1).on, !on);
    }
}

// A bridge that takes a change and answers it too late (6 s, past the
// call's 4 s): the call is refused, though the lamp did switch. The daemon
// cannot tell what the lamp did, so the next call is sent, not answered from
// what the daemon last held, and the lamp follows it, although that call is
// refused too; once the bridge answers in time again, a call is answered 0.
TEST_F(Huebridged, AChangeAnsweredTooLateLeavesTheLampUnknown) {
    bridge.set_light(1, lamp(true, 100, 300, 0, 254));
    ASSERT_NO_FATAL_FAILURE(start_running());
    bridge.set_late("PUT /lights/1/state", std::chrono::seconds(6));
    const size_t before = bridge.changes().size();
    EXPECT_EQ(call("RUN", "0", "611"), 1) << "no answer within the call's time";
    ASSERT_TRUE(bridge.wait_changes(before + 1));
    EXPECT_FALSE(bridge.light(1).on) << "the bridge switched it all the same";

    const auto asked = std::chrono::steady_clock::now();
    const int answer = call("RUN", "1", "611");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    const auto changes = bridge.changes();
    std::printf("the call after the late one: answered %d after %lld ms, %zu change(s) sent, the lamp %s\n", answer,
                static_cast<long long>(took.count()), changes.size() - before - 1, bridge.light(1).on ? "on" : "off");
    EXPECT_EQ(answer, 1) << "answered too late again";
    ASSERT_EQ(changes.size(), before + 2) << "sent: the lamp may have changed";
    EXPECT_EQ(changes.back().body, R"({"on":true,"transitiontime":4})");
    EXPECT_TRUE(bridge.light(1).on) << "the lamp follows the call";

    bridge.set_late("PUT /lights/1/state", std::nullopt);
    EXPECT_EQ(call("RUN", "0", "611"), 0) << "answered in time again";
    EXPECT_EQ(bridge.changes().size(), before + 3);
    EXPECT_FALSE(bridge.light(1).on);
}

// Two values pressed while a poll holds the lights, waiting for a bridge
// slow to answer its list: the first call's time is up before the worker has
// the lights, and it is refused; the second, made once that answer came,
// is served. The first change is never made, neither before the second nor
// after it: a change its caller was told was refused must not land later.
TEST_F(Huebridged, ACallRefusedForWantOfTimeIsNeverMade) {
    bridge.set_light(1, lamp(true, 100, 300, 0, 254));
    ASSERT_NO_FATAL_FAILURE(start_running());
    bridge.set_late("GET /lights", std::chrono::seconds(10));
    const size_t polls = bridge.served("GET /lights");
    // The poll holds the lights up to the client's 5 s from its request on.
    ASSERT_TRUE(bridge.wait_served("GET /lights", polls + 1, std::chrono::seconds(15))) << "a poll waits";
    const size_t before = bridge.changes().size();
    EXPECT_EQ(call("RUN", "0", "611"), 1) << "its time was up before the lights were free";
    // The worker takes the calls in order: once this one is answered, the
    // first has been dealt with.
    EXPECT_EQ(call("RUN", "1", "611"), 0);
    EXPECT_EQ(bridge.changes().size(), before) << "the lamp was on: nothing to send for either";
    EXPECT_TRUE(bridge.light(1).on);
    bridge.set_late("GET /lights", std::nullopt);
}

// What the bridge answers at the daemon's start while it is not ready (after
// a power cut the box is up first): the light asked first is logged as one
// to read again, with the reason, and so are the lights after it, which are
// not asked that time (each would meet the same answer, or wait out the same
// failure). Whatever that answer was, a bridge that answers well has lights
// 1 and 2 in use within two polls, read from the poll's list of all lights,
// and both the loss and the return are in syslog; light 9, which the list
// does not have, is asked for on its own once, and the bridge's answer that
// it does not have it puts it out of use for good.
struct StartAnswer {
    const char* name;
    std::function<void(HueBridgeSim&, bool)> trouble;
    const char* reason;
};
void PrintTo(const StartAnswer& answer, std::ostream* out) { *out << answer.name; }

std::function<void(HueBridgeSim&, bool)> unready(const char* status, const char* type, const char* body) {
    const HueBridgeSim::Unready answer{status, type, body};
    return [answer](HueBridgeSim& bridge, bool on) {
        bridge.set_unready(on ? std::optional<HueBridgeSim::Unready>(answer) : std::nullopt);
    };
}

const StartAnswer kStartAnswers[] = {
    {"NothingAtItsAddress", [](HueBridgeSim& b, bool on) { b.set_absent(on); }, "bridge not reached: "},
    {"Down503", [](HueBridgeSim& b, bool on) { b.set_down(on); }, "bridge answered HTTP 503"},
    {"TooManyRequests429", unready("429 Too Many Requests", "application/json", ""), "bridge answered HTTP 429"},
    {"NotFound404", unready("404 Not Found", "text/html", "<html><body>Not Found</body></html>"),
     "bridge answered HTTP 404"},
    // A bridge booting answers from its web server before its lights are up.
    {"Internal500", unready("500 Internal Server Error", "text/html", ""), "bridge answered HTTP 500"},
    {"BadGateway502", unready("502 Bad Gateway", "text/html", ""), "bridge answered HTTP 502"},
    {"Unauthorized401", unready("401 Unauthorized", "application/json", ""), "bridge answered HTTP 401"},
    // The bridge's refusal of the user is about the user, not about a light.
    {"RefusedUser200",
     unready("200 OK", "application/json", R"([{"error":{"type":1,"address":"/","description":"unauthorized user"}}])"),
     "bridge error: unauthorized user"},
    {"Empty200", unready("200 OK", "application/json", ""), "bridge answer is not JSON"},
    {"Html200", unready("200 OK", "text/html", "<html><body>Starting up</body></html>"), "bridge answer is not JSON"},
    {"Hangs", [](HueBridgeSim& b, bool on) { b.set_stalled(on); }, "bridge not reached: Operation timed out"},
};

class HuebridgedStart : public Huebridged, public ::testing::WithParamInterface<StartAnswer> {};

TEST_P(HuebridgedStart, LightsNotReadAtTheStartAreReadOnceTheBridgeAnswers) {
    const StartAnswer& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_manager());
    c.trouble(bridge, true);
    start();
    ASSERT_TRUE(daemon.ready(hvratest::prints("0,")));
    // One request waits out the client's 5 s limit when the bridge hangs.
    ASSERT_TRUE(hvratest::wait_until([&] { return daemon.printed("(id = 9)"); }, std::chrono::seconds(15)))
        << daemon.output();
    const std::string out = daemon.output();
    EXPECT_NE(out.find(c.reason), std::string::npos) << out;
    for (const char* id : {"1", "2", "9"})
        EXPECT_NE(out.find("; read again at the next poll (id = " + std::string(id) + ")"), std::string::npos) << out;
    EXPECT_EQ(bridge.served("GET /lights/2"), 0u) << "not asked once the bridge failed light 1";
    EXPECT_EQ(call("RUN", "1", "621"), 1) << "light 2 not read yet";

    c.trouble(bridge, false);
    const size_t polls = bridge.served("GET /lights"), asked_9 = bridge.served("GET /lights/9");
    // A poll holds the lights from its request on, so the calls come after
    // the second poll that the bridge answered well.
    ASSERT_TRUE(bridge.wait_served("GET /lights", polls + 2, std::chrono::seconds(15))) << "two polls";
    const size_t before = bridge.changes().size();
    EXPECT_EQ(call("RUN", bridge.light(1).on ? "0" : "1", "611"), 0) << "light 1 in use";
    EXPECT_EQ(call("RUN", bridge.light(2).on ? "0" : "1", "621"), 0) << "light 2 in use";
    EXPECT_EQ(bridge.changes().size(), before + 2);
    EXPECT_EQ(call("RUN", "1", "631"), 1);
    EXPECT_EQ(bridge.changes().size(), before + 2);
    ASSERT_TRUE(bridge.wait_served("GET /lights", polls + 4, std::chrono::seconds(15))) << "two more polls";
    EXPECT_TRUE(daemon.printed("resource, /lights/9, not available; the light stays unused (id = 9)"))
        << daemon.output();
    EXPECT_EQ(bridge.served("GET /lights/9"), asked_9 + 1) << "asked once the list lacked it, and final then";
    EXPECT_TRUE(hvratest::wait_for_syslog("light 1 read: in use"));
    EXPECT_TRUE(hvratest::syslog_contains("light 2 read: in use"));
    EXPECT_TRUE(hvratest::syslog_contains("; read again at the next poll (id = 1)"));
}

INSTANTIATE_TEST_SUITE_P(Answers, HuebridgedStart, ::testing::ValuesIn(kStartAnswers),
                         [](const ::testing::TestParamInfo<StartAnswer>& row) { return std::string(row.param.name); });

// A bridge starting up may answer its list of all lights before it has them
// (empty, or with some only) while a light's own request says "later"
// (503). A list without a light says nothing about it: the light is asked
// on its own at the next polls and is used once the bridge has it. Light 9's
// own request says "later" throughout: it is asked at most once a poll, and
// its first line is its only one.
TEST_F(Huebridged, ALightMissingFromAListIsAskedAgain) {
    const HueBridgeSim::Unready later{"503 Service Unavailable", "application/json", ""};
    const struct {
        const char* what;
        std::vector<int> unlisted;
    } cases[] = {{"an empty list", {1, 2}}, {"a list without light 1", {1}}};
    ASSERT_NO_FATAL_FAILURE(start_manager());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bridge.set_unready("GET /lights/1", later);
        bridge.set_unready("GET /lights/9", later);
        for (const int id : c.unlisted) bridge.change_light(id, [](HueBridgeSim::Light& l) { l.listed = false; });
        const size_t asked_2 = bridge.served("GET /lights/2");
        start();
        ASSERT_TRUE(daemon.ready(hvratest::prints("0,")));
        ASSERT_TRUE(hvratest::wait_until([&] { return daemon.printed("(id = 9)"); })) << daemon.output();
        const size_t starting = bridge.served("GET /lights");
        ASSERT_TRUE(bridge.wait_served("GET /lights", starting + 2, std::chrono::seconds(15))) << "two polls";
        EXPECT_EQ(call("RUN", "1", "611"), 1) << "light 1 not read yet";
        EXPECT_EQ(bridge.served("GET /lights/2"), asked_2) << "not asked while light 1's own request says later";

        bridge.set_unready("GET /lights/1", std::nullopt);
        for (const int id : c.unlisted) bridge.change_light(id, [](HueBridgeSim::Light& l) { l.listed = true; });
        const size_t well = bridge.served("GET /lights");
        ASSERT_TRUE(bridge.wait_served("GET /lights", well + 2, std::chrono::seconds(15))) << "two polls";
        EXPECT_EQ(call("RUN", bridge.light(1).on ? "0" : "1", "611"), 0) << "light 1 in use\n" << daemon.output();
        EXPECT_EQ(call("RUN", bridge.light(2).on ? "0" : "1", "621"), 0) << "light 2 in use";
        EXPECT_FALSE(daemon.printed("stays unused (id = 1)")) << daemon.output();
        const size_t polls = bridge.served("GET /lights");
        ASSERT_TRUE(bridge.wait_served("GET /lights", polls + 3, std::chrono::seconds(15))) << "three more polls";
        EXPECT_LE(bridge.served("GET /lights/9"), bridge.served("GET /lights")) << "one question a poll at most";
        EXPECT_GE(bridge.served("GET /lights/9"), 3u) << "asked while the list lacks it";
        const std::string out = daemon.output();
        size_t lines = 0;
        for (size_t at = out.find("(id = 9)"); at != std::string::npos; at = out.find("(id = 9)", at + 1)) ++lines;
        EXPECT_EQ(lines, 1u) << "one line at the start, none a poll\n" << out;
        daemon.stop();
        bridge.set_unready("GET /lights/9", std::nullopt);
    }
}

// A lamp that the bridge reports out of its reach at the start (its power
// is not back yet) is passed over until the poll's list of all lights has it
// back, without a request of its own at each poll; the other lights are read
// at once. The calls that they take meanwhile hold off the polls' reports,
// not the read of the lamp.
TEST_F(Huebridged, ALampOutOfReachAtTheStartIsReadOnceItIsBack) {
    bridge.change_light(1, [](HueBridgeSim::Light& l) { l.reachable = false; });
    ASSERT_NO_FATAL_FAILURE(start_running());
    ASSERT_TRUE(hvratest::wait_until([&] { return daemon.printed("(id = 9)"); }));
    EXPECT_TRUE(daemon.printed("light 1: not reachable; read again at the next poll (id = 1)")) << daemon.output();
    EXPECT_EQ(call("RUN", "0", "621"), 0) << "light 2 was read at the start";
    const size_t polls = bridge.served("GET /lights");
    ASSERT_TRUE(bridge.wait_served("GET /lights", polls + 2, std::chrono::seconds(15))) << "two polls";
    EXPECT_EQ(call("RUN", "1", "611"), 1) << "light 1 not read yet";
    ASSERT_TRUE(hvratest::wait_until([&] { return daemon.printed("no light in use has object 611"); }));
    EXPECT_FALSE(daemon.printed("not known")) << "a poll passes over the lights not in use, without a line\n"
                                               << daemon.output();
    bridge.change_light(1, [](HueBridgeSim::Light& l) { l.reachable = true; });
    const auto back = std::chrono::steady_clock::now();
    int answer = 1;
    for (auto next = back; answer != 0 && std::chrono::steady_clock::now() - back < std::chrono::seconds(15);
         next += std::chrono::seconds(1)) {
        std::this_thread::sleep_until(next);
        ASSERT_EQ(call("RUN", bridge.light(2).on ? "0" : "1", "621"), 0);
        answer = call("RUN", "1", "611");
    }
    EXPECT_EQ(answer, 0) << "light 1 read while calls of light 2 came, one a second";
    EXPECT_TRUE(bridge.light(1).on);
    EXPECT_EQ(bridge.served("GET /lights/1"), 1u) << "read at the start, then from the polls' list";
}

// A light whose entry in the list of all lights does not read is there, and
// nothing is known of it: it is read again at each poll, without a line each
// time, while the others are read at once; once its entry reads, it is used.
TEST_F(Huebridged, ALightWhoseEntryDoesNotReadIsReadAgain) {
    bridge.set_down(true);
    ASSERT_NO_FATAL_FAILURE(start_manager());
    start();
    ASSERT_TRUE(daemon.ready(hvratest::prints("0,")));
    ASSERT_TRUE(hvratest::wait_until([&] { return daemon.printed("(id = 9)"); }));
    bridge.change_light(1, [](HueBridgeSim::Light& l) { l.entry = R"({"state":{"bri":100},"type":"Hue lamp"})"; });
    bridge.set_down(false);
    const size_t polls = bridge.served("GET /lights");
    ASSERT_TRUE(bridge.wait_served("GET /lights", polls + 2, std::chrono::seconds(15))) << "two polls";
    EXPECT_EQ(call("RUN", "0", "621"), 0) << "light 2 read beside it";
    EXPECT_EQ(call("RUN", "1", "611"), 1) << "light 1 not read";
    EXPECT_FALSE(daemon.printed("stays unused (id = 1)")) << daemon.output();
    EXPECT_FALSE(daemon.printed("has no \"on\" flag")) << "no line at each poll\n" << daemon.output();
    EXPECT_TRUE(daemon.printed("resource, /lights/9, not available; the light stays unused (id = 9)"))
        << "an entry that does not read holds no other light's own request\n"
        << daemon.output();

    bridge.change_light(1, [](HueBridgeSim::Light& l) { l.entry.clear(); });
    const size_t fixed = bridge.served("GET /lights");
    ASSERT_TRUE(bridge.wait_served("GET /lights", fixed + 2, std::chrono::seconds(15))) << "two polls";
    EXPECT_EQ(call("RUN", "1", "611"), 0);
    EXPECT_TRUE(bridge.light(1).on);
}

// Calls that no light in use takes send nothing to the bridge, so they hold
// off no poll: a change made at the wall is reported while they come. One
// each 60 ms, they hold the lights for the worker's 50 ms pause most of the
// time, at a pace that a poll period of whole seconds meets at the same
// moment each time: a poll that finds the lights busy must not wait a period.
TEST_F(Huebridged, CallsThatNoLightTakesHoldOffNoReport) {
    ASSERT_NO_FATAL_FAILURE(start_running());
    // After a poll, so that the change waits for the next one; the calls
    // start half a pace after it, so that the next poll comes amid one.
    ASSERT_TRUE(bridge.wait_served("GET /lights"));
    bridge.change_light(1, [](HueBridgeSim::Light& l) { l.on = true; });
    const auto asked = std::chrono::steady_clock::now();
    bool reported = false;
    for (auto next = asked + std::chrono::milliseconds(30);
         !reported && std::chrono::steady_clock::now() - asked < std::chrono::seconds(15);
         next += std::chrono::milliseconds(60)) {
        std::this_thread::sleep_until(next);
        EXPECT_EQ(call("RUN", "1", "631"), 1);
        const auto texts = core.texts();
        reported = std::find(texts.begin(), texts.end(), report("611", "1")) != texts.end();
    }
    EXPECT_TRUE(reported) << daemon.output();
}

// A light unread keeps the polls reading the bridge while calls come, but
// the quiet time after each call that a light took still holds their
// reports off: a change the bridge may not have settled is not reported
// back. A change made at the wall meanwhile is reported once the calls stop.
TEST_F(Huebridged, CallsThatALightTakesHoldOffTheReports) {
    bridge.change_light(1, [](HueBridgeSim::Light& l) { l.reachable = false; });
    ASSERT_NO_FATAL_FAILURE(start_running());
    // After the first poll's request, so that the next poll is the first to
    // see the change; a call comes before it.
    ASSERT_TRUE(bridge.wait_served("GET /lights"));
    bridge.change_light(2, [](HueBridgeSim::Light& l) { l.bri = 200; });
    const size_t polls = bridge.served("GET /lights");
    // A call every 250 ms; the quiet time is whole seconds of the clock, so
    // it can end 2 s after a call: a longer gap makes the case say nothing.
    auto longest = std::chrono::steady_clock::duration::zero();
    const auto begun = std::chrono::steady_clock::now();
    auto last = begun;
    while (bridge.served("GET /lights") < polls + 2 &&
           std::chrono::steady_clock::now() - begun < std::chrono::seconds(15)) {
        ASSERT_EQ(call("RUN", bridge.light(2).on ? "0" : "1", "621"), 0);
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, now - last);
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_GE(bridge.served("GET /lights"), polls + 2) << "the polls read the bridge while the calls came";
    const auto texts = core.texts();
    if (longest < std::chrono::milliseconds(1500))
        EXPECT_EQ(std::count(texts.begin(), texts.end(), report("622", "200")), 0) << "reported amid the calls";
    else
        std::printf("a gap of %lld ms between calls: the quiet time was not tested\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
    EXPECT_TRUE(wait_report("622", "200")) << "reported once the calls stopped";
}

TEST_F(Huebridged, MonitorReportsChanges) {
    bridge.set_light(1, lamp(false, 100, 300, 0, 254));
    ASSERT_NO_FATAL_FAILURE(start_running());
    bridge.change_light(1, [](HueBridgeSim::Light& l) {
        l.on = true;
        l.bri = 127;
        l.ct = 326;
        l.hue = 32896;  // byte 128: past the hue threshold
    });
    EXPECT_TRUE(wait_report("611", "1"));
    EXPECT_TRUE(wait_report("612", "50"));
    EXPECT_TRUE(wait_report("613", "49"));
    EXPECT_TRUE(wait_report("614", "#80FE7F"));

    // RGB: light 2 starts red at 254. It dims by 3: within the threshold, so
    // not reported through a whole poll; by 4 more it is 7 from what the core
    // last took, and reported, though each step alone was within.
    bridge.change_light(2, [](HueBridgeSim::Light& l) { l.bri = 251; });
    const int requests = bridge.requests();
    ASSERT_TRUE(bridge.wait_requests(requests + 2)) << "a whole poll after the change";
    const auto texts = core.texts();
    for (int red = 0; red < 256; ++red)
        EXPECT_EQ(std::count(texts.begin(), texts.end(), report("622", std::to_string(red))), 0) << red;
    bridge.change_light(2, [](HueBridgeSim::Light& l) { l.bri = 247; });
    EXPECT_TRUE(wait_report("622", "247"));
    // Reports that arrive leave no error line behind.
    EXPECT_EQ(daemon.output().find("compose_runonelement error"), std::string::npos) << daemon.output();
}

TEST_F(Huebridged, RefusedReportIsSentAgain) {
    hvratest::RecordingProxy::script(kCoreAnswers, {fsmcodec::plain_reply(29, {}), fsmcodec::plain_reply(0, {})});
    ASSERT_NO_FATAL_FAILURE(start_running());
    bridge.change_light(1, [](HueBridgeSim::Light& l) { l.on = true; });
    EXPECT_TRUE(hvratest::wait_until([&] {
        const auto texts = core.texts();
        return std::count(texts.begin(), texts.end(), report("611", "1")) == 2;
    }, std::chrono::seconds(15)));
    EXPECT_NE(daemon.output().find("ERROR sending hvrad request: "), std::string::npos);
}

TEST_F(Huebridged, QuitEndsTheThreadsAndSigtermTheProcess) {
    ASSERT_NO_FATAL_FAILURE(start_running());
    ASSERT_EQ(call("QUIT", "NO-PAYLOAD", "600"), 0);
    // Sent to /dev/log before the answer; the catcher may write it a moment
    // after the answer arrived, so its own mark comes first.
    ASSERT_TRUE(hvratest::syslog_caught_up());
    EXPECT_TRUE(hvratest::syslog_contains("huebridged will terminate soon")) << "before the answer";
    EXPECT_TRUE(hvratest::wait_for_syslog("Exit from execute_request thread:"));
    EXPECT_TRUE(hvratest::wait_for_syslog("Exit from state_monitor thread:"));
    const int status = daemon.stop();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// As the core starts it: its first line read, then its standard output a
// pipe without a reader. With the bridge unreachable every poll logs; the
// console copies of those lines must neither spin the process on SIGPIPE
// nor fill syslog, and the port goes on serving.
TEST_F(Huebridged, ServesWithItsStandardOutputClosed) {
    ASSERT_NO_FATAL_FAILURE(start_manager());
    daemon = hvratest::Process::start_runner(
        "huebridged", {hvratest::built("daemons/huebridged/huebridged"), "--id", "602", "--input", "1", "--caller",
                       "0", "--loop", "--timer", "0"});
    ASSERT_TRUE(daemon.ready(hvratest::prints("0,")));
    ASSERT_TRUE(hvratest::wait_for_syslog("(id = 1)")) << "the unreachable bridge logged";
    EXPECT_TRUE(hvratest::idles_quietly(daemon, 16)) << "a few lines a poll, every 3 s";
    EXPECT_TRUE(hvratest::syslog_contains("console standard output is gone")) << "said once";
    EXPECT_FALSE(hvratest::syslog_contains("'Pipe' signal")) << "a dead console is no event of the loop";
    const std::vector<std::string> values = {"602", "RUN", "NO-PAYLOAD", "NO-OPTIONALS", "NO-HASHCODE", "0"};
    std::vector<hvrad_fsmparam> slots(values.size());
    for (size_t i = 0; i < values.size(); ++i) slots[i].assign(values[i]);
    EXPECT_EQ(gtwtech_requeststatic(port(), "SERVICE_RUNONELEMENT", slots, nullptr, nullptr, "5"), 0);
}

}  // namespace
