// The Hue client against the bridge simulator: what each operation sends,
// what it keeps, and how each failure reaches the caller.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

#include "hue_bridge_sim.h"
#include "hue_client.h"

namespace {

using hvratest::HueBridgeSim;

constexpr const char* kUser = "s3cretKeyOfTheBridge";

HueBridgeSim::Light color_light() {
    HueBridgeSim::Light light;
    light.bri = 100;
    light.ct = 326;
    light.hue = 0;
    light.sat = 254;
    return light;
}

std::string failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Which kind of failure a call threw: the two the bridge says about the
// light itself, a list without it, or any other.
std::string kind(const std::function<void()>& call) {
    try {
        call();
    } catch (const hue::LightUnknown&) {
        return "unknown";
    } catch (const hue::LightUnreachable&) {
        return "unreachable";
    } catch (const hue::LightNotListed&) {
        return "not listed";
    } catch (const std::runtime_error&) {
        return "other";
    }
    return "none";
}

struct HueClient : ::testing::Test {
    HueBridgeSim sim{kUser};
    hue::Bridge bridge{sim.address(), kUser, std::make_shared<hue::HttpHandler>()};
};

TEST_F(HueClient, StateChangesSentAndKept) {
    const struct {
        const char* what;
        bool on_before;
        std::function<void(hue::Light&)> call;
        const char* body;  // empty: nothing sent
        bool on_after;
        int bri_after;
    } cases[] = {
        {"on", false, [](hue::Light& l) { l.On(4); }, R"({"on":true,"transitiontime":4})", true, 100},
        {"off", true, [](hue::Light& l) { l.Off(4); }, R"({"on":false,"transitiontime":4})", false, 100},
        {"brightness 127", false, [](hue::Light& l) { l.setBrightness(127, 4); },
         R"({"on":true,"bri":127,"transitiontime":4})", true, 127},
        {"brightness 0 is off, the level kept", true, [](hue::Light& l) { l.setBrightness(0, 4); },
         R"({"on":false,"transitiontime":4})", false, 100},
        {"temperature 500", true, [](hue::Light& l) { l.setColorTemperature(500, 4); },
         R"({"ct":500,"transitiontime":4})", true, 100},
        {"temperature below the range", true, [](hue::Light& l) { l.setColorTemperature(20, 4); },
         R"({"ct":153,"transitiontime":4})", true, 100},
        // An off light takes no temperature: the change switches it on.
        {"temperature switches an off light on", false, [](hue::Light& l) { l.setColorTemperature(400, 4); },
         R"({"on":true,"ct":400,"transitiontime":4})", true, 100},
        {"HSV switches an off light on", false, [](hue::Light& l) { l.setColorHSV(255, 128, 64, 4); },
         R"({"on":true,"bri":64,"hue":65535,"sat":128,"transitiontime":4})", true, 64},
        // Value 0 is dark, and 0 is no brightness the bridge takes.
        {"HSV of value 0 is off", true, [](hue::Light& l) { l.setColorHSV(255, 128, 0, 4); },
         R"({"on":false,"transitiontime":4})", false, 100},
        {"HSV on an on light", true, [](hue::Light& l) { l.setColorHSV(128, 255, 255, 4); },
         R"({"bri":254,"hue":32896,"sat":254,"transitiontime":4})", true, 254},
        {"HSV all zero is off", true, [](hue::Light& l) { l.setColorHSV(0, 0, 0, 4); },
         R"({"on":false,"transitiontime":4})", false, 100},
        {"RGB green", false, [](hue::Light& l) { l.setColorRGB(0, 255, 0, 4); },
         R"({"on":true,"bri":254,"hue":21845,"sat":254,"transitiontime":4})", true, 254},
        {"RGB all zero is off", true, [](hue::Light& l) { l.setColorRGB(0, 0, 0, 4); },
         R"({"on":false,"transitiontime":4})", false, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HueBridgeSim::Light start = color_light();
        start.on = c.on_before;
        sim.set_light(5, start);
        const size_t before = sim.changes().size();
        hue::Light& light = bridge.getLight(5);
        c.call(light);
        const auto changes = sim.changes();
        ASSERT_EQ(changes.size(), before + 1);
        EXPECT_EQ(changes.back().light, 5);
        EXPECT_EQ(changes.back().body, c.body);
        // The cache follows what the bridge took, with no second request.
        EXPECT_EQ(bridge.peekLight(5).isOn(), c.on_after);
        EXPECT_EQ(bridge.peekLight(5).getBrightness(), c.bri_after);
        EXPECT_EQ(sim.light(5).on, c.on_after);
    }
}

// An answer of success and error entries: the cache follows each attribute
// that the bridge took, and the caller learns of the refusal.
TEST_F(HueClient, AMixedAnswerKeepsWhatWasTakenAndFails) {
    HueBridgeSim::Light lamp = color_light();
    lamp.refuses = "hue";
    sim.set_light(5, lamp);
    hue::Light& light = bridge.getLight(5);
    EXPECT_EQ(failure([&] { light.setColorHSV(128, 200, 150, 4); }), "light 5: bridge error: parameter, hue, not available");
    const hue::Light& kept = bridge.peekLight(5);
    EXPECT_TRUE(kept.isOn());
    EXPECT_EQ(kept.getBrightness(), 150);
    EXPECT_EQ(kept.getColorHSV(), (hue::Hsv{0, 200, 150})) << "the hue stays as the bridge has it";
    EXPECT_EQ(sim.light(5).hue, 0);
}

TEST_F(HueClient, ReadsAndRefresh) {
    HueBridgeSim::Light lamp = color_light();
    lamp.on = true;
    lamp.hue = 65535;
    lamp.sat = 200;
    sim.set_light(2, lamp);
    HueBridgeSim::Light plain;
    plain.type = "Dimmable light";
    plain.bri = 30;
    sim.set_light(7, plain);

    hue::Light& color = bridge.getLight(2);
    EXPECT_TRUE(color.hasColorControl() && color.hasTemperatureControl());
    EXPECT_EQ(color.getColorTemperature(), 326);
    EXPECT_EQ(color.getColorHSV(), (hue::Hsv{255, 200, 100}));
    EXPECT_EQ(color.getColorRGB(), hue::rgb_of({255, 200, 100}));
    hue::Light& dimmable = bridge.getLight(7);
    EXPECT_FALSE(dimmable.hasColorControl() || dimmable.hasTemperatureControl());

    // A change at the lamp reaches the cache only with a refresh.
    sim.change_light(2, [](HueBridgeSim::Light& l) { l.ct = 153; l.bri = 254; });
    sim.change_light(7, [](HueBridgeSim::Light& l) { l.on = true; });
    EXPECT_EQ(bridge.peekLight(2).getColorTemperature(), 326);
    const int requests = sim.requests();
    bridge.refreshLights();
    EXPECT_EQ(sim.requests(), requests + 1) << "one request for all lights";
    EXPECT_EQ(bridge.peekLight(2).getColorTemperature(), 153);
    EXPECT_EQ(bridge.peekLight(2).getBrightness(), 254);
    EXPECT_TRUE(bridge.peekLight(7).isOn());
}

TEST_F(HueClient, FailuresAreThrownWithoutTheKey) {
    HueBridgeSim::Light stuck = color_light();
    stuck.fails = true;
    sim.set_light(3, stuck);
    HueBridgeSim::Light away = color_light();
    away.reachable = false;
    sim.set_light(4, away);

    EXPECT_EQ(failure([&] { bridge.getLight(9); }), "light 9: bridge error: resource, /lights/9, not available");
    EXPECT_EQ(kind([&] { bridge.getLight(9); }), "unknown");
    EXPECT_EQ(failure([&] { bridge.getLight(4); }), "light 4: not reachable");
    EXPECT_EQ(kind([&] { bridge.getLight(4); }), "unreachable");
    EXPECT_EQ(failure([&] { bridge.peekLight(9); }), "light 9 not known");

    hue::Light& light = bridge.getLight(3);
    EXPECT_EQ(failure([&] { light.On(4); }), "light 3: bridge error: parameter, on, is not modifiable");
    EXPECT_FALSE(bridge.peekLight(3).isOn()) << "a refused change leaves the cache as it was";

    hue::Bridge stranger(sim.address(), "someoneelse", std::make_shared<hue::HttpHandler>());
    const std::string refused = failure([&] { stranger.getLight(3); });
    EXPECT_EQ(refused, "light 3: bridge error: unauthorized user");
    EXPECT_EQ(kind([&] { stranger.getLight(3); }), "other") << "a refusal of the user says nothing of the light";

    // Nobody listens on the port of a closed bridge.
    uint16_t closed_port;
    {
        HueBridgeSim gone(kUser);
        closed_port = gone.port();
    }
    hue::Bridge down("127.0.0.1:" + std::to_string(closed_port), kUser, std::make_shared<hue::HttpHandler>());
    const std::string unreached = failure([&] { down.refreshLights(); });
    EXPECT_EQ(unreached.rfind("bridge not reached: ", 0), 0u) << unreached;
    for (const std::string& message : {refused, unreached}) EXPECT_EQ(message.find(kUser), std::string::npos);
}

// A bridge that is not ready: whatever it answers says nothing about the
// light, so none of it is the light's own failure.
TEST_F(HueClient, AnswersOfABridgeThatIsNotReady) {
    sim.set_light(1, color_light());
    const struct {
        const char* what;
        HueBridgeSim::Unready answer;
        const char* reason;
    } cases[] = {
        {"503", {"503 Service Unavailable", "application/json", ""}, "bridge answered HTTP 503"},
        {"429", {"429 Too Many Requests", "application/json", ""}, "bridge answered HTTP 429"},
        {"404", {"404 Not Found", "text/html", "<html>Not Found</html>"}, "bridge answered HTTP 404"},
        // A bridge booting answers 500 or 502 from its web server: not reached, tried again.
        {"500", {"500 Internal Server Error", "text/html", ""}, "bridge answered HTTP 500"},
        {"502", {"502 Bad Gateway", "text/html", ""}, "bridge answered HTTP 502"},
        {"401", {"401 Unauthorized", "application/json", ""}, "bridge answered HTTP 401"},
        {"200 with the bridge's refusal of the user",
         {"200 OK", "application/json",
          R"([{"error":{"type":1,"address":"/lights","description":"unauthorized user"}}])"},
         "bridge error: unauthorized user"},
        {"empty 200", {"200 OK", "application/json", ""}, "bridge answer is not JSON"},
        {"HTML 200", {"200 OK", "text/html", "<html>Starting up</html>"}, "bridge answer is not JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim.set_unready(c.answer);
        const std::string message = failure([&] { bridge.getLight(1); });
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(kind([&] { bridge.getLight(1); }), "other");
        EXPECT_EQ(kind([&] { bridge.refreshLights(); }), "other");
        sim.set_unready(std::nullopt);
    }
}

// listedLight takes a light from the last list of all lights, without a
// request: a list that lacks the light says so, which is not the bridge's
// word about the light (its own request gives that), and no list (none
// read yet, or the last read failed) is no list at all.
TEST_F(HueClient, ListedLightsComeFromTheLastList) {
    HueBridgeSim::Light away = color_light();
    away.reachable = false;
    sim.set_light(2, color_light());
    sim.set_light(4, away);
    EXPECT_EQ(failure([&] { bridge.listedLight(2); }), "lights not read");
    EXPECT_EQ(kind([&] { bridge.listedLight(2); }), "other");

    bridge.refreshLights();
    const int requests = sim.requests();
    EXPECT_EQ(bridge.listedLight(2).getColorTemperature(), 326);
    EXPECT_EQ(bridge.peekLight(2).getBrightness(), 100) << "kept in the cache";
    EXPECT_EQ(failure([&] { bridge.listedLight(9); }), "light 9: not among the bridge's lights");
    EXPECT_EQ(kind([&] { bridge.listedLight(9); }), "not listed");
    EXPECT_EQ(kind([&] { bridge.listedLight(4); }), "unreachable");
    EXPECT_EQ(sim.requests(), requests) << "no request of their own";

    sim.set_down(true);
    EXPECT_EQ(kind([&] { bridge.refreshLights(); }), "other");
    EXPECT_EQ(failure([&] { bridge.listedLight(9); }), "lights not read") << "a failed read is no list";
}

// A deadline ends each request by then, whatever the client's own limit: a
// bridge that hangs costs what is left of it, and once it has passed no
// request is sent at all. Without one, the client's limit alone holds.
TEST_F(HueClient, ADeadlineEndsTheRequests) {
    sim.set_light(2, color_light());
    const int before = sim.requests();
    sim.set_stalled(true);
    const hue::Deadline by = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_NE(failure([&] { bridge.getLight(2, by); }).find("timed out"), std::string::npos);
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_GE(took, std::chrono::milliseconds(700));
    EXPECT_LT(took, std::chrono::seconds(3)) << "ended at the deadline, not at the client's 5 s";
    sim.set_stalled(false);
    // The request left behind is served once the bridge is back.
    ASSERT_TRUE(sim.wait_requests(before + 1));

    const int requests = sim.requests();
    EXPECT_EQ(failure([&] { bridge.getLight(2, by); }), "bridge not asked: the call's time is up");
    EXPECT_EQ(sim.requests(), requests) << "nothing sent once the time is up";
    EXPECT_EQ(bridge.getLight(2).getColorTemperature(), 326) << "a request without a deadline";
    hue::Light& light = bridge.peekLight(2);
    EXPECT_EQ(failure([&] { light.On(4, by); }), "bridge not asked: the call's time is up");
    EXPECT_EQ(sim.requests(), requests + 1) << "no change sent once the time is up";
}

// What the cache tells after a state change: the bridge's answer, a change
// taken or refused, leaves it true, and so does a change never sent; a
// change whose answer did not come or did not read may have been made all
// the same (a bridge that takes the change and answers too late), and the
// light's state is unknown until it is read again.
TEST_F(HueClient, AChangeWithoutItsAnswerLeavesTheStateUnknown) {
    const auto in = [](int ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); };
    const HueBridgeSim::Unready html{"200 OK", "text/html", "<html>Starting up</html>"};
    const HueBridgeSim::Unready internal{"500 Internal Server Error", "text/html", ""};
    const struct {
        const char* what;
        std::function<void()> trouble;  // before the change; undone after it
        int limit_ms;                   // the change's deadline from now
        bool sent;
        bool known;
        std::function<void(hue::Bridge&)> read_again;  // for an unknown state
    } cases[] = {
        {"taken", [] {}, 2000, true, true, {}},
        {"refused by the bridge", [&] { sim.change_light(5, [](HueBridgeSim::Light& l) { l.fails = true; }); },
         2000, true, true, {}},
        {"no time left", [] {}, -1, false, true, {}},
        {"answered after its deadline", [&] { sim.set_late("PUT /lights/5/state", std::chrono::seconds(10)); }, 1000,
         true, false, [](hue::Bridge& b) { b.getLight(5); }},
        {"answered 500", [&] { sim.set_unready("PUT /lights/5/state", internal); }, 2000, true, false,
         [](hue::Bridge& b) { b.refreshLights(); }},
        {"a page that is no list", [&] { sim.set_unready("PUT /lights/5/state", html); }, 2000, true, false,
         [](hue::Bridge& b) { b.getLight(5); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim.set_light(5, color_light());
        hue::Light& light = bridge.getLight(5);
        ASSERT_TRUE(light.stateKnown());
        c.trouble();
        const size_t sent = sim.served("PUT /lights/5/state");
        const std::string failed = failure([&] { light.On(4, in(c.limit_ms)); });
        sim.set_late("PUT /lights/5/state", std::nullopt);
        sim.set_unready("PUT /lights/5/state", std::nullopt);
        EXPECT_EQ(failed.empty(), std::string(c.what) == "taken") << failed;
        EXPECT_EQ(sim.served("PUT /lights/5/state"), sent + (c.sent ? 1 : 0));
        EXPECT_EQ(light.stateKnown(), c.known);
        if (c.read_again) {
            EXPECT_FALSE(light.isOn()) << "the cache holds what it last read";
            c.read_again(bridge);
            EXPECT_TRUE(light.stateKnown());
            EXPECT_EQ(light.isOn(), sim.light(5).on);
        }
    }
}

}  // namespace
