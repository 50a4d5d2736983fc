// The skeleton with a bus family of the tests' own, whose traits differ from
// the EIB gateway's wherever a trait can: a TCP command server, words with
// tags of their own and a secret tag, four-digit answers of another block, a
// loop timeout in microseconds with a polling step, every restart counted.
// Its children echo: the speaker passes each command line into a FIFO of its
// section and the listener reports what comes out of it as a RECDGRAM line,
// so a command goes all the way round through the skeleton.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "bus_child_launchers.h"
#include "gateway_request_client.h"
#include "gateway_skeleton.h"
#include "main_manager_fixture.h"
#include "testsupport.h"

using namespace managertest;
using namespace std::chrono_literals;

namespace {

const std::string kReceived = "/tmp/echotest-received";
const std::string kPolled = "/tmp/echotest-polled";
int echo_port = 45390;
int echo_timeout_us = 200000;
std::string echo_socket = "/tmp/hvra_variables/sockets/echotest.socket";  // not used: TCP
std::string echo_properties = "HVRA_SMSTOOL_CONFIGURATION";

void append(const std::string& path, const std::string& line) { std::ofstream(path, std::ios::app) << line << "\n"; }

std::string fifo_of(const gwskel::Section& section) { return "/tmp/echotest-" + section.Name; }

[[noreturn]] void echo_speaker(int endpoint, gwskel::Section section) {
    signal(SIGTERM, [](int) { _exit(0); });
    mkfifo(fifo_of(section).c_str(), 0600);
    const int fifo = open(fifo_of(section).c_str(), O_WRONLY);
    char bytes[4096];
    for (;;) {
        const ssize_t n = read(endpoint, bytes, sizeof bytes);
        if (n <= 0 || write(fifo, bytes, static_cast<size_t>(n)) != n) _exit(1);
    }
}

[[noreturn]] void echo_listener(int endpoint, gwskel::Section section) {
    signal(SIGTERM, [](int) { _exit(0); });
    mkfifo(fifo_of(section).c_str(), 0600);
    const int fifo = open(fifo_of(section).c_str(), O_RDWR);
    char bytes[4096];
    for (;;) {
        const ssize_t n = read(fifo, bytes, sizeof bytes);
        if (n <= 0) _exit(1);
        // Each command line comes back as a report, all in one write: the
        // parent must take every line of one read.
        std::string out;
        std::string_view rest(bytes, static_cast<size_t>(n));
        for (size_t nl; (nl = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(nl + 1))
            out += "RECDGRAM|" + std::string(rest.substr(0, nl)) + "\n";
        if (write(endpoint, out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(1);
    }
}

constexpr LauncherRow kListenerRow = launcher_rows::bus("start_ECHOTESTListenerDEFAULT");
constexpr LauncherRow kSpeakerRow = launcher_rows::bus("start_ECHOTESTSpeakerDEFAULT");
constexpr gwskel::LinkKind kKinds[] = {{"ECHODEFAULT", &kListenerRow, echo_listener, &kSpeakerRow, echo_speaker, 0}};
constexpr std::string_view kCounters[] = {"ECHOTEST"};

constexpr gwrequest::TagRow kEchoTags[] = {
    {"SectionName: ", "Section"}, {"Code: ", "Code", true}, {"Text: ", "Text"}};
std::optional<std::span<const gwrequest::TagRow>> tags_of(std::string_view word, const void*) {
    if (word == "SENDECHO" || word == "SENDQUIET") return std::span<const gwrequest::TagRow>(kEchoTags);
    return std::nullopt;
}

// The skeleton has logged the request, found its section and checked its word.
int serve(gwskel::Gateway& gateway, const gwrequest::Request& request, size_t section) {
    return gateway.post_to_speaker(section, "ECHO|" + request.values[2] + "\n");
}

constexpr std::string_view kFields[] = {"Request", "Word", "Text"};
void received(gwskel::Gateway& gateway, size_t index, std::span<const std::string_view> fields) {
    append(kReceived, gateway.low(index).Gateway.Name + "|" + std::string(fields[2]));
}
constexpr gwskel::ListenerKind kLines[] = {{"RECDGRAM", kFields, received}};

gwskel::Traits echo_traits() {
    gwskel::Traits t;
    t.process_name = "ECHOTESTGateway";
    t.file = "ECHOTESTGatewayutil";
    t.bus = "echotest";
    t.bus_upper = "ECHOTEST";
    t.ways_of = "ECHOTEST device";
    t.ways_for = "ECHOTEST device";
    t.children_of = "speak with ECHOTEST, restart it... ";
    t.listener_label = "ECHOTEST listener";
    t.keepalive_head = "ECHOTESTGateway->echotestgateway_sigkeep_handler";
    t.read_settings = [](const std::string&) {};
    t.socket_file = &echo_socket;
    t.tcp_port = &echo_port;
    t.loop_timeout = &echo_timeout_us;
    t.timeout_unit = gwskel::TimeoutUnit::Microseconds;
    t.idle_tag = "ECHT";
    t.polling = [](gwskel::Gateway&) { append(kPolled, "polled"); };
    t.section_type = "ECHOTEST";
    t.property_table = &echo_properties;
    t.max_sections = 2;
    t.loader = "parse_echotest_table";
    t.kinds = kKinds;
    t.restart_rule = gwskel::RestartRule::EveryRestart;
    t.restart_counters = kCounters;
    t.prefix = "ECHT";
    t.digits = 4;
    t.code_base = 4000;
    t.grammar.tags_of = tags_of;
    // SENDQUIET is a word of the grammar that no section serves.
    t.section_request = gwskel::Traits::SectionRequest{.served_word = "SENDECHO", .serve = serve};
    t.listener_kinds = kLines;
    t.reassembly_bytes = 16384;
    return t;
}
const gwskel::Traits kEchoTraits = echo_traits();

// The same family with its idle line at the debug level, with its polling
// step or with a step after each wake-up instead.
const std::string kPassed = "/tmp/echotest-passed";
gwskel::Traits debug_idle_traits(bool polling) {
    gwskel::Traits t = echo_traits();
    t.idle_line_debug = true;
    if (!polling) {
        t.polling = nullptr;
        t.each_pass = [](gwskel::Gateway&) { append(kPassed, "pass"); };
    }
    return t;
}
const gwskel::Traits kPollingTraits = debug_idle_traits(true);
const gwskel::Traits kPassTraits = debug_idle_traits(false);

constexpr std::string_view kEchoWords[] = {"SENDECHO", "SENDQUIET"};
constexpr std::string_view kEchoClientTags[] = {"SectionName: ", "Code: ", "Text: "};
constexpr gwclient::GatewayRow kEchoClient{"ECHOTESTGatewayutil", "echotestgateway_internet_request",
                                           "ECHOTESTGateway",     "ECHT-",
                                           4000,                  kEchoWords,
                                           kEchoClientTags};

int echo(std::string_view section, std::string_view text) {
    const std::string_view values[] = {section, "4321", text};
    return gwclient::internet_request(kEchoClient, "127.0.0.1", echo_port, "SENDECHO", values);
}

class EchoFamily : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
                      "(21, 'ECHODEFAULT', 'first', 'ECHOTEST', 1), (22, 'ECHODEFAULT2', 'second', 'ECHOTEST', 1), "
                      "(23, 'ECHODEFAULT3', 'beyond the two kept', 'ECHOTEST', 1);"
                      "INSERT INTO HVRA_SMSTOOL_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                      "('P', '1', 21), ('P', '1', 22), ('P', '1', 23);"),
                  "");
        hvratest::write_file(kReceived, "");
        hvratest::write_file(kPolled, "");
        hvratest::write_file(kPassed, "");
        start_manager();
        gateway_ = hvratest::Process::start_body("echo gateway", [level = log_level_, traits = traits_]() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = level;
            static gwskel::Gateway gateway(*traits);
            gateway.run();
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] ECHOTESTGateway service loop started pid=")));
    }
    void TearDown() override {
        gateway_.stop();
        MainManagerFixture::TearDown();
    }
    std::vector<std::string> received() const {
        std::vector<std::string> out;
        std::istringstream in(hvratest::read_file(kReceived));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    hvratest::Process gateway_;
    // Set by a fixture below before the gateway starts.
    int log_level_ = 3;
    const gwskel::Traits* traits_ = &kEchoTraits;
};

// At a log level that drops the idle line, a gateway whose timeout has a
// step to run still runs it at every quiet timeout: its polling step, or its
// step after each wake-up.
class QuietEcho : public EchoFamily, public testing::WithParamInterface<bool> {
protected:
    QuietEcho() {
        log_level_ = 1;
        traits_ = GetParam() ? &kPollingTraits : &kPassTraits;
    }
};

TEST_P(QuietEcho, AStepOfTheTimeoutRunsWithoutItsLine) {
    const std::string& file = GetParam() ? kPolled : kPassed;
    // Once a 200 ms timeout on a quiet gateway: three of them.
    const auto steps = [&] { return std::ranges::count(hvratest::read_file(file), '\n'); };
    ASSERT_TRUE(hvratest::wait_until([&] { return steps() >= 3; }));
    EXPECT_FALSE(gateway_.printed("Nothing to process"));
}

INSTANTIATE_TEST_SUITE_P(PollingOrEachPass, QuietEcho, testing::Bool());

TEST_F(EchoFamily, CommandsGoRoundThroughTheChildren) {
    EXPECT_TRUE(gateway_.printed("parse_echotest_table: communication section 'ECHODEFAULT3' skipped, at most 2"));
    EXPECT_EQ(echo("ECHODEFAULT", "hello"), 0);
    EXPECT_EQ(echo("echodefault2", "world"), 0);
    EXPECT_EQ(echo("ECHODEFAULT3", "to the second"), 0) << "the prefix rule after the exact names";
    EXPECT_EQ(echo("OTHER", "x"), 4010);
    EXPECT_TRUE(gateway_.printed("No communication section named 'OTHER' found"));
    ASSERT_TRUE(hvratest::wait_until([&] { return received().size() == 3; }));
    // The sections echo side by side: their order among each other is theirs.
    auto got = received();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"ECHODEFAULT2|world", "ECHODEFAULT|hello", "ECHODEFAULT|to the second"}));

    // The secret tag never shows; the others do.
    EXPECT_TRUE(gateway_.printed("Request: 'SENDECHO', Section: 'ECHODEFAULT', Code: Not-Printed, Text: 'hello'"));
    EXPECT_TRUE(gateway_.printed("Code: Not-Printed\nText: hello"));
    EXPECT_FALSE(gateway_.printed("4321"));

    // A word it does not serve is answered at once; a value with a bar is not answered.
    EXPECT_EQ(gwclient::internet_request(kEchoClient, "127.0.0.1", echo_port, "sendecho",
                                         std::vector<std::string_view>{"ECHODEFAULT", "1", "x"}),
              4008) << "this gateway compares its words exactly";
    EXPECT_EQ(echo("ECHODEFAULT", "a|b"), 4007);
    // A word of the grammar that is not the served one, once its section is found.
    const auto quiet = [](std::string_view section) {
        return gwclient::internet_request(kEchoClient, "127.0.0.1", echo_port, "SENDQUIET",
                                          std::vector<std::string_view>{section, "1", "x"});
    };
    EXPECT_EQ(quiet("ECHODEFAULT"), 4008);
    EXPECT_EQ(quiet("NOWHERE"), 4010);

    ASSERT_TRUE(hvratest::wait_until([] { return !hvratest::read_file(kPolled).empty(); }));
    EXPECT_TRUE(gateway_.printed("[hvrad] ECHT: Nothing to process in the last 200000 µseconds"));
}

