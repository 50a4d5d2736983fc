// The FreeNET poller against simulated devices: the order of its requests by
// power and channel, the events and change flags it sends, the display text
// it builds, the bus lock it shares with AsyncRequest, and a device removed
// while it runs.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "VivaldiFreeNET.h"
#include "freenet_device_sim.h"
#include "testsupport.h"

using VivaldiFreeNET::FreeNET;
using hvratest::FreeNETDeviceSim;
using Device = FreeNETDeviceSim::Device;

namespace freenet_poller_test {

template <typename Set>
Device device(Set set) {
    Device d;
    set(d);
    return d;
}

struct Event {
    uint16_t event, address, flags;
};

struct Poller {
    explicit Poller(long polling_ms = 20) : sim(3), link(3) {
        link.SetPELLIXAddress(1);
        link.SetPollingTime(polling_ms);
        EXPECT_TRUE(link.SetCommunicationParameters(sim.device_path().c_str(), 57600, false, 2, 10, 100));
        EXPECT_TRUE(link.ConnectionOpen());
        notify = link.EnableNotify();
        EXPECT_GE(notify, 0);
    }
    // The list holds the addresses in the order given (AddDevice puts a new
    // device at the front).
    void add(std::initializer_list<uint32_t> addresses) {
        std::vector<uint32_t> reversed(addresses);
        for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) {
            FreeNETDevice d;
            d.Address = *it;
            ASSERT_TRUE(link.AddDevice(&d));
        }
    }
    void start() {
        ASSERT_TRUE(link.CreatePollerThread());
        ASSERT_TRUE(link.StartPollerThread());
    }
    // Holds the poller at the bus lock, so that the records can be read.
    void hold() { ASSERT_TRUE(hvratest::wait_until([&] { return link.StopPollerThread(); })); }
    std::optional<Event> next_event(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        pollfd p{notify, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
        uint8_t b[6];
        if (read(notify, b, sizeof b) != 6) return std::nullopt;
        return Event{static_cast<uint16_t>(b[0] << 8 | b[1]), static_cast<uint16_t>(b[2] << 8 | b[3]),
                     static_cast<uint16_t>(b[4] << 8 | b[5])};
    }
    // The flags of the next event of `address` that has any of `any` set.
    std::optional<uint16_t> event_of(uint16_t address, uint16_t any) {
        for (int i = 0; i < 50; ++i) {
            const auto e = next_event();
            if (!e) return std::nullopt;
            if (e->event == 1 && e->address == address && (e->flags & any) != 0) return e->flags;
        }
        return std::nullopt;
    }

    FreeNETDeviceSim sim;
    FreeNET link;
    int notify = -1;
};

// (device, command, text selector or 0)
using Visit = std::tuple<int, int, int>;
std::vector<Visit> visits(const std::vector<FreeNETDeviceSim::Request>& requests, size_t count) {
    std::vector<Visit> out;
    for (size_t i = 0; i < count && i < requests.size(); ++i) {
        const auto& r = requests[i];
        out.emplace_back(r.device(), r.command(), r.command() == 3 ? r.selector() : 0);
    }
    return out;
}

TEST(FreeNETPoller, CycleOrderByPowerAndChannel) {
    Poller p;
    p.sim.set(1, Device{});
    p.sim.set(2, device([](Device& d) { d.power = true, d.channel = 1, d.rds = "Radio One"; }));
    p.sim.set(3, device([](Device& d) { d.power = true, d.channel = 11, d.cd = "Album", d.track = "Song"; }));
    p.add({1, 2, 3});
    p.start();
    ASSERT_TRUE(p.sim.wait_requests(10));
    const std::vector<Visit> expected{{1, 1, 0}, {2, 1, 0}, {2, 3, 1}, {3, 1, 0}, {3, 3, 2},
                                      {3, 3, 3}, {1, 1, 0}, {2, 1, 0}, {2, 3, 1}, {3, 1, 0}};
    const auto requests = p.sim.requests();
    EXPECT_EQ(visits(requests, 10), expected);
    // The status request's byte 3 is fixed; the text requests carry the master.
    EXPECT_EQ(requests[0].bytes[3], 0x0B);
    EXPECT_EQ(requests[2].bytes[3], 1);
    p.hold();
    const FreeNETDevice* player = p.link.GetDevice(3);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->Text, "Album - Song");
    EXPECT_EQ(p.link.GetDevice(2)->Text, "Radio One");
    EXPECT_EQ(p.link.GetDevice(1)->TextState, 0);
}

