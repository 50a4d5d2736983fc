// haipaneld as the core runs it: its lines and exit statuses, its start
// against the panel simulator, the core's calls, the event-log poll and the
// keep-alive, the session's renewal, the object tree as rows, the value
// report, and the end on SIGTERM.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "RunOnElementForPELLIX.h"
#include "emulation.h"
#include "haipaneld_test_kit.h"
#include "unique_fd.h"

using namespace haipaneld_test;
using hvratest::HaiPanelSim;
using hvratest::PanelPacket;
using hvratest::prints;

namespace {

// The panel's messages of one type, as it received them.
std::vector<PanelPacket> messages_of(const HaiPanelSim& panel, uint8_t type) {
    std::vector<PanelPacket> out;
    for (auto& p : omnilink_test::messages(panel))
        if (p.message_type == type) out.push_back(p);
    return out;
}

std::string current_value(long id) {
    return hvratest::sqlite_exec(managertest::kDatabase,
                                 "SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID=" + std::to_string(id) + ";");
}

}  // namespace

// Runner id 700 has no row unless a case adds it; the ready line comes only
// with the row, and every other line ends the process as the table says.
TEST_F(Daemon, CommandLineAndExitStatuses) {
    ASSERT_NO_FATAL_FAILURE(start_manager());
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string line;
        int status;
    } cases[] = {
        {"-v anywhere", {"--id", "700", "-v", "--loop"}, "[haipaneld] Version: 0.4.0\n", 0},
        {"no --loop", {"--id", "700"}, "-7, -1\n", 0},
        {"a runner without row", {"--ID", "700", "--LOOP"}, "-6, -1\n", 1},
        {"--id 0", {"--id", "0", "--loop"}, "-6, -1\n", 1},
        {"--id and a word", {"--id", "panel", "--loop"}, "-6, -1\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.args);
        const int status = daemon.wait();
        EXPECT_TRUE(hvratest::exited_with(status, c.status)) << status;
        EXPECT_EQ(daemon.output(), c.line);
    }
}

TEST_F(Daemon, StartsAndServesThePanel) {
    HaiPanelSim panel(omnilink_test::kPrivateKey, omnilink_test::kSessionId);
    ASSERT_NO_FATAL_FAILURE(runner(panel_settings(panel.port())));
    start();
    ASSERT_TRUE(daemon.ready(prints("0, ")));
    EXPECT_GT(port(), 0);

    // The session was set up under the configured key: the panel deciphers
    // the first poll of the event log, direction 255 before any record.
    ASSERT_TRUE(hvratest::wait_until([&] { return !messages_of(panel, 36).empty(); }));
    const PanelPacket poll = messages_of(panel, 36).front();
    EXPECT_TRUE(poll.crc_ok);
    EXPECT_EQ(poll.data, (hvratest::PanelBytes{0, 0, 255, 0}));
    EXPECT_TRUE(panel_log_has("Connection established!"));

    // A link with nothing to say for five seconds sends the keep-alive.
    ASSERT_TRUE(hvratest::wait_until([&] { return !messages_of(panel, 22).empty(); }, std::chrono::seconds(15)));
    EXPECT_TRUE(messages_of(panel, 22).front().data.empty());

    // Dropped by the panel, the session is asked for again and polled again.
    panel.drop();
    const size_t polls = messages_of(panel, 36).size();
    ASSERT_TRUE(hvratest::wait_until([&] { return panel.connections() == 2; }, std::chrono::seconds(15)));
    EXPECT_TRUE(hvratest::wait_until([&] { return messages_of(panel, 36).size() > polls; }));
}

// As the core starts it: its first line read, then its standard output a
// pipe without a reader. The panel polled, it idles quietly, polling the
// panel's event log at its cycle, and goes on serving its port.
TEST_F(Daemon, ServesWithItsStandardOutputClosed) {
    HaiPanelSim panel(omnilink_test::kPrivateKey, omnilink_test::kSessionId);
    ASSERT_NO_FATAL_FAILURE(runner(panel_settings(panel.port())));
    start_with_stdout_closed();
    ASSERT_TRUE(daemon.ready(prints("0, ")));
    ASSERT_TRUE(hvratest::wait_until([&] { return panel_log_has("Sending ReadEventRecord message to HAI"); }))
        << "the panel polled";
    EXPECT_TRUE(hvratest::idles_quietly(daemon, 40));
    EXPECT_EQ(call("SERVICE_RUNONELEMENT", {"700", "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", "720"}), 0);
}

