// The EIB gateway as a process in the sandbox, with a real main database
// manager on a seeded database and a real core behind a recording proxy, and
// its real children: TP-UART sections on the test driver kit over a
// simulated interface chip on a pseudo-terminal, eibd sections writing to a
// real knxd on a dummy bus and listening to a notify stream the test serves.
// Raw command requests and their exact answers and where each command went,
// telegrams from the chip and frames of the stream and what reaches the
// core, lines injected into a listener's pipe, keep-alive, restarts and
// their limit, and SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EIButil.h"
#include "fsmcore_client.h"
#include "eib_gateway_fixture.h"
#include "knxd_bus.h"
#include "tpuart_simulator.h"
#include "tpuart_test_kit.h"
#include "dbsettings_eib.h"

using namespace std::chrono_literals;
using hvratest::Process;

namespace {

constexpr int kNotifyPort = 45221;

// Sections 1-5, each with a property; group objects on sections 1 and 3.
// TOLMARTPUART takes the default serial port 4001, TOLMARTPUART2 port 4002;
// eibeibd-floor1 has neither a notify port nor a URL.
const char* kSeed =
    "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
    "(1, 'TOLMARTPUART', 'a', 'EIB', 1), (2, 'TOLMARTPUART2', 'b', 'EIB', 1), (3, 'EIBEIBD', 'c', 'EIB', 1), "
    "(4, 'KNXOTHER', 'd', 'EIB', 1), (5, 'eibeibd-floor1', 'e', 'EIB', 1), (6, 'EIBEIBD9', 'off', 'EIB', 0);"
    "INSERT INTO HVRA_EIB_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES ('HVRA_EIBGROUPS_ADDRESSLEVEL_NOTATION', "
    "'3-Level', 1), ('HVRA_EIB_TPUART_SERIALPORT', '4002', 2), ('HVRA_EIB_EIBDTPUART_LOCATIONIP', '127.0.0.1', 3), "
    "('HVRA_EIB_EIBDTPUART_LOCATIONPORT', '45221', 3), ('HVRA_EIB_EIBDTPUART_LOCATIONURL', 'local:/tmp/eib', 3), "
    "('X', '1', 4), ('HVRA_EIB_EIBDTPUART_LOCATIONIP', '127.0.0.1', 5), ('X', '1', 6);"
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, VALUES_TYPE, MSP, COMMUNICATIONSECTION_ID) VALUES "
    "(901, 'light', 'EIBGROUP', 'EIS_1_Switching', '1/1/1', 3), (902, 'level', 'EIBGROUP', '6', '1/1/2', 3), "
    "(903, 'twin', 'EIBGROUP', '1', '2/2/2', 3), (904, 'twin', 'EIBGROUP', '1', '2/2/2', 3), "
    "(905, 'elsewhere', 'EIBGROUP', '1', '1/1/1', 1), (906, 'dimmer', 'EIBGROUP', '6', '1/1/5', 1);";

// What the TP-UART children hand their driver kit, one line each:
// "connect <port> <pid>", "write <port> <group> <value hex> <type>", "read <port> <group> <type>".
constexpr const char* kKitLog = "/tmp/tpuart-kit.log";
// A group the kit refuses to write.
constexpr uint16_t kRefusedGroup = 0x7FFF;  // 15/7/255

