// The Solvo gateway's loop of the x86 build as a process, against a real
// main manager on the small Solvo plant, a scripted core, knxd on a dummy
// bus (its monitor shows what the children sent) and a bus-monitor stream
// played by the test: the request words through the core's own client, the
// telegrams of the stream into the core, and the two ends of the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SolvoGatewayutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "gateway_clients.h"
#include "knxd_bus.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"
#include "recording_proxy.h"
#include "request_codec.h"
#include "solvo_plant_fixture.h"
#include "sockets.h"

using namespace managertest;
using namespace std::chrono_literals;
using hvratest::Process;

namespace {

constexpr int kProcessId = 12;
const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";
constexpr const char* kNameService = "/tmp/RWmvxs/hvrad/nameservice.conf";
const std::string kOk = "Response Status: SOLVOG-0000\n\n";

const std::string kSections =
    "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
    "(41, 'SOLVOEIBD', 'bus', 'SOLVO', 1, 12);"
    "INSERT INTO HVRA_SOLVO_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
    "('HVRA_SOLVO_EIBD_LOCATIONURL', 'local:/tmp/eib', 41), ('HVRA_SOLVO_EIBD_LOCATIONIP', '127.0.0.1', 41), "
    "('HVRA_SOLVO_EIBD_LOCATIONPORT', '45221', 41);"
    "INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_SOLVOLISTENERS_TIMEOUT', '1');";

// Plays the bus-monitor stream for one listener at a time: sends it the
// frame text of /tmp/stream-frame-<n> as each appears, in order.
int stream_of_frames() {
    const UniqueFd server(make_internet_socket(45221, 4, "127.0.0.1"));
    if (!server) return 1;
    std::printf("stream server listens\n");
    std::fflush(stdout);
    const UniqueFd client(accept(server.get(), nullptr, nullptr));
    for (int n = 1;; ++n) {
        const std::string file = "/tmp/stream-frame-" + std::to_string(n);
        if (!hvratest::wait_until([&] { return hvratest::path_exists(file); }, 120s)) return 1;
        const std::string frame = hvratest::read_file(file);
        send(client.get(), frame.data(), frame.size(), MSG_NOSIGNAL);
    }
}

class SolvoLoop : public MainManagerFixture {
protected:
    void TearDown() override {
        gateway_.stop();
        core_ = {};
        MainManagerFixture::TearDown();
        // The program runs every test in one sandbox: the own address, the
        // stream's frames and the core's record of one test stay out of the next.
        std::filesystem::remove(kNameService);
        for (int n = 1; std::filesystem::remove("/tmp/stream-frame-" + std::to_string(n)); ++n) {
        }
        std::filesystem::remove(kRecord);
        std::filesystem::remove(kAnswers);
    }
    void seed(bool own_address = true) {
        ASSERT_EQ(sql(kSections), "");
        ASSERT_EQ(sql(solvotest::kPlant), "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(0, {})});
        if (own_address) {
            std::filesystem::create_directories("/tmp/RWmvxs/hvrad");
            hvratest::write_file(kNameService, "EIB_LOG_LEVEL=0 EIB_HW_ADDRESS=11FE\n");
        }
        gateway_ = Process::start_body("Solvo gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_SOLVOGateway(getppid(), kProcessId);
        });
    }
    void start() {
        ASSERT_NO_FATAL_FAILURE(seed());
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] SolvoGateway service loop started pid=")));
    }
    std::vector<pid_t> children() const {
        std::vector<pid_t> out;
        for (const auto& p : hvratest::process_table())
            if (p.ppid == gateway_.pid() && p.state != 'Z') out.push_back(p.pid);
        return out;
    }
    // A raw request on the command socket; what came back.
    static std::string raw(const std::string& text) {
        return hvratest::exchange(ghvra_solvocommand_socket_file, text, 3s).reply;
    }
    Process gateway_;
    hvratest::RecordingProxy core_;
};

