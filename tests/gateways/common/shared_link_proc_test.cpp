// The skeleton's variants for gateways whose sections talk over one network
// link per process, run by a bus family of the tests' own against a real main
// manager: a section of four children (listener, speaker and two line children,
// started together by start kind 5) on a link to a device played on loopback
// TCP, beside a section of two children without a link. A child found gone
// stops its whole section, which starts again after its delay on a link
// opened anew while the other section is served; without that delay, a link
// the device has closed is opened anew before the children are.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "bus_child_launchers.h"
#include "gateway_skeleton.h"
#include "main_manager_fixture.h"
#include "emulation.h"
#include "panel_test_kit.h"
#include "standin_children.h"

using namespace managertest;
using namespace std::chrono_literals;

// Named: the test programs are unity builds, and the skeleton's own family has names of this kind too.
namespace linktest {

const std::string kLines = "/tmp/linktest-lines";
std::string link_socket = "/tmp/hvra_variables/sockets/linktest.socket";
std::string link_properties = "HVRA_SMSTOOL_CONFIGURATION";
int link_timeout = 300;  // shown in the idle line; the wait is one second
constexpr int kDevicePort = 45392;

void append(const std::string& line) { std::ofstream(kLines, std::ios::app) << line << "\n"; }

// The listener: says it is up (with the link's keep-alive flag), then reports
// each chunk from the device; the device's end of the link ends it.
[[noreturn]] void link_listener(int endpoint, gwskel::Section) {
    signal(SIGTERM, [](int) { _exit(0); });
    const int link = gwskel::running().link();
    int keepalive = 0;
    socklen_t size = sizeof keepalive;
    getsockopt(link, SOL_SOCKET, SO_KEEPALIVE, &keepalive, &size);
    const std::string up = "LINKUP|" + std::to_string(keepalive) + "\n";
    if (write(endpoint, up.data(), up.size()) < 0) _exit(1);
    char bytes[512];
    for (;;) {
        const ssize_t n = read(link, bytes, sizeof bytes);
        if (n <= 0) _exit(1);
        std::string line = "RECDGRAM|";
        for (ssize_t i = 0; i < n; ++i)
            if (bytes[i] != '\n') line.push_back(bytes[i]);
        line.push_back('\n');
        if (write(endpoint, line.data(), line.size()) < 0) _exit(1);
    }
}

// The speaker and the line children pass each line of their pipe on to the device.
[[noreturn]] void link_speaker(int endpoint, gwskel::Section) {
    signal(SIGTERM, [](int) { _exit(0); });
    const int link = gwskel::running().link();
    char bytes[512];
    for (;;) {
        const ssize_t n = read(endpoint, bytes, sizeof bytes);
        if (n <= 0 || write(link, bytes, static_cast<size_t>(n)) != n) _exit(1);
    }
}

[[noreturn]] void local_listener(int endpoint, gwskel::Section section) {
    gwskel::standin_listener("local_listener", section.Name, endpoint);
}
[[noreturn]] void local_speaker(int endpoint, gwskel::Section section) {
    gwskel::standin_speaker("local_speaker", section.Name, endpoint);
}

constexpr LauncherRow kListenerRow = launcher_rows::bus("start_LINKTESTListenerTCP");
constexpr LauncherRow kSpeakerRow = launcher_rows::bus("start_LINKTESTSpeakerTCP");
constexpr LauncherRow kReaderRow = launcher_rows::bus("start_LINKTESTPropertyReadManagerTCP");
constexpr LauncherRow kWriterRow = launcher_rows::bus("start_LINKTESTPropertyWriteManagerTCP");
constexpr LauncherRow kLocalListenerRow = launcher_rows::bus("start_LINKTESTListenerLOCAL");
constexpr LauncherRow kLocalSpeakerRow = launcher_rows::bus("start_LINKTESTSpeakerLOCAL");

constexpr gwskel::SharedLink kDeviceLink{.way = gwskel::SharedLink::Way::Connect,
                                         .address_property = "HVRA_LINKTEST_ETHERNET_ADDRESS",
                                         .port_property = "HVRA_LINKTEST_ETHERNET_PORT",
                                         .least_port = 1024,
                                         .attempts = 3,
                                         .pause = std::chrono::microseconds(5),
                                         .keepalive = true};

constexpr gwskel::LineChild kManagers[] = {
    {"LINKTESTPropertyReadManager", &kReaderRow, link_speaker, 2},
    {"LINKTESTPropertyWriteManager", &kWriterRow, link_speaker, 3},
};

constexpr gwskel::LinkKind kKinds[] = {
    {"LINKTCP", &kListenerRow, link_listener, &kSpeakerRow, link_speaker, 0, kManagers, &kDeviceLink},
    {"LINKLOCAL", &kLocalListenerRow, local_listener, &kLocalSpeakerRow, local_speaker, 0},
};
constexpr std::string_view kCounters[] = {"LINKTEST"};

constexpr gwrequest::TagRow kTags[] = {{"SectionName: ", "Section"}, {"Text: ", "Text"}, {"Helper: ", "Helper"}};

int serve(gwskel::Gateway& gateway, const gwrequest::Request& request, int connection) {
    gateway.log_request(connection, request, kTags);
    const auto section = gateway.find_section(request.values[0]);
    if (!section) return 5000 + gwskel::kNoSection;
    const std::string line = request.values[1] + "\n";
    const std::string& helper = request.values[2];
    if (helper == "-") return gateway.post_to_speaker(*section, line);
    return gateway.post_to_line_child(*section, static_cast<size_t>(std::stoi(helper)), line);
}

constexpr std::string_view kUpFields[] = {"Request", "KeepAlive"};
constexpr std::string_view kDataFields[] = {"Request", "Data"};
void record(gwskel::Gateway& gateway, size_t index, std::span<const std::string_view> fields) {
    append(gateway.low(index).Gateway.Name + "|" + std::string(fields[0]) + "|" + std::string(fields[1]));
}
constexpr gwskel::ListenerKind kLineKinds[] = {{"LINKUP", kUpFields, record}, {"RECDGRAM", kDataFields, record}};

gwskel::Traits link_traits(bool whole_section) {
    gwskel::Traits t;
    t.process_name = "LINKTESTGateway";
    t.file = "LINKTESTGatewayutil";
    t.bus = "linktest";
    t.bus_upper = "LINKTEST";
    t.ways_of = "LINKTEST device";
    t.ways_for = "LINKTEST device";
    t.children_of = "speak with LINKTEST, restart it... ";
    t.listener_label = "LINKTEST listener";
    t.keepalive_head = "LINKTESTGateway->linktestgateway_sigkeep_handler";
    t.read_settings = [](const std::string&) {};
    t.socket_file = &link_socket;
    t.loop_timeout = &link_timeout;
    t.timeout_unit = gwskel::TimeoutUnit::FixedSecond;
    t.idle_tag = "LNKT";
    t.idle_tail = ", proceed with polling FSM evaluation";
    t.section_type = "LINKTEST";
    t.property_table = &link_properties;
    t.loader = "parse_linktest_table";
    t.kinds = kKinds;
    t.startup_all = 5;
    if (whole_section) t.section_restart_delay = std::chrono::seconds(2);
    t.restart_rule = whole_section ? gwskel::RestartRule::Unlimited : gwskel::RestartRule::EveryRestart;
    t.restart_counters = kCounters;
    t.prefix = "LNKT";
    t.digits = 4;
    t.code_base = 5000;
    t.grammar.tags = kTags;
    t.serve = serve;
    t.listener_kinds = kLineKinds;
    t.reassembly_bytes = 16384;
    t.handles_sigchld = false;
    return t;
}
const gwskel::Traits kWholeSection = link_traits(true);
const gwskel::Traits kChildByChild = link_traits(false);

// A wait of a second and a half given in microseconds.
int long_timeout_us = 1500000;
gwskel::Traits long_wait_traits() {
    gwskel::Traits t = link_traits(false);
    t.loop_timeout = &long_timeout_us;
    t.timeout_unit = gwskel::TimeoutUnit::Microseconds;
    return t;
}
const gwskel::Traits kLongWait = long_wait_traits();

class SharedLink : public MainManagerFixture {
protected:
    void TearDown() override {
        gateway_.stop();
        MainManagerFixture::TearDown();
    }
    void start(const gwskel::Traits& traits) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
                      "(61, 'LINKTCP', 'on the link', 'LINKTEST', 1), (62, 'LINKLOCAL', 'no link', 'LINKTEST', 1);"
                      "INSERT INTO HVRA_SMSTOOL_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                      "('HVRA_LINKTEST_ETHERNET_ADDRESS', '127.0.0.1', 61), "
                      "('HVRA_LINKTEST_ETHERNET_PORT', '" + std::to_string(kDevicePort) + "', 61), ('P', '1', 62);"),
                  "");
        hvratest::write_file(kLines, "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        const gwskel::Traits* chosen = &traits;
        gateway_ = hvratest::Process::start_body("link gateway", [chosen]() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            static gwskel::Gateway gateway(*chosen);
            gateway.run();
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] LINKTESTGateway service loop started pid=")));
    }
    static std::string send(const std::string& section, const std::string& text, const std::string& helper = "-") {
        return hvratest::exchange(link_socket, "Request: SENDLINK\nSectionName: " + section + "\nText: " + text +
                                                   "\nHelper: " + helper + "\n\n")
            .reply;
    }
    static size_t lines_with(const std::string& fragment) {
        std::istringstream in(hvratest::read_file(kLines));
        size_t n = 0;
        for (std::string line; std::getline(in, line);) n += line.find(fragment) != std::string::npos;
        return n;
    }
    // The device's answer to what the gateway sent, as text.
    static std::string from_gateway(hvratest::TcpPanelPeer& device, size_t at_least) {
        const std::vector<uint8_t> got = device.received(at_least);
        return std::string(got.begin(), got.end());
    }
    std::vector<pid_t> children() const {
        std::vector<pid_t> out;
        for (const auto& p : hvratest::process_table())
            if (p.ppid == gateway_.pid() && hvratest::process_alive(p.pid)) out.push_back(p.pid);
        return out;
    }
    // The children of the section without a link, as their stand-in bodies name themselves.
    std::vector<pid_t> without_link() const {
        std::vector<pid_t> out;
        const std::string output = gateway_.output();
        for (const std::string body : {"local_listener", "local_speaker"}) {
            const std::string mark = "[hvrad] " + body + " for section 'LINKLOCAL' is not built yet: pid ";
            const size_t at = output.rfind(mark);
            if (at != std::string::npos) out.push_back(std::stoi(output.substr(at + mark.size())));
        }
        return out;
    }
    hvratest::Process gateway_;
};