void note(const std::string& line) {
    const std::string text = line + "\n";
    const UniqueFd out(open(kKitLog, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (out) (void)!write(out.get(), text.data(), text.size());
}

// The kit of the gateway's TP-UART children: the test kit on the chip's
// pseudo-terminal, with every call noted in the kit log by serial port.
class NotingKit final : public TpuartKit {
public:
    explicit NotingKit(std::string device) : device_(std::move(device)) {}
    int connect(uint16_t port) override {
        port_ = port;
        inner_ = std::make_unique<hvratest::TpuartTestKit>(device_);
        note("connect " + std::to_string(port) + " " + std::to_string(getpid()));
        return inner_->connect(port);
    }
    uint32_t next_cid() override { return inner_ ? inner_->next_cid() : 0; }
    int group_write(uint32_t, uint16_t group, std::span<const uint8_t> value, uint8_t eis_type, uint8_t) override {
        if (group == kRefusedGroup) return 5;
        note("write " + std::to_string(port_) + " " + std::to_string(group) + " " +
             convert_eibdatagramtohexstring(value) + " " + std::to_string(eis_type));
        return 0;
    }
    int group_read(uint32_t, uint16_t group, uint8_t eis_type) override {
        note("read " + std::to_string(port_) + " " + std::to_string(group) + " " + std::to_string(eis_type));
        return 0;
    }
    int listen(uint32_t cid, uint16_t group, tpuart_put_status callback, uint8_t eis_type) override {
        return inner_ ? inner_->listen(cid, group, callback, eis_type) : 3;
    }

private:
    std::string device_;
    uint16_t port_ = 0;
    std::unique_ptr<hvratest::TpuartTestKit> inner_;
};

// The EIBD gateway's notify port as the test plays it: it accepts the eibd
// listener and sends it frame texts, in chunks of the test's choosing.
class NotifyServer {
public:
    bool listen() {
        fd_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kNotifyPort);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return fd_ && bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_.get(), 8) == 0;
    }
    // The next listener that connects, within the time.
    bool accept_client(std::chrono::milliseconds timeout = 10s) {
        pollfd p{fd_.get(), POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
        client_.reset(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        return static_cast<bool>(client_);
    }
    void send_text(const std::string& text) { ASSERT_TRUE(send_whole(client_.get(), text)); }
    void close_client() { client_.reset(); }

private:
    UniqueFd fd_;
    UniqueFd client_;
};

std::string frame_hex(uint16_t source, uint16_t destination, bool group, const std::vector<uint8_t>& apdu) {
    return convert_eibdatagramtohexstring(hvratest::TpuartSimulator::frame(source, destination, group, apdu));
}

class EibGateway : public eibtest::EibGatewayFixture {
protected:
    void SetUp() override {
        EibGatewayFixture::SetUp();
        hvratest::write_file(kKitLog, "");
    }
    void TearDown() override {
        EibGatewayFixture::TearDown();
        knxd_.stop();
    }

    void start_all(bool seeded = true) {
        ASSERT_NO_FATAL_FAILURE(knxd_.start());
        ASSERT_TRUE(notify_.listen());
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core(seeded ? kSeed : nullptr));
        const std::string device = chip_.device_path();
        start_gateway_process([device, setup = child_setup_] {
            static NotingKit kit(device);
            install_tpuart_kit(&kit);
            if (setup) setup();
        });
    }
    // Serving once every TP-UART child has its kit, the TP-UART listener has
    // registered its groups and the eibd listener is connected.
    void start_serving() {
        ASSERT_NO_FATAL_FAILURE(start_all());
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] EIBGateway service loop started pid=")));
        ASSERT_TRUE(notify_.accept_client());
        ASSERT_TRUE(hvratest::wait_until([this] {
            return kit_children(4001).size() >= 2 && kit_children(4002).size() >= 2 && eibd_listener() > 0 &&
                   gateway_.printed("[hvrad] Registered 2 EIB addresses for listening to TPUART driver, 0 failed");
        }));
    }

    struct Exchange {
        std::string reply;
        bool closed = false;
    };
    // Sends `text` and reads until the gateway closes.
    static Exchange raw(const std::string& text, bool then_close_writing = false) {
        Exchange out;
        const UniqueFd fd(make_localtcpclient_socket(ghvra_eibcommand_socket_file));
        if (!fd || !send_whole(fd.get(), text)) return out;
        if (then_close_writing) shutdown(fd.get(), SHUT_WR);
        const IoDeadline deadline = std::chrono::steady_clock::now() + 10s;
        char buffer[1024];
        for (;;) {
            const ssize_t n = recv_before(fd.get(), buffer, sizeof buffer, deadline);
            if (n <= 0) {
                out.closed = n == 0 || errno == ECONNRESET;
                return out;
            }
            out.reply.append(buffer, static_cast<size_t>(n));
        }
    }
    static std::string command(const std::string& name, const std::string& section, const std::string& destination,
                               const std::string& type, const std::string& payload) {
        return "Request: " + name + "\nSectionName: " + section + "\nDestination: " + destination +
               "\nEISType: " + type + "\nPayload: " + payload + "\n\n";
    }

    static std::vector<std::string> kit_lines() {
        std::vector<std::string> out;
        std::istringstream in(hvratest::read_file(kKitLog));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    static bool kit_noted_soon(const std::string& line) {
        return hvratest::wait_until([&] {
            for (const std::string& l : kit_lines())
                if (l == line) return true;
            return false;
        });
    }
    // The TP-UART children that connected to the kit with `port`, oldest first.
    static std::vector<pid_t> kit_children(int port) {
        std::vector<pid_t> out;
        const std::string mark = "connect " + std::to_string(port) + " ";
        for (const std::string& l : kit_lines())
            if (l.rfind(mark, 0) == 0) out.push_back(std::stoi(l.substr(mark.size())));
        return out;
    }
    // A child that holds its pipe end with `access` and no other: a child
    // just forked holds the gateway's ends of every pipe for a moment.
    static bool holds_only(pid_t pid, int access) {
        return pipe_end(pid, access) && !pipe_end(pid, access == O_RDONLY ? O_WRONLY : O_RDONLY);
    }
    // The latest living child among `candidates` that holds its pipe with `access`.
    pid_t holding(const std::vector<pid_t>& candidates, int access) const {
        for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
            if (hvratest::process_alive(*it) && holds_only(*it, access)) return *it;
        return 0;
    }
    pid_t tpuart_speaker(int port) const { return holding(kit_children(port), O_RDONLY); }
    pid_t tpuart_listener(int port) const { return holding(kit_children(port), O_WRONLY); }
    // The latest eibd listener of EIBEIBD (the only one that gets connected).
    pid_t eibd_listener() const {
        const std::string out = gateway_.output();
        const std::string mark = "[hvrad] EIB listener from EIBD service loop started pid=";
        const size_t at = out.rfind(mark);
        return at == std::string::npos ? 0 : std::stoi(out.substr(at + mark.size()));
    }
    // The eibd speakers: the gateway's speakers without a TP-UART kit.
    std::vector<pid_t> eibd_speakers() const {
        std::vector<pid_t> tpuart = kit_children(4001);
        for (pid_t p : kit_children(4002)) tpuart.push_back(p);
        std::vector<pid_t> out;
        for (const auto& p : hvratest::process_table()) {
            if (p.ppid != gateway_.pid() || std::find(tpuart.begin(), tpuart.end(), p.pid) != tpuart.end()) continue;
            if (holds_only(p.pid, O_RDONLY)) out.push_back(p.pid);
        }
        return out;
    }
    // Run in the gateway's process before its body, and so in every child.
    std::function<void()> child_setup_;
    hvratest::TpuartSimulator chip_;
    hvratest::KnxdBus knxd_;
    NotifyServer notify_;
};

TEST_F(EibGateway, NoSectionEndsTheProcess) {
    ASSERT_NO_FATAL_FAILURE(start_all(false));
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 1));
    EXPECT_TRUE(gateway_.printed("EIBGatewayutil->perform_EIBGateway error: no EIB/KNX communication way defined"));
}