TEST(FreeNETPoller, PlayerChannelChangeAndTexts) {
    Poller p;
    p.sim.set(3, device([](Device& d) { d.power = true, d.channel = 11, d.cd = "  Album ", d.track = " Song  "; }));
    p.add({3});
    p.start();
    ASSERT_EQ(p.event_of(3, 0x0200), uint16_t{0x0280});
    p.sim.change(3, [](Device& d) { d.channel = 8; });
    // Only the channel changed: one event with the channel and the cleared
    // display text, then the texts again.
    EXPECT_EQ(p.event_of(3, 0x0040), uint16_t{0x00C0});
    EXPECT_EQ(p.event_of(3, 0x0400 | 0x0200), uint16_t{0x0400});
    EXPECT_EQ(p.event_of(3, 0x0200), uint16_t{0x0280});
    p.hold();
    const FreeNETDevice* d = p.link.GetDevice(3);
    EXPECT_EQ(d->Channel, 8);
    EXPECT_EQ(d->CD, "Album");
    EXPECT_EQ(d->Track, "Song");
    EXPECT_EQ(d->Text, "Album - Song");
}

TEST(FreeNETPoller, BlankTextIsStoredEmpty) {
    Poller p;
    p.sim.set(3, device([](Device& d) { d.power = true, d.channel = 2, d.cd = "   ", d.track = "Song"; }));
    p.add({3});
    p.start();
    // A blank CD text is no change from the empty one.
    ASSERT_EQ(p.event_of(3, 0x0400 | 0x0200), uint16_t{0x0280});
    p.hold();
    EXPECT_EQ(p.link.GetDevice(3)->CD, "");
    EXPECT_EQ(p.link.GetDevice(3)->Text, "- Song");
}

TEST(FreeNETPoller, TunerChangeAndRepeatedRds) {
    Poller p;
    p.sim.set(2, device([](Device& d) { d.power = true, d.channel = 1, d.radio = 125, d.rds = "  Radio One"; }));
    p.add({2});
    p.start();
    ASSERT_EQ(p.event_of(2, 0x0100), uint16_t{0x0180});
    // The same RDS text again still shows it.
    EXPECT_EQ(p.event_of(2, 0x0080), uint16_t{0x0080});
    p.sim.change(2, [](Device& d) { d.radio = 130; });
    EXPECT_EQ(p.event_of(2, 0x0020), uint16_t{0x00A0});
    EXPECT_EQ(p.event_of(2, 0x0100), uint16_t{0x0180});
    p.sim.change(2, [](Device& d) { d.rds = "   "; });
    EXPECT_EQ(p.event_of(2, 0x0100), uint16_t{0x0100});
    p.hold();
    const FreeNETDevice* d = p.link.GetDevice(2);
    EXPECT_FLOAT_EQ(d->Radio, 100.5f);
    EXPECT_EQ(d->RDS, "");
    EXPECT_EQ(d->Text, "Radio One");
}