constexpr const char* kPosted = "Response Status: LNKT-0000\n\n";

TEST_F(SharedLink, WholeSectionStartsAgainAfterItsDelayWhileTheOtherIsServed) {
    hvratest::TcpPanelPeer device = hvratest::TcpPanelPeer::listening(kDevicePort);
    ASSERT_NO_FATAL_FAILURE(start(kWholeSection));
    ASSERT_TRUE(device.accept_gateway());
    ASSERT_TRUE(hvratest::wait_until([] { return lines_with("LINKTCP|LINKUP|1") == 1; }))
        << "the link is up, with keep-alive on";
    ASSERT_TRUE(hvratest::wait_until([&] { return children().size() == 6; })) << "four children and two";
    // Speaker and line children all reach the device over the one link.
    EXPECT_EQ(send("LINKTCP", "to speaker"), kPosted);
    EXPECT_EQ(send("LINKTCP", "to helper 1", "1"), kPosted);
    const std::string both = from_gateway(device, 24);
    EXPECT_NE(both.find("to speaker\n"), std::string::npos) << both;
    EXPECT_NE(both.find("to helper 1\n"), std::string::npos) << both;
    ASSERT_TRUE(device.send({'u', 'p', '\n'}));
    ASSERT_TRUE(hvratest::wait_until([] { return lines_with("LINKTCP|RECDGRAM|up") == 1; }));

    // The listener dies: its section stops whole, the link with it.
    // Once it has handed on the line it waits in its read again.
    pid_t listener = 0;
    ASSERT_TRUE(
        hvratest::wait_until([&] { return (listener = hvratest::child_reading(gateway_.pid(), "socket:")) > 0; }));
    const std::vector<pid_t> before = children();
    kill(listener, SIGKILL);
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return gateway_.printed("LINKTESTGatewayutil->linktestsuitecheck restarting listener and speaker"); }));
    ASSERT_TRUE(hvratest::wait_until([&] { return children().size() == 2; })) << "only the other section's pair";
    const std::vector<pid_t> kept = children();
    // Meanwhile the other section is served, the waiting one answers "not posted".
    EXPECT_EQ(send("LINKLOCAL", "served"), kPosted);
    EXPECT_EQ(send("LINKTCP", "waits"), "Response Status: LNKT-5009\n\n");

    // After the delay: a new connection and four new children on it.
    ASSERT_TRUE(device.accept_gateway(10s));
    ASSERT_TRUE(hvratest::wait_until([] { return lines_with("LINKTCP|LINKUP|1") == 2; }));
    ASSERT_TRUE(hvratest::wait_until([&] { return children().size() == 6; }));
    for (const pid_t old : before)
        if (std::find(kept.begin(), kept.end(), old) == kept.end()) {
            EXPECT_FALSE(hvratest::process_alive(old)) << old;
        }
    EXPECT_EQ(send("LINKTCP", "again"), kPosted);
    EXPECT_EQ(from_gateway(device, 6), "again\n");
    EXPECT_TRUE(gateway_.printed("[hvrad] LNKT: Nothing to process in the last 300 µseconds, proceed with polling FSM "
                                 "evaluation"));
}