TEST_F(EibGateway, CommandsAndTheirAnswers) {
    ASSERT_NO_FATAL_FAILURE(start_serving());
    EXPECT_TRUE(gateway_.printed("[hvrad] Found 5 communication ways for EIB/KNX bus"));
    EXPECT_TRUE(gateway_.printed("EIB Communication section type unsupported 'KNXOTHER'"));
    const std::string set = "SENDEIBUSSETDATAGRAM";
    const std::string get = "SENDEIBUSGETDATAGRAM";
    struct Case {
        std::string request;
        std::string answer;    // "" for a connection closed unanswered
        std::string kit_line = {};  // what a TP-UART speaker then hands its kit
        int knx_apdu = -1;          // or: the APDU's second byte of what knxd then carries, to group `knx_group`
        uint16_t knx_group = 0;
    };
    const Case cases[] = {
        {command(set, "TOLMARTPUART", "1/1/1", "1", "1"), "Response Status: EIBG-000\n\n", "write 4001 2305 01 1"},
        {command(get, "EIBEIBD", "1/2/3", "EIS_5_Value", "0"), "Response Status: EIBG-000\n\n", "", 0x00, 0x0A03},
        {command(set, "EIBEIBD", "1/1/2", "6", "42"), "Response Status: EIBG-000\n\n", "", 0x80, 0x0902},
        {command(get, "TOLMARTPUART", "1/1/5", "6", "0"), "Response Status: EIBG-000\n\n", "read 4001 2309 8"},
        // The exact name first, in any case; the prefix rule after it.
        {command(set, "tolmartpuart2", "1/1/3", "1", "0"), "Response Status: EIBG-000\n\n", "write 4002 2307 00 1"},
        {command(set, "TOLMARTPUART7", "1/1/4", "1", "0"), "Response Status: EIBG-000\n\n", "write 4001 2308 00 1"},
        {command(set, "TOLMARTPUART", "1/1/x", "1", "1"), "Response Status: EIBG-111\n\n"},
        {command(set, "TOLMARTPUART", "1/1/1", "EIS_99", "1"), "Response Status: EIBG-112\n\n"},
        {command(set, "TOLMARTPUART", "1/1/1", "1", "2"), "Response Status: EIBG-113\n\n"},
        {command(set, "NOSUCH", "1/1/1", "1", "1"), "Response Status: EIBG-110\n\n"},
        {command(set, "KNXOTHER", "1/1/1", "1", "1"), "Response Status: EIBG-110\n\n"},
        {command("SENDEIBUSMAGIC", "TOLMARTPUART", "1/1/1", "1", "1"), "Response Status: EIBG-108\n\n"},
        // Malformed: no answer.
        {command(set, "TOLMARTPUART", "1/1/1", "1", "1").substr(0, 86) + "\nPayload: 2\n\n", ""},
        {"Request: " + set + "\nSectionName: TOLMARTPUART\nDestination: 1/1/1\nEISType: 1\nPayload: 1\nPayload: 2\n\n", ""},
        {command(set, "TOLMARTPUART|1", "1/1/1", "1", "1"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const size_t frames = knxd_.frames().size();
        const Exchange e = raw(c.request);
        EXPECT_TRUE(e.closed);
        EXPECT_EQ(e.reply, c.answer);
        if (!c.kit_line.empty()) {
            EXPECT_TRUE(kit_noted_soon(c.kit_line));
        }
        if (c.knx_apdu >= 0) {
            const auto seen = knxd_.wait_for_frames(frames + 1);
            ASSERT_GT(seen.size(), frames);
            EXPECT_TRUE(seen[frames].group);
            EXPECT_EQ(seen[frames].destination, c.knx_group);
            EXPECT_EQ(seen[frames].apdu.at(1), c.knx_apdu);
        }
    }
    EXPECT_EQ(knxd_.frames().back().apdu, (std::vector<uint8_t>{0x00, 0x80, 0x2A}));
    EXPECT_TRUE(gateway_.printed("No communication section named 'NOSUCH' found"));
    EXPECT_TRUE(gateway_.printed("[hvrad] New request on local EIBGateway socket <"));
    EXPECT_TRUE(gateway_.printed(">: Request: 'SENDEIBUSSETDATAGRAM', Section: 'TOLMARTPUART', Destination: '1/1/1', "
                                 "EISType: '1', Payload: '1'"));
    EXPECT_FALSE(gateway_.printed("Request: 'SENDEIBUSMAGIC'")) << "a word not served is answered before it is logged";
    EXPECT_TRUE(gateway_.printed("not a local well formed request, request tag: 'Payload: 2' not parsed as '\\n'"));

    // Only the request line, then the end: the warning names the tag that is missing.
    EXPECT_EQ(raw("Request: " + set + "\n", true).reply, "");
    EXPECT_TRUE(printed_soon("request tag: '' not parsed as 'SectionName: '"));

    // A client that sends nothing is dropped after its deadline; the gateway serves on.
    const UniqueFd silent(make_localtcpclient_socket(ghvra_eibcommand_socket_file));
    char byte;
    EXPECT_EQ(recv_before(silent.get(), &byte, 1, std::chrono::steady_clock::now() + 15s), 0);
    EXPECT_EQ(raw(command(set, "TOLMARTPUART", "1/1/1", "1", "0")).reply, "Response Status: EIBG-000\n\n");
}

TEST_F(EibGateway, FullSpeakerPipeAnswers109) {
    ASSERT_NO_FATAL_FAILURE(start_serving());
    const std::string set = command("SENDEIBUSSETDATAGRAM", "EIBEIBD", "1/1/1", "1", "1");
    // Full pipes: the stopped speakers read nothing; their pipes are made
    // small. All four (two eibd, one per TP-UART kit) must have started: a
    // speaker left running keeps its pipe empty.
    std::vector<pid_t> stopped;
    ASSERT_TRUE(hvratest::wait_until([&] {
        stopped = eibd_speakers();
        for (const int port : {4001, 4002})
            if (const pid_t speaker = tpuart_speaker(port)) stopped.push_back(speaker);
        return stopped.size() == 4;
    }));
    for (const pid_t speaker : stopped) {
        const UniqueFd end = pipe_end(speaker, O_RDONLY);
        ASSERT_TRUE(end);
        ASSERT_GT(fcntl(end.get(), F_SETPIPE_SZ, 4096), 0);
        kill(speaker, SIGSTOP);
    }
    int posted = 0;
    std::string answer;
    while ((answer = raw(set).reply) == "Response Status: EIBG-000\n\n" && posted < 1000) ++posted;
    EXPECT_EQ(answer, "Response Status: EIBG-109\n\n");
    EXPECT_GT(posted, 10);
    EXPECT_TRUE(gateway_.printed("EIBGatewayutil->perform_EIBGateway error: write failed with error"));
    for (const pid_t speaker : stopped) kill(speaker, SIGCONT);
}

TEST_F(EibGateway, ListenerLinesReachTheCore) {
    ASSERT_NO_FATAL_FAILURE(start_serving());
    const UniqueFd pipe = pipe_end(eibd_listener(), O_WRONLY);
    ASSERT_TRUE(pipe);
    const auto put = [&](const std::string& bytes) {
        ASSERT_EQ(write(pipe.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };
    // Two lines in one read.
    put("RECDGRAM|SOURCEPHYSICALADDRESS_UNKNOWN|1/1/1|MULTICASTGROUP|1|01\n"
        "RECDGRAM|1.1.5|1/1/2|MULTICASTGROUP|1|7F\n");
    ASSERT_TRUE(hvratest::wait_until([&] { return received().size() == 2; }));
    // One line over two reads, around a line of another kind.
    put("RECDGRAM|1.1.5|1/1/1|MULTI");
    ASSERT_TRUE(printed_soon("From EIB/KNX bus listener 'EIBEIBD' 'RECDGRAM|1.1.5|1/1/1|MULTI'"));
    put("CASTGROUP|1|00\n");
    ASSERT_TRUE(hvratest::wait_until([&] { return received().size() == 3; }));
    const auto r = received();
    EXPECT_EQ(r[0], (std::vector<std::string>{"1/1/1", "901", "1"}));
    EXPECT_EQ(r[1], (std::vector<std::string>{"1/1/2", "902", "127"}));
    EXPECT_EQ(r[2], (std::vector<std::string>{"1/1/1", "901", "0"}));

    // Lines that reach nobody, each with its line.
    put("RECDGRAM|1.1.5|1/7/7|MULTICASTGROUP|1|01\n");
    ASSERT_TRUE(printed_soon("No Halvora - Object found with the group address '1/7/7' for the communication "
                             "section 'EIBEIBD'"));
    put("RECDGRAM|1.1.5|2/2/2|MULTICASTGROUP|1|01\n");
    ASSERT_TRUE(printed_soon("more than one EIBGroup object with same group address found on database"));
    put("RECDGRAM|1.1.5|1.1.9|PHYSICALADDRESSREAD|0|00\n");
    ASSERT_TRUE(printed_soon("unknown or unimplemented FrameType 'PHYSICALADDRESSREAD' from eiblisteners (source "
                             "physical address '1.1.5', destination '1.1.9', payload '00'), ignoring notify"));
    put("NOTIFY|x\nRECDGRAM|1.1.5|1/1/1\n");
    ASSERT_TRUE(printed_soon("unknown Request 'NOTIFY' from eiblisteners, ignoring notify"));
    ASSERT_TRUE(printed_soon("strtok failed parsing 'FrameType' tag"));
    EXPECT_EQ(received().size(), 3u);

    // A listener that fills its buffer without ending a line ends the gateway.
    const std::string endless(262144 + 4096, 'A');
    for (size_t at = 0; at < endless.size(); at += 4096) put(endless.substr(at, 4096));
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 1));
    EXPECT_TRUE(gateway_.printed("buffer overflow reading the current datagram from eib listener"));
}

TEST_F(EibGateway, TheEibdListenerReportsEachFrameOfTheStreamOnce) {
    ASSERT_NO_FATAL_FAILURE(start_serving());
    const std::string on = frame_hex(0x1105, 0x0901, true, {0x00, 0x81});          // 1/1/1 <- 1
    const std::string level = frame_hex(0x1105, 0x0902, true, {0x00, 0x80, 0x2A}); // 1/1/2 <- 42
    const std::string off = frame_hex(0x1106, 0x0901, true, {0x00, 0x80});         // 1/1/1 <- 0
    const std::string read = frame_hex(0x1105, 0x0901, true, {0x00, 0x00});        // a read of 1/1/1
    const std::string property = frame_hex(0x1105, 0x1109, false, {0x03, 0xD5, 0x00, 0x0B, 0x10, 0x01});
    std::string broken = on;
    broken[broken.size() - 1] = broken.back() == '0' ? '1' : '0';

    // Two frames in one send; one frame over two sends; a frame with a bad
    // check octet; a read; a frame to one device.
    notify_.send_text(on + level);
    ASSERT_TRUE(hvratest::wait_until([&] { return received().size() == 2; }));
    notify_.send_text(broken + read + off.substr(0, 7));
    ASSERT_TRUE(printed_soon("Received datagram '" + read + "'"));
    notify_.send_text(off.substr(7) + property);
    ASSERT_TRUE(hvratest::wait_until([&] { return received().size() >= 3; }));
    ASSERT_TRUE(printed_soon("unknown or unimplemented FrameType 'UNICASTPROPERTY' from eiblisteners (source physical "
                             "address '1.1.5', destination '1.1.9'"));
    EXPECT_EQ(received(), (std::vector<std::vector<std::string>>{
                              {"1/1/1", "901", "1"}, {"1/1/2", "902", "42"}, {"1/1/1", "901", "0"}}));
    EXPECT_TRUE(gateway_.printed("EIBModules->perform_module_eiblistener_eibd_tpuart Decoded datagram from EIB "
                                 "'RECDGRAM|1.1.5|1/1/2|MULTICASTGROUP|   8|2A"));

    // The EIBD gateway going away ends the listener; the gateway starts a new one, which connects again.
    const pid_t before = eibd_listener();
    notify_.close_client();
    ASSERT_TRUE(printed_soon("EIBModules->perform_module_eiblistener_eibd_tpuart recv reading response failed with "
                             "error 'Success' for BusMonitor (server shutdown)"));
    ASSERT_TRUE(printed_soon("[hvrad] The " + std::to_string(before) + " has exited, trying to reactivate it..."));
    ASSERT_TRUE(notify_.accept_client());
    ASSERT_TRUE(hvratest::wait_until([&] { return eibd_listener() != before; }));
    notify_.send_text(level);
    ASSERT_TRUE(hvratest::wait_until([&] { return received().size() == 4; }));
}

TEST_F(EibGateway, AnEibdGatewayThatKeepsDyingIsReadAgainOnceBack) {
    ASSERT_NO_FATAL_FAILURE(start_serving());
    // The EIBD gateway killed again and again (each new one dies at once):
    // the listener's stream ends at every start, past the restart limit.
    const std::string limit_line = "EIBGatewayutil->eibsuitecheck with error: loop counter for EIBD-TPUART "
                                   "connections limit reached";
    notify_.close_client();
    const size_t streams = 8;
    for (size_t i = 0; i < streams; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(notify_.accept_client(15s)) << "tried again";
        notify_.close_client();
    }
    EXPECT_TRUE(gateway_.printed(limit_line));
    // The EIBD gateway is back for good.
    ASSERT_TRUE(notify_.accept_client(15s)) << "connected within seconds of the EIBD gateway's return";
    const size_t before = received().size();
    notify_.send_text(frame_hex(0x1105, 0x0901, true, {0x00, 0x81}));
    ASSERT_TRUE(hvratest::wait_until([&] { return received().size() == before + 1; }));
    EXPECT_EQ(received().back(), (std::vector<std::string>{"1/1/1", "901", "1"}));
    EXPECT_EQ(count(limit_line), 1u) << "one line for the change, not one per try";
}

TEST_F(EibGateway, ABurstFromTheTpuartChipReachesTheCoreOnceAndInOrder) {
    ASSERT_NO_FATAL_FAILURE(start_serving());
    using Sim = hvratest::TpuartSimulator;
    std::vector<uint8_t> line;
    std::vector<std::vector<std::string>> expected;
    const auto add = [&](const std::vector<uint8_t>& bytes) { line.insert(line.end(), bytes.begin(), bytes.end()); };
    for (uint8_t v = 1; v <= 60; ++v) {
        add(Sim::group_write(0x1101, 0x0905, {v}, false));  // 1/1/5, EIS 6
        expected.push_back({"1/1/5", "906", std::to_string(v)});
        add({Sim::kAcknowledge});
        if (v % 10 == 0) {
            add(Sim::group_write(0x1101, 0x0901, {static_cast<uint8_t>(v / 10 % 2)}, true));  // 1/1/1, EIS 1
            expected.push_back({"1/1/1", "905", std::to_string(v / 10 % 2)});
            add(Sim::group_write(0x1101, 0x0909, {1}, true));  // a group nobody registered
        }
    }
    chip_.send(line);
    ASSERT_TRUE(hvratest::wait_until([&] { return received().size() >= expected.size(); }, 30s));
    EXPECT_EQ(received(), expected);
    EXPECT_FALSE(hvratest::wait_until([&] { return received().size() > expected.size(); }, 500ms));
    EXPECT_TRUE(gateway_.printed("EIBModules->perform_module_eiblistener_tpuart Decoded datagram from EIB/KNX "
                                 "'RECDGRAM|SOURCEPHYSICALADDRESS_UNKNOWN|1/1/5|MULTICASTGROUP|1|3C"));
}

TEST_F(EibGateway, SpeakersEndOnARefusedCommandAndAreRestarted) {
    ASSERT_NO_FATAL_FAILURE(start_serving());
    // The kit refuses the group: the TP-UART speaker ends, and a new one serves.
    const pid_t tpuart = tpuart_speaker(4002);
    ASSERT_GT(tpuart, 0);
    EXPECT_EQ(raw(command("SENDEIBUSSETDATAGRAM", "TOLMARTPUART2", "15/7/255", "1", "1")).reply,
              "Response Status: EIBG-000\n\n");
    ASSERT_TRUE(printed_soon("EIBModules->perform_module_eibspeaker_tpuart tpuart_sendeibdatagram failed"));
    ASSERT_TRUE(printed_soon("[hvrad] The " + std::to_string(tpuart) + " has exited, trying to reactivate it..."));
    ASSERT_TRUE(hvratest::wait_until([&] { return tpuart_speaker(4002) > 0 && tpuart_speaker(4002) != tpuart; }));
    EXPECT_EQ(raw(command("SENDEIBUSSETDATAGRAM", "TOLMARTPUART2", "1/1/6", "1", "1")).reply,
              "Response Status: EIBG-000\n\n");
    EXPECT_TRUE(kit_noted_soon("write 4002 2310 01 1"));

    // A line without its fields written straight into an eibd speaker's pipe ends it.
    const std::vector<pid_t> eibd = eibd_speakers();
    ASSERT_FALSE(eibd.empty());
    {
        const UniqueFd into = pipe_end(eibd[0], O_RDONLY, O_WRONLY);
        ASSERT_TRUE(into);
        const std::string bad = "SETVALUE|1/1/1\n";
        ASSERT_EQ(write(into.get(), bad.data(), bad.size()), static_cast<ssize_t>(bad.size()));
    }
    ASSERT_TRUE(printed_soon("EIBModules->perform_module_eibspeaker_eibd_tpuart read failed parsing 'EISType' tag"));
    ASSERT_TRUE(printed_soon("[hvrad] The " + std::to_string(eibd[0]) + " has exited, trying to reactivate it..."));
    ASSERT_TRUE(hvratest::wait_until([&] { return eibd_speakers().size() == 2; }));

    // The section without a URL sends through the default one, knxd's local socket.
    EXPECT_TRUE(gateway_.printed("No eibd_tpuart_localtion_url property defined for this gateway: using default "
                                 "local:/tmp/eib"));
    const size_t frames = knxd_.frames().size();
    EXPECT_EQ(raw(command("SENDEIBUSSETDATAGRAM", "eibeibd-floor1", "1/1/7", "6", "7")).reply,
              "Response Status: EIBG-000\n\n");
    const auto seen = knxd_.wait_for_frames(frames + 1);
    ASSERT_GT(seen.size(), frames);
    EXPECT_EQ(seen[frames].destination, 0x0907);
    EXPECT_EQ(seen[frames].apdu, (std::vector<uint8_t>{0x00, 0x80, 0x07}));
}

// The gateway as the suite's user meets Debian's knxd: its socket belongs to
// knxd's user with mode 0755, so a connect is refused. Here the gateway runs
// as root without the capability that passes over file modes, and knxd's
// socket is another user's: the same refusal. A command for the section is
// answered EIBG-109, and so is the SETVALUE through the core, with a line
// naming the URL and the cause; once the socket is open to everyone (as
// knxd.socket makes /run/knx), the next command reaches the bus.
TEST_F(EibGateway, AnEibdSectionWhoseDaemonSocketIsClosedToTheGatewayAnswersFailure) {
    child_setup_ = [] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (syscall(SYS_capget, &header, data) != 0) _exit(90);
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            data[cap / 32].effective &= ~(1u << (cap % 32));
            data[cap / 32].permitted &= ~(1u << (cap % 32));
        }
        if (syscall(SYS_capset, &header, data) != 0) _exit(91);
    };
    ASSERT_NO_FATAL_FAILURE(start_serving());
    ASSERT_EQ(chown("/tmp/eib", 65534, 65534), 0);
    ASSERT_EQ(chmod("/tmp/eib", 0755), 0);
    const std::string refused = "EIBGatewayutil->perform_EIBGateway error: the KNX daemon at 'local:/tmp/eib' cannot "
                                "be reached: Permission denied";
    const size_t frames = knxd_.frames().size();
    EXPECT_EQ(raw(command("SENDEIBUSSETDATAGRAM", "EIBEIBD", "1/1/1", "1", "1")).reply,
              "Response Status: EIBG-109\n\n");
    EXPECT_EQ(count(refused), 1u) << gateway_.output();
    hvratest::Process call = hvratest::Process::fork_function([] {
        return fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_RUNONELEMENT,
                               {"901", "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}, nullptr,
                               FSMCORE_WAITTIME);
    });
    const int status = call.wait(30s);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), eibg::kWriteFailed);
    EXPECT_EQ(count(refused), 2u) << gateway_.output();

    ASSERT_EQ(chmod("/tmp/eib", 0777), 0);
    EXPECT_EQ(raw(command("SENDEIBUSSETDATAGRAM", "EIBEIBD", "1/1/1", "1", "1")).reply,
              "Response Status: EIBG-000\n\n");
    const auto seen = knxd_.wait_for_frames(frames + 1);
    ASSERT_EQ(seen.size(), frames + 1);
    EXPECT_EQ(seen[frames].destination, 0x0901);
}