TEST(FreeNETPoller, DeviceListAndLimits) {
    FreeNET link(2);
    for (const auto& [asked, kept] : {std::pair{-5L, 0L}, {70000L, 60000L}, {250L, 250L}}) {
        link.SetPollingTime(asked);
        EXPECT_EQ(link.GetPollingTime(), kept) << asked;
    }
    FreeNETDevice first;
    first.Address = 4;
    first.Volume = 40;
    ASSERT_TRUE(link.AddDevice(&first));
    FreeNETDevice again = first;
    again.Volume = 80;
    EXPECT_TRUE(link.AddDevice(&again));
    EXPECT_EQ(link.GetDevice(4)->Volume, 40);
    EXPECT_FALSE(link.AddDevice(nullptr));
    EXPECT_TRUE(link.SetDeviceValues(4, true, std::nullopt, 30, std::nullopt, std::nullopt, 99.5f, "Hi"));
    EXPECT_TRUE(link.GetDevice(4)->Power);
    EXPECT_EQ(link.GetDevice(4)->ToneHigh, 30);
    EXPECT_EQ(link.GetDevice(4)->Text, "Hi");
    EXPECT_EQ(link.GetDevice(4)->Volume, 40);
    EXPECT_FALSE(link.SetDeviceValues(5, true, {}, {}, {}, {}, {}, {}));
    EXPECT_FALSE(link.RemoveDevice(&again));
    EXPECT_TRUE(link.RemoveDevice(uint32_t{4}));
    EXPECT_EQ(link.GetDevice(4), nullptr);

    // Without a thread, start and stop are refused with their codes.
    EXPECT_FALSE(link.StartPollerThread());
    EXPECT_EQ(link.GetError(), -1);
    EXPECT_FALSE(link.StopPollerThread());
    EXPECT_EQ(link.GetError(), 1);
    EXPECT_EQ(link.GetErrorString(), "Warning: PollerThreadHandle not exist.");
}

TEST(FreeNETPoller, StopTwiceAndRestart) {
    Poller p;
    p.sim.set(1, Device{});
    p.add({1});
    p.start();
    ASSERT_TRUE(p.sim.wait_requests(1));
    p.hold();
    EXPECT_FALSE(p.link.StopPollerThread());
    EXPECT_TRUE(hvratest::wait_for_syslog("Exit From ClassEthSocket::StopReadThread() YET Stopped"));
    // Started twice, the lock is still handed to one holder at a time.
    EXPECT_TRUE(p.link.StartPollerThread());
    EXPECT_TRUE(p.link.StartPollerThread());
    const size_t seen = p.sim.requests().size();
    EXPECT_TRUE(p.sim.wait_requests(seen + 2));
    EXPECT_TRUE(p.link.DestroyPollerThread());
    EXPECT_TRUE(p.link.CreatePollerThread());
    EXPECT_TRUE(p.link.DestroyPollerThread());
}

TEST(FreeNETPoller, AsyncRequestWaitsForTheCycle) {
    Poller p(250);
    p.sim.set(6, device([](Device& d) { d.silent = true; }));
    p.sim.set(4, Device{});
    p.add({6});
    p.start();
    // The poller now waits out the silent device's answer with the lock held.
    ASSERT_TRUE(p.sim.wait_requests(1));
    freenet_codec::DataValues data{};
    data[4] = FreeNET::ChannelToBYTEChannel(2);
    FreeNETRequest write;
    ASSERT_TRUE(p.link.CreateWRITEREQUEST(write.Request.data(), write.Request.size(), 1, 4, data, time(nullptr), 0));
    write.RequestLength = 33;
    EXPECT_EQ(p.link.AsyncRequest(&write), 0);
    const auto requests = p.sim.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].device(), 6);
    EXPECT_EQ(requests[1].device(), 4);
    EXPECT_EQ(requests[1].command(), 2);
    EXPECT_GE(requests[1].at - requests[0].at, std::chrono::seconds(2));
}

TEST(FreeNETPoller, RemovedDeviceIsNotVisitedAgain) {
    Poller p;
    for (const uint8_t a : {1, 2, 3}) p.sim.set(a, device([](Device& d) { d.power = true, d.channel = 5; }));
    p.add({1, 2, 3});
    p.start();
    ASSERT_TRUE(p.sim.wait_requests(4));
    ASSERT_TRUE(p.link.RemoveDevice(uint32_t{2}));
    ASSERT_TRUE(p.link.RemoveDevice(uint32_t{3}));
    const size_t removed_at = p.sim.requests().size();
    ASSERT_TRUE(p.sim.wait_requests(removed_at + 4));
    const auto requests = p.sim.requests();
    // One request may have been on the line when the removal returned.
    for (size_t i = removed_at + 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].device(), 1) << i;
}

}  // namespace freenet_poller_test
