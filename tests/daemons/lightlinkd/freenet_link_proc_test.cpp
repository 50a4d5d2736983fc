// The FreeNET link against simulated devices on a pseudo-terminal: line
// parameters, the status steps, one exchange (silent device, answer in
// pieces, wrong check byte, a flood without a frame), AsyncRequest's results
// and the notify pipe's event bytes.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "VivaldiFreeNET.h"
#include "freenet_device_sim.h"
#include "testsupport.h"

using VivaldiFreeNET::FreeNET;
using hvratest::FreeNETDeviceSim;
using Bytes = std::vector<uint8_t>;

namespace freenet_link_test {

using Device = FreeNETDeviceSim::Device;
// A device with the fields that `set` changes.
template <typename Set>
Device device(Set set) {
    Device d;
    set(d);
    return d;
}

// Stands in for the RS-485 requests to the serial driver: reading gives zeroed settings, setting
// reports success and keeps a copy to be counted.
struct RecordingDriver : LIB_TTYSOCKET::SerialLineRequests {
    std::vector<serial_rs485> set;
    int GetRS485(int, serial_rs485& settings) override {
        settings = serial_rs485{};
        return 0;
    }
    int SetRS485(int, const serial_rs485& settings) override {
        set.push_back(settings);
        return 0;
    }
};

// Simulator and link get the same generation, as their check bytes would not agree otherwise. sim
// is declared before link, so it is built first and destroyed last, and the link has its device
// side until it is gone.
struct Line {
    explicit Line(int generation = 3) : sim(generation), link(generation) {}
    bool open(int speed = 9600) {
        return link.SetCommunicationParameters(sim.device_path().c_str(), speed, false, 2, 10, 100) &&
               link.ConnectionOpen();
    }
    FreeNETRequest query(uint8_t device) {
        FreeNETRequest r;
        // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
        // function that returns a request.
        EXPECT_TRUE(link.CreateQUERYREQUEST(r.Request.data(), r.Request.size(), 1, device, time(nullptr)));
        // The builder sees just a buffer and its size, so the frame's length has to be entered by
        // hand. It is 15, less than the size of the array, which also takes the 33 bytes of a
        // write.
        r.RequestLength = 15;
        return r;
    }
    FreeNETDeviceSim sim;
    FreeNET link;
};

TEST(FreeNETLink, ParametersAndStatusSteps) {
    Line line;
    RecordingDriver driver;
    line.link.Socket().SetLineRequests(driver);
    ASSERT_TRUE(line.link.SetCommunicationParameters(line.sim.device_path().c_str(), 9600, true, 2, 10, 100));
    EXPECT_EQ(line.link.GetCommunicationStatus(), FreeNET::kStatusOff);
    ASSERT_TRUE(line.link.ConnectionOpen()) << line.link.Socket().GetErrorString();
    EXPECT_EQ(line.link.GetCommunicationStatus(), FreeNET::kStatusOn);
    // The speed asked for is only logged: the devices run at 57600.
    termios t{};
    ASSERT_TRUE(line.sim.line().slave_settings(t));
    EXPECT_EQ(cfgetispeed(&t), B57600);
    EXPECT_EQ(cfgetospeed(&t), B57600);
    // The mask picks out character size, parity and stop bits; CS8 alone means eight data bits, no
    // parity and one stop bit.
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
    // The true passed to SetCommunicationParameters asks for RS-485, and opening must set it
    // exactly once.
    EXPECT_EQ(driver.set.size(), 1u);

    // Parameters can be changed while the link is off. Once open, both a change and a second open
    // are refused, and the status must stay on for the close that follows.
    EXPECT_FALSE(line.link.SetCommunicationParameters(line.sim.device_path().c_str(), 57600, false, 2, 10, 100));
    EXPECT_EQ(line.link.GetErrorString(), "Communcation Status not is OFF");
    EXPECT_FALSE(line.link.ConnectionOpen());
    EXPECT_TRUE(line.link.ConnectionClose());
    EXPECT_EQ(line.link.GetCommunicationStatus(), FreeNET::kStatusOff);
    EXPECT_FALSE(line.link.ConnectionClose());
}

TEST(FreeNETLink, OpenFailureStaysUntilClosed) {
    FreeNET link(2);
    // The path is not tried here; a missing device shows up at ConnectionOpen.
    ASSERT_TRUE(link.SetCommunicationParameters("/dev/no-such-freenet-line", 57600, false, 2, 10, 100));
    EXPECT_FALSE(link.ConnectionOpen());
    // A failed open does not fall back to off. The link stays in the opening state and refuses
    // another try until ConnectionClose resets it, so a caller that retries has to close first.
    EXPECT_EQ(link.GetCommunicationStatus(), FreeNET::kStatusOpening);
    EXPECT_FALSE(link.ConnectionOpen());
    EXPECT_TRUE(link.ConnectionClose());
    EXPECT_EQ(link.GetCommunicationStatus(), FreeNET::kStatusOff);
}

TEST(FreeNETLink, SendRefusesWithoutWriting) {
    Line line;
    line.sim.set(5, device([](Device& d) { d.power = true; }));
    ASSERT_TRUE(line.open());
    FreeNETRequest filled = line.query(5);
    // One byte is enough to make the slot count as filled; Send does not overwrite an earlier
    // answer.
    filled.Answer = {1};
    EXPECT_FALSE(line.link.Send(&filled));
    FreeNETRequest empty;
    EXPECT_FALSE(line.link.Send(&empty));
    EXPECT_FALSE(line.link.Send(nullptr));
    // The line is open and the request is good, so the status by itself must cause this refusal.
    // It is set back below, or the last Send would fail too.
    line.link.SetCommunicationStatus(FreeNET::kStatusConfiguring);
    FreeNETRequest configuring = line.query(5);
    EXPECT_FALSE(line.link.Send(&configuring));
    line.link.SetCommunicationStatus(FreeNET::kStatusOn);
    // The first request the device sees is the one sent now.
    FreeNETRequest sent = line.query(5);
    ASSERT_TRUE(line.link.Send(&sent));
    EXPECT_EQ(sent.Answer.size(), 22u);
    const auto requests = line.sim.requests();
    // A count of one shows that none of the four refused calls put bytes on the line.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].bytes, Bytes(sent.Request.begin(), sent.Request.begin() + 15));
}

TEST(FreeNETLink, ExchangeOutcomes) {
    // A wrong check byte gives true with an empty answer: Send then reports that the exchange
    // ended, not that a frame was received. The flood gives false, as no end of a frame was found.
    const struct {
        const char* what;
        Device device;
        bool result;
        size_t answer_bytes;
    } cases[] = {
        {"whole answer", device([](Device& d) { d.power = true; }), true, 22},
        {"answer in pieces", device([](Device& d) { d.in_pieces = true; }), true, 22},
        {"wrong check byte", device([](Device& d) { d.wrong_check = true; }), true, 0},
        // Announces 8000 bytes and sends 1100: the buffer fills first.
        {"flood without a frame", device([](Device& d) {
             d.raw_reply.assign(1100, 0x41);
             // Bytes 1 and 2 form the length: 0x1F40 = 8000.
             d.raw_reply[1] = 0x1F;
             d.raw_reply[2] = 0x40;
         }),
         false, 0},
    };
    for (const int generation : {2, 3}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " MK" + std::to_string(generation));
            // A new line for each case, so bytes left over from one exchange cannot be read as the
            // start of the next answer.
            Line line(generation);
            line.sim.set(7, c.device);
            ASSERT_TRUE(line.open());
            FreeNETRequest r = line.query(7);
            EXPECT_EQ(line.link.Send(&r), c.result);
            EXPECT_EQ(r.Answer.size(), c.answer_bytes);
            if (c.answer_bytes != 0) {
                EXPECT_EQ(line.link.DetectAnswer(r.Answer.data(), r.Answer.size()), 1);
            }
        }
    }
    // The pieces reached the link by reads of their own.
    EXPECT_TRUE(hvratest::syslog_caught_up());
    // Log lines arrive with a delay, hence the wait before the search. A read that returned 2
    // shows that the answer came in parts.
    EXPECT_TRUE(hvratest::syslog_contains("tty->Read() return: 2"));
    EXPECT_TRUE(hvratest::syslog_contains("Sended: \"0x07, ("));
    // The text stops after the two zero bytes because the time follows them and differs from run
    // to run.
    EXPECT_TRUE(hvratest::syslog_contains(")0xA0, 0x0C, 0x0B, 0x01, 0x00, 0x00, 0x"));
}