TEST_F(EibGateway, AnEibdListenerWithoutItsPortEndsAndIsRestartedPaced) {
    ASSERT_NO_FATAL_FAILURE(start_serving());
    const std::string line = "EIBModules->perform_module_eiblistener_eibd_tpuart error: no eibd_tpuart_location_port "
                             "property defined for this gateway";
    // Uncounted (the section is not named exactly EIBEIBD): again and again, a second or so apart.
    ASSERT_TRUE(hvratest::wait_until([&] { return count(line) >= 3; }, 15s));
    EXPECT_FALSE(gateway_.printed("limit reached"));
    EXPECT_TRUE(gateway_.running());
}

TEST_F(EibGateway, KeepAliveAnswersTheCore) {
    ASSERT_NO_FATAL_FAILURE(start_serving());
    kill(gateway_.pid(), SIGRTMAX - 3);
    ASSERT_TRUE(hvratest::wait_until([&] { return proxy_.count(fsmreq::PROCESSKEEPALIVERESPONSE) == 1; }));
    EXPECT_EQ(proxy_.named(fsmreq::PROCESSKEEPALIVERESPONSE)[0].params.at(0), "EIBGateway");
    EXPECT_TRUE(gateway_.printed("[hvrad] EIBGateway received a HVRA_PROCESS_SIGALIVE_REQUEST from watchdog"));
}