TEST_F(SolvoLoop, RequestsReachTheBus) {
    hvratest::KnxdBus bus;
    ASSERT_NO_FATAL_FAILURE(bus.start());
    Process stream = Process::start_body("stream server", stream_of_frames);
    ASSERT_TRUE(stream.ready(hvratest::prints("stream server listens")));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(hvratest::wait_until([&] { return children().size() == 4; }));
    EXPECT_TRUE(gateway_.printed("[hvrad] Loaded 3 Solvo Objects, 6 GroupAddresses (0.01%), 4 DeviceAddresses (0.01%)"));
    EXPECT_TRUE(gateway_.printed("Loaded groupaddress number 2563, value  1/2/  3"));

    const auto client = [](std::string_view word, std::string_view section, std::vector<std::string_view> v) {
        v.resize(6);
        return solvogateway_local_request(ghvra_solvocommand_socket_file, word, section, v[0], v[1], v[2], v[3], v[4],
                                          v[5]);
    };
    struct Sent {
        const char* what;
        int code;
        std::function<int()> call;
        uint16_t destination;
        bool group;
        std::vector<uint8_t> apdu;  // empty: only the destination is compared
    };
    const Sent sent[] = {
        {"a group read by a hexadecimal destination", 0,
         [&] { return client("SENDSOLVOGROUPVALUEREADDATAGRAM", "SOLVOEIBD", {"0A03"}); }, 0x0A03, true,
         {0x00, 0x00}},
        {"a group write", 0,
         [&] { return client("SENDSOLVOGROUPVALUEWRITEDATAGRAM", "SOLVOEIBD", {"1/2/3", "DPTDimmingValue", "50"}); },
         0x0A03, true, {}},
        {"a property read", 0,
         [&] {
             return client("SENDSOLVOPROPERTYREADDATAGRAM", "SOLVOEIBD", {"1.1.254", "1114", "0", "11", "1", "1"});
         },
         0x1114, false, {0x03, 0xD5, 0x00, 0x0B, 0x10, 0x01}},
        {"a function-property state read", 0,
         [&] {
             return client("SENDSOLVOFUNCTIONPROPERTYSTATEREADDATAGRAM", "SOLVOEIBD",
                           {"1.1.254", "1.1.20", "3", "52", "1", "09"});
         },
         0x1114, false, {0x02, 0xC8, 0x03, 0x34, 0x09}},
        {"an object by its index, SectionName with a tail", 0,
         [&] { return client("SENDSOLVOOBJECTVALUEDATAGRAM", "SOLVOEIBD-kitchen", {"9", "13", "1"}); }, 0x0A03, true,
         {0x00, 0x81}},
    };
    for (const Sent& s : sent) {
        SCOPED_TRACE(s.what);
        const size_t before = bus.frames().size();
        EXPECT_EQ(s.call(), s.code);
        const auto frames = bus.wait_for_frames(before + 1);
        ASSERT_EQ(frames.size(), before + 1);
        EXPECT_EQ(frames.back().destination, s.destination);
        EXPECT_EQ(frames.back().group, s.group);
        if (!s.apdu.empty()) {
            EXPECT_EQ(frames.back().apdu, s.apdu);
        }
    }

    // Refusals send nothing.
    const size_t before = bus.frames().size();
    EXPECT_EQ(client("SENDSOLVOGROUPVALUEREADDATAGRAM", "SOLVOEIBD", {"zz"}), 2011);
    EXPECT_EQ(client("SENDSOLVOGROUPVALUEREADDATAGRAM", "SOLVO", {"1/2/3"}), 2010) << "a SectionName too short";
    EXPECT_EQ(client("SENDSOLVOOBJECTVALUEDATAGRAM", "SOLVOEIBD", {"10", "13", "1"}), 2015) << "past the space";
    EXPECT_EQ(client("SENDSOLVOOBJECTVALUEDATAGRAM", "SOLVOEIBD", {"5", "13", "1"}), 2021) << "an absent slot";
    EXPECT_EQ(client("ALIGNSOLVOOBJECTVALUE", "SOLVOEIBD", {"abc", "1"}), 2015);
    EXPECT_EQ(client("ALIGNSOLVOOBJECTVALUE", "SOLVOEIBD", {"99", "1"}), 0) << "an id no slot holds";
    EXPECT_EQ(raw("Request: SENDSOLVOPROPERTYWRITEDATAGRAM\nSectionName: SOLVOEIBD\nwhatever\n\n"),
              "Response Status: SOLVOG-2001\n\n");
    EXPECT_EQ(raw("Request: SENDSOLVOSOMETHING\nSectionName: SOLVOEIBD\n\n"), "") << "an unknown word: no answer";
    EXPECT_EQ(raw("Request: SENDSOLVOGROUPVALUEREADDATAGRAM\nSectionName: SOLVOEIBD\nDestination: 1/2/3"), "")
        << "ending inside its last tag line";
    EXPECT_EQ(raw("Request: SENDSOLVOGROUPVALUEREADDATAGRAM\nSectionName: SOLVOEIBD\nDestination: 1/2/3\n"), kOk);
    EXPECT_EQ(bus.wait_for_frames(before + 1).size(), before + 1) << "only the last one reached the bus";
    EXPECT_TRUE(gateway_.printed("SolvoGatewayutil->perform_SolvoGateway error: unsupported function "
                                 "'SENDSOLVOSOMETHING'"));
}