TEST_F(Daemon, AnswersCallsBeforeActing) {
    HaiPanelSim panel(omnilink_test::kPrivateKey, omnilink_test::kSessionId);
    ASSERT_NO_FATAL_FAILURE(runner(panel_settings(panel.port())));
    start();
    ASSERT_TRUE(daemon.ready(prints("0, ")));
    ASSERT_TRUE(hvratest::wait_until([&] { return panel_log_has("HAI Central"); }));

    const std::vector<std::string> call_values = {"700", "SETVALUE", "1", "NO-OPTIONALS", "secret-hash", "720"};
    EXPECT_EQ(call("SERVICE_RUNONELEMENT", call_values), 0);
    EXPECT_EQ(call("service_runonelement", call_values), 0);
    EXPECT_TRUE(hvratest::wait_until([&] { return panel_log_has("Chiamata da HVRAD 720 su 700 con valore 1"); }));
    // Answered, then dropped: no object id.
    EXPECT_EQ(call("SERVICE_RUNONELEMENT", {"-3", "SETVALUE", "1", "x", "y", "720"}), 0);
    EXPECT_TRUE(hvratest::wait_until([&] { return panel_log_has("Error converting <-3> to long int value"); }));
    EXPECT_FALSE(panel_log_has("secret-hash"));
    EXPECT_TRUE(panel_log_has("[Not-Printed]<-HASHCODE"));

    // Another request, and one the parser refuses (17 parameters): closed
    // without a byte of answer.
    const std::vector<std::string> seventeen(17, "1");
    for (const auto* name : {"SERVICE_OTHER", "SERVICE_RUNONELEMENT"}) {
        SCOPED_TRACE(name);
        const std::string text = fsmcodec::plain_request(
            name, std::string(name) == "SERVICE_OTHER" ? std::vector<std::string_view>{"1"}
                                                       : std::vector<std::string_view>(seventeen.begin(),
                                                                                       seventeen.end()),
            "5");
        UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(send(fd.get(), text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
        char byte;
        EXPECT_EQ(recv(fd.get(), &byte, 1, 0), 0);
    }
    // The loop went on.
    EXPECT_EQ(call("SERVICE_RUNONELEMENT", call_values), 0);
}

// Nine areas load eight; every value object shows 255 once the daemon has
// started; a row naming "cmd_level" is no "cmd" of an area.
TEST_F(Daemon, TreeFromRows) {
    HaiPanelSim panel(omnilink_test::kPrivateKey, omnilink_test::kSessionId);
    std::string rows;
    for (int i = 0; i < 9; ++i) {
        const std::string area = std::to_string(710 + i);
        rows += "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, MSP, PHPCLASS) VALUES (" + area + ", 'VIRTUAL', 'area', '" +
                std::to_string(i + 1) + "', 'hvraHaiArea');";
        rows += "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY) VALUES (" + area +
                ", 700, 'LEVITON_CENTRAL_CONTAINER_RELATION');";
    }
    rows += "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, CURRENT_VALUE) VALUES (730, 'VIRTUAL', 'status', '0'), "
            "(731, 'VIRTUAL', 'level', '0'), (732, 'VIRTUAL', 'of the ninth', '0');"
            "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY, OPTIONAL) VALUES "
            "(710, 730, 'LEVITON_CONTAINER_OBJECT_RELATION', 'tag_complex_element=''current_status'''), "
            "(711, 731, 'LEVITON_CONTAINER_OBJECT_RELATION', "
            "'tag_complex_element=''cmd_level''|tag_complex_element=''burglary_alarm'''), "
            "(718, 732, 'LEVITON_CONTAINER_OBJECT_RELATION', 'tag_complex_element=''current_status''');";
    ASSERT_NO_FATAL_FAILURE(runner(panel_settings(panel.port()), rows));
    start();
    ASSERT_TRUE(daemon.ready(prints("0, ")));
    // The loop's first poll of the event log comes after the whole listing.
    ASSERT_TRUE(hvratest::wait_until([&] { return panel_log_has("Sending ReadEventRecord"); }));
    EXPECT_TRUE(panel_log_has("Name <panel>, AreaCnt 8, ZoneCnt 0"));
    EXPECT_TRUE(panel_log_has("AreaIdx 7,"));
    EXPECT_FALSE(panel_log_has("AreaIdx 8,"));
    EXPECT_TRUE(panel_log_has("SimpleOBJ 730, Name <status>, MSP <>, Value <255>"));
    // Held once, as "burglary_alarm": had "cmd_level" been read as "cmd", the
    // area would list it a second time.
    const std::string log = hvratest::read_file(kPanelLog);
    const size_t first = log.find("SimpleOBJ 731,");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("SimpleOBJ 731,", first + 1), std::string::npos);
    EXPECT_EQ(current_value(730), "255\n");
    EXPECT_EQ(current_value(731), "255\n");
    EXPECT_EQ(current_value(732), "0\n");
}

TEST_F(Daemon, ValueReport) {
    ASSERT_NO_FATAL_FAILURE(start_manager());
    EXPECT_EQ(ForPELLIX::RunOnElementForPELLIX(470, 471, "1"), 0);
    EXPECT_EQ(core.texts(), (std::vector<std::string>{fsmcodec::plain_request(
                                "SERVICE_RUNONELEMENT", {"471", "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", "470"},
                                "5")}));
    hvratest::RecordingProxy::script(kCoreAnswers, {fsmcodec::plain_reply(29, {})});
    EXPECT_EQ(ForPELLIX::RunOnElementForPELLIX(470, 471, "2"), -1);
    core = hvratest::RecordingProxy();
    unlink(kCoreSocket.c_str());
    EXPECT_EQ(ForPELLIX::RunOnElementForPELLIX(470, 471, "3"), -1);
}

TEST_F(Daemon, EndsOnSigterm) {
    // Run natively (the i386 build on an x86-64 kernel) it passes; qemu-i386
    // mixes up the threads' identities and the join at the end fails.
    if (hvratest::i386_emulated()) GTEST_SKIP() << hvratest::kNoI386Threads;
    HaiPanelSim panel(omnilink_test::kPrivateKey, omnilink_test::kSessionId);
    ASSERT_NO_FATAL_FAILURE(runner(panel_settings(panel.port())));
    start();
    ASSERT_TRUE(daemon.ready(prints("0, ")));
    ASSERT_TRUE(hvratest::wait_until([&] { return panel_log_has("HAI Central"); }));
    EXPECT_TRUE(hvratest::exited_with(daemon.stop(), 0));
    const std::string log = hvratest::read_file(kDaemonLog);
    EXPECT_NE(log.find("receiving sigterm, release master communication manager and... "), std::string::npos);
    EXPECT_NE(log.find("quit!"), std::string::npos);
    // The session was closed from the daemon's side.
    EXPECT_TRUE(panel.wait_closed(1));
}

// A key of 46 characters is no key: the zero key opens the session, and the
// log says the default is used without showing any of the text.
TEST_F(Daemon, ShortKeyIsTheZeroKey) {
    HaiPanelSim panel(HaiPanelSim::Key{}, omnilink_test::kSessionId);
    const std::string short_key = key_text(omnilink_test::kPrivateKey).substr(0, 46);
    ASSERT_NO_FATAL_FAILURE(runner("IP_ADDRESS=127.0.0.1|IP_PORT=" + std::to_string(panel.port()) +
                                   "|AUTH_KEY=" + short_key + "|DEBUG_MODE=to_file"));
    start();
    ASSERT_TRUE(daemon.ready(prints("0, ")));
    ASSERT_TRUE(hvratest::wait_until([&] { return !messages_of(panel, 36).empty(); }));
    EXPECT_TRUE(messages_of(panel, 36).front().crc_ok);
    EXPECT_TRUE(hvratest::wait_for_syslog("AUTH_KEY missing or short, the default key is used"));
    for (const auto& line : hvratest::syslog_lines()) EXPECT_EQ(line.find(short_key.substr(0, 8)), std::string::npos);
}