TEST_F(EibGateway, RestartsAreCountedForExactNamesAndPastTheLimitWait) {
    ASSERT_NO_FATAL_FAILURE(start_serving());
    const pid_t speaker_before = tpuart_speaker(4001);
    // Five counted restarts of the TOLMARTPUART listener; its speaker stays.
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        const pid_t old = tpuart_listener(4001);
        ASSERT_GT(old, 0);
        kill(old, SIGKILL);
        ASSERT_TRUE(printed_soon("[hvrad] The " + std::to_string(old) + " has exited, trying to reactivate it..."));
        ASSERT_TRUE(hvratest::wait_until([&] { return tpuart_listener(4001) > 0 && tpuart_listener(4001) != old; }));
    }
    EXPECT_EQ(tpuart_speaker(4001), speaker_before);
    EXPECT_TRUE(hvratest::process_alive(speaker_before));
    // The sixth exit is answered by the limit line, and by no new child at once.
    const std::string limit_line = "EIBGatewayutil->eibsuitecheck with error: loop counter for TOLMAR connections "
                                   "limit reached, stop the cyclical startup of communication sections to avoid out "
                                   "of memory...";
    // A child's end reaches the gateway's loop before a command sent after
    // it: a command served is the sign that its suite check has run.
    const auto after_the_check = [&](pid_t killed) {
        ASSERT_TRUE(hvratest::wait_until([&] { return !hvratest::process_alive(killed); }));
        EXPECT_EQ(raw(command("SENDEIBUSSETDATAGRAM", "EIBEIBD", "1/1/1", "1", "1")).reply,
                  "Response Status: EIBG-000\n\n");
    };
    const pid_t last = tpuart_listener(4001);
    kill(last, SIGKILL);
    ASSERT_NO_FATAL_FAILURE(after_the_check(last));
    ASSERT_TRUE(printed_soon(limit_line));
    EXPECT_EQ(tpuart_listener(4001), 0);
    EXPECT_EQ(kit_children(4001).size(), 7u) << "the first pair and five listeners after it";

    // Past the limit the restarts wait rather than stop for good: the sixth
    // listener comes after a pause, an uncounted child is started again as
    // before, and its commands are posted again.
    ASSERT_TRUE(hvratest::wait_until([&] { return tpuart_listener(4001) > 0; }, 15s));
    const pid_t gone = tpuart_speaker(4002);
    kill(gone, SIGKILL);
    ASSERT_NO_FATAL_FAILURE(after_the_check(gone));
    ASSERT_TRUE(hvratest::wait_until([&] { return tpuart_speaker(4002) > 0 && tpuart_speaker(4002) != gone; }));
    EXPECT_EQ(raw(command("SENDEIBUSSETDATAGRAM", "TOLMARTPUART2", "1/1/1", "1", "1")).reply,
              "Response Status: EIBG-000\n\n");
    EXPECT_EQ(count(limit_line), 1u) << "one line for the change, not one per check";
}

