// A panel that stays silent: the link's read ends when the socket's own
// 5-second wait runs out, with the status Error on Read, on both kinds of
// line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "Class_ElMo_Base.h"
#include "elmo_panel_sim.h"
#include "testsupport.h"

using namespace hvratest;
using Sim = ElmoPanelSim;

// Runs one request per line type against a simulated panel that receives it and is given no answer
// to send, then checks the read's result, its duration, the link's status and error text, and the
// notify records.
TEST(ElmoLinkSilence, SilentPanelEndsTheReadWithErrorOnRead) {
    const Sim::Bytes request = Sim::frame(1, {0x3F});
    for (const bool tcp : {true, false}) {
        SCOPED_TRACE(tcp ? "TCP" : "serial");
        std::unique_ptr<Sim> sim = tcp ? std::make_unique<Sim>(0) : std::make_unique<Sim>();
        Class_ElMo_Base link;
        // Activated before Open, so that the record of the opening is in the pipe as well.
        const int notify = link.ActivateNotify();
        ASSERT_EQ(tcp ? link.SetCommunicationToIP("127.0.0.1", sim->port(), nullptr)
                      : link.SetCommunicationToTTY(sim->device_path().c_str(), 9600),
                  1);
        ASSERT_EQ(link.Open(), 1) << link.GetErrorString();
        link.SetCommunicationStatus(Class_ElMo_Base::kEstablished);
        ASSERT_EQ(link.LocalWrite(static_cast<int>(request.size()), request.data()), 1);
        // The panel has the request before the clock starts, so the time measured is the read's
        // alone.
        ASSERT_TRUE(sim->wait_frames(1));

        const auto started = std::chrono::steady_clock::now();
        Sim::Bytes frame;
        int length = 0;
        EXPECT_EQ(link.LocalRead(length, frame), 0);
        // 4900 leaves 100 ms of slack below the 5-second wait.
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4900));
        EXPECT_EQ(link.GetCommunicationStatus(), Class_ElMo_Base::kErrorOnRead);
        EXPECT_EQ(link.GetErrorString(), std::string(tcp ? "Ethernet::read() returns: -1" : "TTYSocket::read() returns: -1"));
        // Opened, Established, then Error on Read.
        char records[12];
        ASSERT_EQ(read(notify, records, sizeof records), 12);
        // Records are 4 bytes, code then value, low byte first: the third has its code at 8 and
        // its value at 10.
        EXPECT_EQ(records[8], 1);
        EXPECT_EQ(static_cast<unsigned char>(records[10]), Class_ElMo_Base::kErrorOnRead);
    }
    EXPECT_TRUE(wait_for_syslog("Connection Error on Read"));
}