TEST(FreeNETLink, SilentDeviceFailsAfterTwoWholeSeconds) {
    Line line;
    line.sim.set(9, device([](Device& d) { d.silent = true; }));
    ASSERT_TRUE(line.open());
    FreeNETRequest r = line.query(9);
    const auto start = std::chrono::steady_clock::now();
    // Silence gives false, unlike a wrong check byte, which gives true with an empty answer.
    EXPECT_FALSE(line.link.Send(&r));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(2));
    // Only that it gives up: a loaded machine or an emulator stretches the
    // last 100-ms read, so the upper bound is loose.
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_TRUE(r.Answer.empty());
    EXPECT_TRUE(hvratest::wait_for_syslog("timeout"));
}

TEST(FreeNETLink, AsyncRequestResults) {
    Line line;
    line.sim.set(4, Device{});
    line.sim.set(6, device([](Device& d) { d.silent = true; }));
    FreeNETRequest before;
    ASSERT_TRUE(line.link.CreateQUERYREQUEST(before.Request.data(), before.Request.size(), 1, 4, 0));
    before.RequestLength = 15;
    // Refused while the link is down: 1, not the 0 of a sent request.
    EXPECT_EQ(line.link.AsyncRequest(&before), 1);
    EXPECT_EQ(line.link.AsyncRequest(nullptr), 1);
    ASSERT_TRUE(line.open());
    // The thread has to be created before it can be started. No device is added to the poller's
    // list, so the requests on this line are those of the test.
    ASSERT_TRUE(line.link.CreatePollerThread());
    ASSERT_TRUE(line.link.StartPollerThread());

    freenet_codec::DataValues data{};
    data[0] = FreeNET::BoolToBYTEOnOff(true);
    // 60 percent of the range 0 to 50 is 30, the value expected back in got[1].
    data[1] = FreeNET::PercentToBYTEVol(60, 0, 50);
    FreeNETRequest write;
    ASSERT_TRUE(line.link.CreateWRITEREQUEST(write.Request.data(), write.Request.size(), 1, 4, data, time(nullptr), 0));
    write.RequestLength = 33;
    EXPECT_EQ(line.link.AsyncRequest(&write), 0);
    std::array<uint8_t, 11> got{};
    ASSERT_TRUE(line.link.ParseWRITEANSWER(write.Answer.data(), write.Answer.size(), nullptr, nullptr, &got));
    EXPECT_EQ(got[0], 1);
    // The simulated device answers a write with its values after the change, so the 1 and the 30
    // have made the whole way there and back.
    EXPECT_EQ(got[1], 30);
    // A filled answer slot is refused.
    EXPECT_EQ(line.link.AsyncRequest(&write), 1);

    FreeNETRequest lost;
    ASSERT_TRUE(line.link.CreateWRITEREQUEST(lost.Request.data(), lost.Request.size(), 1, 6, data, 0, 0));
    lost.RequestLength = 33;
    // A device that does not answer gives the same 1 as a refused request, so the code alone does
    // not tell the two apart.
    EXPECT_EQ(line.link.AsyncRequest(&lost), 1);
    EXPECT_TRUE(hvratest::wait_for_syslog("AsyncRequest(): killing 1 child process"));
}