TEST_F(EibGateway, SigtermLeavesNothing) {
    ASSERT_NO_FATAL_FAILURE(start_serving());
    std::vector<pid_t> children;
    for (const auto& p : hvratest::process_table())
        if (p.ppid == gateway_.pid()) children.push_back(p.pid);
    // A listener and a speaker for each of the four supported sections; the
    // eibeibd-floor1 listener comes and goes.
    EXPECT_GE(children.size(), 7u);
    EXPECT_LE(children.size(), 8u);
    EXPECT_EQ(raw(command("SENDEIBUSSETDATAGRAM", "TOLMARTPUART", "1/1/1", "1", "1")).reply, "Response Status: EIBG-000\n\n");
    const pid_t steady[] = {tpuart_speaker(4001), tpuart_listener(4001), eibd_listener()};
    kill(gateway_.pid(), SIGTERM);
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 0));
    EXPECT_TRUE(gateway_.printed("[hvrad] Total EIB request served: 0000000000"));
    for (const pid_t child : children) {
        EXPECT_TRUE(hvratest::wait_until([&] { return !hvratest::process_alive(child); })) << child;
    }
    for (const pid_t child : steady) {
        EXPECT_TRUE(gateway_.printed("[hvrad] Sending SIGTERM to process group " + std::to_string(child)));
        EXPECT_TRUE(gateway_.printed("[hvrad] Sending SIGKILL to process group " + std::to_string(child)));
    }
}

}  // namespace