TEST_F(SolvoLoop, TelegramsReachTheCore) {
    hvratest::KnxdBus bus;
    ASSERT_NO_FATAL_FAILURE(bus.start());
    Process stream = Process::start_body("stream server", stream_of_frames);
    ASSERT_TRUE(stream.ready(hvratest::prints("stream server listens")));
    ASSERT_NO_FATAL_FAILURE(start());
    const auto values = [&] {
        std::vector<std::string> out;
        for (const auto& r : core_.named("RECEIVESOLVODATAGRAMGA")) out.push_back(r.params.at(0) + "=" + r.params.at(1));
        return out;
    };
    // 1/2/3 on, on again (dropped), off, on: three values of object 13.
    const char* frames[] = {"BC11010A03E100813A", "BC11010A03E100813A", "BC11010A03E100803B", "BC11010A03E100813A"};
    int n = 0;
    for (const char* frame : frames) hvratest::write_file("/tmp/stream-frame-" + std::to_string(++n), frame);
    ASSERT_TRUE(hvratest::wait_until([&] { return values().size() >= 3; })) << gateway_.output();
    EXPECT_EQ(values(), (std::vector<std::string>{"13=1", "13=0", "13=1"}));
}

// A value the core refused goes again on the loop's passes, with no new
// telegram on the bus, until the core takes it.
TEST_F(SolvoLoop, ARefusedValueGoesAgainOnTheLoopsPasses) {
    hvratest::KnxdBus bus;
    ASSERT_NO_FATAL_FAILURE(bus.start());
    Process stream = Process::start_body("stream server", stream_of_frames);
    ASSERT_TRUE(stream.ready(hvratest::prints("stream server listens")));
    hvratest::RecordingProxy::script_for(kAnswers, "RECEIVESOLVODATAGRAMGA",
                                         {fsmcodec::plain_reply(502, {}), fsmcodec::plain_reply(0, {})});
    ASSERT_NO_FATAL_FAILURE(start());
    hvratest::write_file("/tmp/stream-frame-1", "BC11010A03E100813A");  // 1/2/3 on
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count("RECEIVESOLVODATAGRAMGA") >= 2; })) << gateway_.output();
    for (const auto& r : core_.named("RECEIVESOLVODATAGRAMGA")) EXPECT_EQ(r.params.at(0) + "=" + r.params.at(1), "13=1");
}

TEST_F(SolvoLoop, WithoutItsOwnAddressItEndsWithItsChildren) {
    // With the bus and the stream there, the children would live on.
    hvratest::KnxdBus bus;
    ASSERT_NO_FATAL_FAILURE(bus.start());
    Process stream = Process::start_body("stream server", stream_of_frames);
    ASSERT_TRUE(stream.ready(hvratest::prints("stream server listens")));
    hvratest::adopt_orphans();
    ASSERT_NO_FATAL_FAILURE(seed(false));
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(30s), 1));
    EXPECT_TRUE(gateway_.printed("SolvoGatewayutil->perform_SOLVOGateway error: no webserver address defined"));
    // Each of the four children's groups was killed, and none of them lives on.
    const std::string out = gateway_.output();
    const std::string mark = "[hvrad] Sending SIGKILL to process group ";
    std::vector<pid_t> killed;
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1))
        killed.push_back(std::stoi(out.substr(at + mark.size())));
    EXPECT_EQ(killed.size(), 4u) << out;
    for (const pid_t child : killed)
        EXPECT_TRUE(hvratest::wait_until([&] { return !hvratest::process_alive(child); })) << child;
}

TEST_F(SolvoLoop, PastTheRestartLimitItIdlesAndServes) {
    // No stream: the listener ends after its tries, five times over.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(hvratest::wait_until([&] {
        return gateway_.printed("SolvoGatewayutil->solvosuitecheck with error: loop counter for EIBD connections limit");
    }, 60s));
    const size_t idle = gateway_.output().size();
    ASSERT_TRUE(hvratest::wait_until([&] {
        return gateway_.output().find("[hvrad] SOLVOG: Nothing to process in the last 001 seconds", idle) !=
               std::string::npos;
    }, 10s)) << "the loop waits: the listener's ended pipe is out of its read set";
    EXPECT_EQ(solvogateway_local_request(ghvra_solvocommand_socket_file, "ALIGNSOLVOOBJECTVALUE", "SOLVOEIBD", "13",
                                         "0"),
              0);
    EXPECT_TRUE(gateway_.running());
}

}  // namespace
