// lightlinkd's loop end to end: calls of the core per element kind to the
// frames the simulated device receives (or none), a call while the link is
// down and again once it is up, device changes to SETVALUE reports with the
// runner as caller, the display text written straight into its object,
// events read whole and together, a report kept until a restarted core
// takes it, and SIGTERM.
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include "lightlinkd_daemon_kit.h"

namespace {

using namespace lightlinkd_test;
using hvratest::FreeNETDeviceSim;
using namespace std::chrono_literals;

// A command frame the simulator received: a WRITE (2) or internal-USB (4).
struct Frame {
    int command = 0;
    int address = 0;
    unsigned mask = 0;          // WRITE: the DATA entries given
    int entry = -1;             // WRITE: the one given
    int byte = -1;              // its byte, or the USB field's
    int usb_field = -1;         // 0 CD, 1 track, 2 play/pause
    bool operator==(const Frame&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Frame& f) {
    return os << "{" << f.command << " @" << f.address << " mask " << f.mask << " entry " << f.entry << " usb "
              << f.usb_field << " = " << f.byte << "}";
}
Frame write_frame(int entry, int byte) { return {2, 5, 1u << entry, entry, byte, -1}; }
Frame usb_frame(int field, int byte) { return {4, 5, 0, -1, byte, field}; }

std::vector<Frame> commands(const FreeNETDeviceSim& sim) {
    std::vector<Frame> out;
    for (const auto& r : sim.requests()) {
        const auto& b = r.bytes;
        if (r.command() == 2 && b.size() == 33) {
            Frame f{2, b[0], (unsigned{b[5]} << 8) | b[6], -1, -1, -1};
            for (int i = 0; i < 11; ++i)
                if ((f.mask & (1u << i)) != 0) f.entry = i, f.byte = b[7 + i];
            out.push_back(f);
        } else if (r.command() == 4 && b.size() == 15) {
            Frame f{4, b[0], 0, -1, -1, -1};
            for (int i = 0; i < 3; ++i)
                if (b[7 + i] != 0) f.usb_field = i, f.byte = b[7 + i];
            out.push_back(f);
        }
    }
    return out;
}

class LightlinkdLoop : public Daemon {
protected:
    // Started on the simulator's line; ready once the link is up and told.
    void run(const std::string& more_options = "") {
        sim.set(5, FreeNETDeviceSim::Device{});
        ASSERT_NO_FATAL_FAILURE(seed("TIMER=100|TTYPORT=" + sim.device_path() + "|EXTRA='LOGLEVEL=7'" + more_options));
        start();
        ASSERT_TRUE(daemon.ready(hvratest::prints("0, ")));
        ASSERT_TRUE(reported(report(602, "0", "0"))) << testing::PrintToString(reports());
    }
    bool sent(size_t count) const {
        return hvratest::wait_until([&] { return commands(sim).size() >= count; }, 20s);
    }

    FreeNETDeviceSim sim{3};
};

TEST_F(LightlinkdLoop, CallsPerElementKindToFrames) {
    ASSERT_NO_FATAL_FAILURE(run());
    // The link came up once: the two status objects, each once, as "0".
    EXPECT_EQ(reports(), (std::vector<std::string>{report(601, "1", "0"), report(602, "0", "0")}));
    struct Case {
        const char* name;
        int element;
        const char* value;
        std::optional<Frame> frame;
    } cases[] = {
        {"on/off changed", kOnOff, "1", write_frame(0, 1)},
        {"on/off unchanged sends nothing", kOnOff, "1", std::nullopt},
        {"volume 100 percent", kVolume, "100", write_frame(1, 50)},
        {"volume unchanged", kVolume, "100", std::nullopt},
        {"channel unchanged is sent", kChannel, "3", write_frame(4, 3)},
        {"tone low", kLow, "100", write_frame(3, 20)},
        {"tone high", kHigh, "0", write_frame(2, 0)},
        {"tone mid", kMid, "100", write_frame(10, 20)},
        {"tuner", kTuner, "101.3", write_frame(9, 138)},
        {"cd with the channel at 3", kCd, "1", write_frame(7, 1)},
        {"track with the channel at 3", kTrack, "0", write_frame(8, 2)},
        {"play/pause with the channel at 3", kPlayPause, "1", std::nullopt},
        {"channel 11", kChannel, "11", write_frame(4, 11)},
        {"cd with the channel at 11", kCd, "1", usb_frame(0, 1)},
        {"track with the channel at 11", kTrack, "1", usb_frame(1, 1)},
        {"play/pause with the channel at 11", kPlayPause, "0", usb_frame(2, 2)},
        {"text element", kText, "x", std::nullopt},
        {"untagged element", kUntagged, "1", std::nullopt},
        {"an id that is no element", 999, "1", std::nullopt},
        // The last one shows that the rows before it sent nothing more.
        {"channel again", kChannel, "11", write_frame(4, 11)},
    };
    std::vector<Frame> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.element, c.value), 0);
        if (!c.frame) continue;
        expected.push_back(*c.frame);
        ASSERT_TRUE(sent(expected.size())) << testing::PrintToString(commands(sim));
        EXPECT_EQ(commands(sim), expected);
    }
}