TEST_F(SharedLink, ALinkTheDeviceClosedIsOpenedAgainBeforeItsChildren) {
    hvratest::TcpPanelPeer device = hvratest::TcpPanelPeer::listening(kDevicePort);
    ASSERT_NO_FATAL_FAILURE(start(kChildByChild));
    ASSERT_TRUE(device.accept_gateway());
    ASSERT_TRUE(hvratest::wait_until([] { return lines_with("LINKTCP|LINKUP|1") == 1; }));
    std::vector<pid_t> local;
    ASSERT_TRUE(hvratest::wait_until([&] { return (local = without_link()).size() == 2; }));
    // The device hangs up: the listener ends, and every child of the link starts again on a new connection.
    device.hang_up();
    ASSERT_TRUE(device.accept_gateway(10s));
    ASSERT_TRUE(hvratest::wait_until([] { return lines_with("LINKTCP|LINKUP|1") == 2; }));
    EXPECT_EQ(send("LINKTCP", "to the speaker"), kPosted);
    EXPECT_EQ(send("LINKTCP", "to helper 0", "0"), kPosted);
    const std::string got = from_gateway(device, 27);
    EXPECT_NE(got.find("to the speaker\n"), std::string::npos) << got;
    EXPECT_NE(got.find("to helper 0\n"), std::string::npos) << got;
    EXPECT_EQ(without_link(), local) << "the section without a link keeps its children";
    for (const pid_t pid : local) EXPECT_TRUE(hvratest::process_alive(pid)) << pid;
    EXPECT_FALSE(gateway_.printed("restarting listener and speaker"));
}

TEST_F(SharedLink, AMicrosecondWaitOfASecondAndMore) {
    hvratest::TcpPanelPeer device = hvratest::TcpPanelPeer::listening(kDevicePort);
    ASSERT_NO_FATAL_FAILURE(start(kLongWait));
    ASSERT_TRUE(hvratest::wait_until([&] {
        return gateway_.printed("[hvrad] LNKT: Nothing to process in the last 1500000 µseconds");
    }));
    EXPECT_FALSE(gateway_.printed("select failed"));
    EXPECT_EQ(send("LINKLOCAL", "served"), kPosted);
}

}  // namespace linktest