TEST(FreeNETLink, NotifyPipeCarriesSixByteEvents) {
    FreeNET link(2);
    // Without a pipe there is nowhere to send to and nothing to disable, and both calls report
    // false.
    EXPECT_FALSE(link.SendEvent(1, 5, 0x82));
    EXPECT_FALSE(link.DisableNotify());
    const int fd = link.EnableNotify();
    ASSERT_GE(fd, 0);
    // Enabling twice returns the same descriptor, so the reader's end stays valid.
    EXPECT_EQ(link.EnableNotify(), fd);
    EXPECT_TRUE(link.SendEvent(1, 5, 0x0082));
    EXPECT_TRUE(link.SendEvent(0x1234, 0x0107, 0x0400));
    uint8_t bytes[12];
    // Both events wait in the pipe and are fetched by one read, 2 x 6 bytes.
    ASSERT_EQ(read(fd, bytes, sizeof bytes), 12);
    // An event is three 16-bit numbers, high byte first: event, address, flags. Address 0x0107
    // arrives as 0x01, 0x07, so a swapped order would show.
    EXPECT_EQ(Bytes(bytes, bytes + 12), (Bytes{0, 1, 0, 5, 0, 0x82, 0x12, 0x34, 0x01, 0x07, 0x04, 0x00}));
    EXPECT_TRUE(link.DisableNotify());
    EXPECT_FALSE(link.SendEvent(1, 5, 0x82));
    EXPECT_FALSE(link.DisableNotify());
}

TEST(FreeNETLink, ErrorCodesAndVersion) {
    FreeNET link(3);
    EXPECT_EQ(link.GetVersion(), "1.1.0");
    EXPECT_EQ(link.Generation(), 3);
    // A number that is neither 2 nor 3 is taken as generation 2.
    EXPECT_EQ(FreeNET(7).Generation(), 2);
    link.SetError(5);
    EXPECT_EQ(link.GetErrorString(), "Unknowned Error Code <5>.");
    link.SetErrorString("mine");
    link.SetError(5);
    // A text set by hand wins over the one made from the code, even when SetError comes after it;
    // code 0 brings back the standard text.
    EXPECT_EQ(link.GetErrorString(), "mine");
    link.SetError(0);
    EXPECT_EQ(link.GetErrorString(), "No ERROR On last Function Call.");
}

}  // namespace freenet_link_test