TEST_F(LightlinkdLoop, ACallWhileTheLinkIsDownGoesOutOnceItIsUp) {
    sim.set(5, FreeNETDeviceSim::Device{});
    // The line appears only later, under the name TTYPORT gives.
    const std::string line = "/tmp/freenet-line";
    ASSERT_NO_FATAL_FAILURE(seed("TIMER=100|TTYPORT=" + line + "|EXTRA='LOGLEVEL=7'"));
    start();
    ASSERT_TRUE(daemon.ready(hvratest::prints("0, ")));
    EXPECT_EQ(call(kOnOff, "1"), 0);
    ASSERT_TRUE(hvratest::wait_for_syslog("Exited from Async"));
    EXPECT_TRUE(reports().empty()) << "the link never came up";
    ASSERT_EQ(symlink(sim.device_path().c_str(), line.c_str()), 0);
    ASSERT_TRUE(reported(report(601, "1", "0")));
    EXPECT_TRUE(commands(sim).empty());
    EXPECT_EQ(call(kOnOff, "1"), 0);
    ASSERT_TRUE(sent(1));
    EXPECT_EQ(commands(sim), std::vector<Frame>{write_frame(0, 1)});
}

TEST_F(LightlinkdLoop, MK2DevicesOnAnExplicitProtocol) {
    // Only answers the link can check reach the element: MK2 check bytes.
    FreeNETDeviceSim mk2{2};
    FreeNETDeviceSim::Device device;
    device.volume = 10;
    mk2.set(5, device);
    ASSERT_NO_FATAL_FAILURE(seed("TTYPORT=" + mk2.device_path() + "|PROTOCOL=MK2"));
    start();
    ASSERT_TRUE(daemon.ready(hvratest::prints("0, ")));
    ASSERT_TRUE(reported(report(kVolume, "20"))) << testing::PrintToString(reports());
    EXPECT_EQ(call(kVolume, "50"), 0);
    ASSERT_TRUE(hvratest::wait_until([&] { return commands(mk2).size() == 1; }, 20s));
    EXPECT_EQ(commands(mk2), std::vector<Frame>{write_frame(1, 25)});
}

TEST_F(LightlinkdLoop, DeviceChangesBecomeReports) {
    ASSERT_NO_FATAL_FAILURE(run());
    // Volume and channel of address 5: those two elements only.
    sim.change(5, [](FreeNETDeviceSim::Device& d) {
        d.volume = 25;
        d.channel = 5;
    });
    ASSERT_TRUE(hvratest::wait_for_syslog("Freenet Event 0001, Parameter1 0005, Parameter2 0042", 20s));
    // The reports go out one after the other: the last one shows them all sent.
    ASSERT_TRUE(reported(report(kVolume, "50"))) << testing::PrintToString(reports());
    EXPECT_EQ(reports(), (std::vector<std::string>{report(601, "1", "0"), report(602, "0", "0"),
                                                   report(kChannel, "5"), report(kVolume, "50")}))
        << "in the element list's order";

    // The tuner's station name: straight into the text object, sanitized.
    // (A device asks for texts only while it is on.)
    core.clear();
    sim.change(5, [](FreeNETDeviceSim::Device& d) {
        d.power = true;
        d.channel = 1;
        d.rds = "Radio 1";
    });
    ASSERT_TRUE(hvratest::wait_until([&] { return value_of(kText) == "Radio.1"; }, 20s)) << value_of(kText);
    ASSERT_TRUE(reported(report(kChannel, "1")));
    for (const auto& r : reports()) EXPECT_FALSE(r.starts_with(std::to_string(kText) + "|")) << r;
}