TEST_F(EchoFamily, EveryRestartCountsAndPastTheLimitRestartsWait) {
    // The echo listener holds its section's FIFO for reading and writing, the speaker for writing only.
    const auto listener_of = [this](const std::string& section) -> pid_t {
        for (const auto& p : hvratest::process_table()) {
            if (p.ppid != gateway_.pid()) continue;
            const std::string proc = "/proc/" + std::to_string(p.pid);
            for (int fd = 3; fd < 64; ++fd) {
                char link[256] = {};
                if (readlink((proc + "/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1) <= 0 ||
                    std::string(link) != "/tmp/echotest-" + section)
                    continue;
                const std::string info = hvratest::read_file(proc + "/fdinfo/" + std::to_string(fd));
                const size_t at = info.find("flags:");
                if (at != std::string::npos && (std::stoul(info.substr(at + 6), nullptr, 8) & O_ACCMODE) == O_RDWR)
                    return p.pid;
            }
        }
        return 0;
    };
    // Both children of the first section die over and over; every restart counts.
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        pid_t listener = 0;
        ASSERT_TRUE(hvratest::wait_until([&] { return (listener = listener_of("ECHODEFAULT")) > 0; }));
        kill(listener, SIGKILL);
        ASSERT_TRUE(hvratest::wait_until([&] {
            const pid_t now = listener_of("ECHODEFAULT");
            return now > 0 && now != listener;
        }));
    }
    EXPECT_EQ(echo("ECHODEFAULT", "after five restarts"), 0);
    ASSERT_TRUE(hvratest::wait_until([&] { return received().size() == 1; }));
    // The check after the fifth restart already finds the limit and says so;
    // the sixth exit is answered by no new child at once.
    const auto limit_lines = [&] {
        const std::string out = gateway_.output();
        const std::string line = "ECHOTESTGatewayutil->echotestsuitecheck with error: loop counter for ECHOTEST "
                                 "connections limit reached";
        size_t n = 0;
        for (size_t at = 0; (at = out.find(line, at)) != std::string::npos; ++at) ++n;
        return n;
    };
    const pid_t last = listener_of("ECHODEFAULT");
    kill(last, SIGKILL);
    ASSERT_TRUE(hvratest::wait_until([&] { return !hvratest::process_alive(last); }));
    // The child's end reaches the loop before this command: once it is
    // answered, the suite check has run.
    EXPECT_EQ(echo("ECHODEFAULT2", "sync"), 0);
    EXPECT_EQ(limit_lines(), 1u);
    EXPECT_EQ(listener_of("ECHODEFAULT"), 0) << "the sixth start waits";
    // Past the limit the gateway still lives for its children: each further
    // start comes after a wait, and the limit line stays the one line.
    for (int round = 6; round <= 7; ++round) {
        SCOPED_TRACE(round);
        pid_t listener = 0;
        ASSERT_TRUE(hvratest::wait_until([&] { return (listener = listener_of("ECHODEFAULT")) > 0; }, 15s));
        const std::string text = "round " + std::to_string(round);
        EXPECT_EQ(echo("ECHODEFAULT", text), 0);
        ASSERT_TRUE(hvratest::wait_until([&] {
            const auto got = received();
            return std::find(got.begin(), got.end(), "ECHODEFAULT|" + text) != got.end();
        }));
        kill(listener, SIGKILL);
        ASSERT_TRUE(hvratest::wait_until([&] { return !hvratest::process_alive(listener); }));
    }
    ASSERT_TRUE(hvratest::wait_until([&] { return listener_of("ECHODEFAULT") > 0; }, 15s));
    EXPECT_EQ(limit_lines(), 1u) << "one line for the change, not one per try";
}

}  // namespace