TEST_F(LightlinkdLoop, EventsAreReadWholeAndTogether) {
    ASSERT_NO_FATAL_FAILURE(run());
    const UniqueFd pipe = notify_pipe();
    ASSERT_TRUE(pipe);
    ASSERT_TRUE(hvratest::syslog_caught_up());
    const size_t from = hvratest::syslog_entries().size();
    // Three events of a kind the handler leaves alone, in one write.
    const uint8_t three[18] = {0, 7, 0, 1, 0, 0, 0, 7, 0, 2, 0, 0, 0, 7, 0, 3, 0, 0};
    ASSERT_EQ(write(pipe.get(), three, sizeof three), 18);
    ASSERT_TRUE(hvratest::wait_for_syslog("Freenet Event 0007, Parameter1 0003, Parameter2 0000"));
    // One event in two pieces; the second once the loop has started reading.
    const auto readings = [] {
        EXPECT_TRUE(hvratest::syslog_caught_up());
        size_t n = 0;
        for (const auto& e : hvratest::syslog_entries()) n += e.message == "Chiamata da FreeNet";
        return n;
    };
    const size_t before = readings();
    const uint8_t split[6] = {0, 7, 0, 4, 0, 5};
    ASSERT_EQ(write(pipe.get(), split, 4), 4);
    ASSERT_TRUE(hvratest::wait_until([&] { return readings() > before; }));
    ASSERT_EQ(write(pipe.get(), split + 4, 2), 2);
    ASSERT_TRUE(hvratest::wait_for_syslog("Freenet Event 0007, Parameter1 0004, Parameter2 0005"));
    ASSERT_TRUE(hvratest::syslog_caught_up());

    std::vector<std::string> seen;
    const auto entries = hvratest::syslog_entries();
    for (size_t i = from; i < entries.size(); ++i) {
        const std::string& m = entries[i].message;
        if (m.starts_with("Freenet Event 0007")) seen.push_back(m.substr(20));
        // A new pass between the first three would show its wait.
        else if (m.starts_with("RunAndWaitEvent(): Timeout") && seen.size() > 0 && seen.size() < 3)
            seen.push_back("wait");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Parameter1 0001, Parameter2 0000", "Parameter1 0002, Parameter2 0000",
                                              "Parameter1 0003, Parameter2 0000", "Parameter1 0004, Parameter2 0005"}));
    EXPECT_EQ(reports().size(), 2u) << "an event other than 1 changes nothing";
}

TEST_F(LightlinkdLoop, AReportIsKeptUntilTheCoreTakesIt) {
    ASSERT_NO_FATAL_FAILURE(run());
    core.process().stop();
    // Two changes while the core is away: the newer one wins.
    sim.change(5, [](FreeNETDeviceSim::Device& d) { d.volume = 10; });
    ASSERT_TRUE(hvratest::wait_for_syslog("Pellix::RunOnElement(600,621,20)", 20s));
    ASSERT_TRUE(hvratest::wait_for_syslog("SETVALUE 20 of object 621 not taken by the core"));
    sim.change(5, [](FreeNETDeviceSim::Device& d) { d.volume = 15; });
    ASSERT_TRUE(hvratest::wait_for_syslog("Pellix::RunOnElement(600,621,30)", 20s));

    // The daemon retries all along: the core's answer is there before it listens.
    core = hvratest::RecordingProxy::start_scripted(kCoreSocket, kCoreRecord, kCoreAnswers,
                                                    {fsmcodec::plain_reply(0, {})});
    ASSERT_TRUE(reported(report(kVolume, "30")));
    EXPECT_EQ(reports(), std::vector<std::string>{report(kVolume, "30")});
    EXPECT_TRUE(hvratest::wait_for_syslog("SETVALUE 30 of object 621 taken by the core"));
}

TEST_F(LightlinkdLoop, SigtermEndsWithZeroAndPublishesNothing) {
    ASSERT_NO_FATAL_FAILURE(run());
    core.clear();
    const int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << hvratest::describe_status(status);
    EXPECT_TRUE(reports().empty()) << testing::PrintToString(reports());
    EXPECT_EQ(value_of(601), "0") << "as the start wrote it";
}

// As the core starts it, with its default logging: its first line read,
// then its standard output a pipe without a reader. The link up and polled,
// it idles quietly and goes on serving its port.
TEST_F(LightlinkdLoop, ServesWithItsStandardOutputClosed) {
    sim.set(5, FreeNETDeviceSim::Device{});
    ASSERT_NO_FATAL_FAILURE(seed("TTYPORT=" + sim.device_path()));
    start_with_stdout_closed();
    ASSERT_TRUE(daemon.ready(hvratest::prints("0, ")));
    ASSERT_TRUE(reported(report(602, "0", "0"))) << testing::PrintToString(reports());
    EXPECT_TRUE(hvratest::idles_quietly(daemon, 40));
    const int answer = call(kOnOff, "1");
    EXPECT_TRUE(answer != 6 && answer != 7 && answer != 8) << answer;
}

}  // namespace
