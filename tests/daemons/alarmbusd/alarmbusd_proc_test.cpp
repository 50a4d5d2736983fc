// alarmbusd as the core starts it: the answer line and exit status of each
// command line, the runner row read through the real main manager, the
// ModBus command password (single writes, one 17-register write, RESET) as
// real masters see it in register 0xFF00, and the ordered shutdown on
// SIGTERM. No secret may reach the log or standard output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "elmo_panel_sim.h"
#include "main_manager_fixture.h"
#include "recording_proxy.h"
#include "request_codec.h"
#include "sockets.h"
#include "process_under_test.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace {

using hvratest::Process;

std::string runner_path() { return hvratest::built("daemons/alarmbusd/alarmbusd"); }

std::vector<std::string> runner_argv(std::vector<std::string> args) {
    args.insert(args.begin(), runner_path());
    return args;
}

// The lines the daemon with `pid` logged.
std::vector<std::string> runner_lines(pid_t pid) {
    EXPECT_TRUE(hvratest::syslog_caught_up());
    std::vector<std::string> out;
    const std::string tag = "[" + std::to_string(pid) + "]: ";
    for (const std::string& line : hvratest::syslog_lines())
        if (const size_t at = line.find(tag); at != std::string::npos) out.push_back(line.substr(at + tag.size()));
    return out;
}

bool runner_logged(pid_t pid, const std::string& fragment) {
    for (const std::string& line : runner_lines(pid))
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

TEST(AlarmbusdStart, AnswerLinesAndStatuses) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
        int status;
    };
    const std::string missing = "-1, -1\nMissing of Pellix's object ID into parameters\n";
    const Case cases[] = {
        {{}, "-1, -1\n", 1},
        {{"-v"}, "Version 0.6.5\n", 0},
        {{"--id", "5", "-v", "--timer", "300"}, "Version 0.6.5\n", 0},
        {{"--id", "12x"}, "", 0},
        {{"--id"}, missing, 0},
        {{"--timer"}, missing, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Process daemon = Process::start_program("alarmbusd", runner_argv(c.args));
        const int status = daemon.wait();
        ASSERT_TRUE(WIFEXITED(status)) << hvratest::describe_status(status);
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(daemon.output(), c.output);
        if (c.args == std::vector<std::string>{"--id", "12x"}) {
            EXPECT_TRUE(runner_logged(daemon.pid(), "Expected a number as Pellix's object ID, but Gived:\"12x\""));
        }
    }
}

// Runner 700: ModBus TCP on 15020 with commands behind a password, the panel
// on an ETRLAN that is not there. Runner 701: the same without a password.
constexpr const char* kRunnerSeed = R"(
INSERT INTO HVRAD_OBJECT (ID, NAME, DESCRIPTION, PHPCLASS, OPTIONALP) VALUES
 (700, 'elmo', 'El.Mo.', 'hvraElmoCentral',
  'mbcomunicationtype=2|mbipport=15020|mbenablecommand=1|mbpassword=''abcd''|usercode=987654|elmocomunicationtype=1|ipaddress=127.0.0.1|ipport=1|extra=''loglevel=7'''),
 (701, 'elmo', 'El.Mo.', 'hvraElmoCentral',
  'mbcomunicationtype=2|mbipport=15021|mbenablecommand=1|elmocomunicationtype=1|ipaddress=127.0.0.1|ipport=1');
)";

class AlarmbusdRunner : public managertest::MainManagerFixture {
protected:
    Process daemon;

    void SetUp() override {
        MainManagerFixture::SetUp();
        ASSERT_EQ(managertest::sql(kRunnerSeed), "");
        start_manager();
    }

    void start(const std::string& id) {
        daemon = Process::start_program("alarmbusd",
                                        runner_argv({"--id", id, "-verbose", "-i", "--input", "1", "--loop"}));
        ASSERT_TRUE(daemon.ready(hvratest::prints("0, ")));
        ASSERT_TRUE(
            hvratest::wait_until([&] { return runner_logged(daemon.pid(), "ModBus Slave Open IP Port Correctly"); }));
    }

    std::string mbpoll(const std::string& port, std::vector<std::string> more) {
        std::vector<std::string> argv{"mbpoll", "-m", "tcp", "-p", port, "-0", "-1", "-o", "5"};
        argv.insert(argv.end(), more.begin(), more.end());
        Process master = Process::start_program("mbpoll", argv);
        const int status = master.wait(std::chrono::seconds(30));
        return master.output() + (status == 0 ? "" : "[" + hvratest::describe_status(status) + "]");
    }

    // Register 0xFF00 as a master reads it: 1 while commands are open.
    bool unlocked(const std::string& port) {
        const std::string out = mbpoll(port, {"-t", "4", "-r", "65280", "-c", "1", "127.0.0.1"});
        EXPECT_NE(out.find("[65280]: \t"), std::string::npos) << out;
        return out.find("[65280]: \t1") != std::string::npos;
    }
};

TEST_F(AlarmbusdRunner, PasswordUnlocksCommandsAndSigtermShutsDownInOrder) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    start("700");
    const std::string port = "15020";
    EXPECT_FALSE(unlocked(port));

    // Characters one by one, then 1 to the send register.
    mbpoll(port, {"-t", "4", "-r", "65281", "127.0.0.1", "97"});
    mbpoll(port, {"-t", "4", "-r", "65282", "127.0.0.1", "98"});
    mbpoll(port, {"-t", "4", "-r", "65283", "127.0.0.1", "99"});
    mbpoll(port, {"-t", "4", "-r", "65284", "127.0.0.1", "100"});
    mbpoll(port, {"-t", "4", "-r", "65297", "127.0.0.1", "1"});
    ASSERT_TRUE(hvratest::wait_until([&] { return runner_logged(daemon.pid(), "Send Password: SUCCESS"); }));
    EXPECT_TRUE(unlocked(port));

    mbpoll(port, {"-t", "4", "-r", "65297", "127.0.0.1", "2"});
    ASSERT_TRUE(hvratest::wait_until([&] { return runner_logged(daemon.pid(), "Send Password: RESET"); }));
    EXPECT_FALSE(unlocked(port));

    // A wrong password changes nothing.
    mbpoll(port, {"-t", "4", "-r", "65281", "127.0.0.1", "120"});
    mbpoll(port, {"-t", "4", "-r", "65297", "127.0.0.1", "1"});
    ASSERT_TRUE(hvratest::wait_until([&] { return runner_logged(daemon.pid(), "Send Password: FAIL"); }));
    EXPECT_FALSE(unlocked(port));

    // One 17-register write from 0xFF01: the characters and the send register.
    std::vector<std::string> write{"-t", "4", "-r", "65281", "127.0.0.1", "97", "98", "99", "100"};
    for (int i = 4; i < 17; ++i) write.push_back(i == 16 ? "1" : "0");
    mbpoll(port, write);
    EXPECT_TRUE(hvratest::wait_until([&] { return unlocked(port); }));

    ASSERT_EQ(kill(daemon.pid(), SIGTERM), 0);
    const int status = daemon.wait();
    ASSERT_TRUE(WIFEXITED(status)) << hvratest::describe_status(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::vector<std::string> lines = runner_lines(daemon.pid());
    const std::vector<std::string> shutdown = {"Ricevuto il segnale: SIGTERM", "Closing ModBus Communication",
                                               "Closing El.Mo. Communication", "Closing Gateway Communication",
                                               "Closing Module \"El.Mo.Daemon for PELLIX\""};
    size_t next = 0;
    for (const std::string& line : lines)
        if (next < shutdown.size() && line.find(shutdown[next]) != std::string::npos) ++next;
    EXPECT_EQ(next, shutdown.size()) << "missing from " << next << ": " << testing::PrintToString(lines);

    // The verbose echo shows the row with its secrets masked; neither the
    // log (at debug level, LOGLEVEL 7) nor the output holds one.
    const std::string output = daemon.output();
    EXPECT_NE(output.find("SQL Restituisce: "), std::string::npos);
    EXPECT_NE(output.find("mbpassword=********"), std::string::npos);
    for (const char* secret : {"abcd", "987654"}) {
        EXPECT_EQ(output.find(secret), std::string::npos) << secret;
        for (const std::string& line : lines) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    // A password character's register write shows 0 as its value.
    for (const std::string& line : lines) {
        int type = 0, first = 0, second = 0;
        const size_t at = line.find("Type ");
        if (line.find("ModBus Event") == std::string::npos || at == std::string::npos) continue;
        if (std::sscanf(line.c_str() + at, "Type %d, Parameter1 %d, Parameter2 %d", &type, &first, &second) != 3)
            continue;
        if (type == 6 && first >= 0xFF01 && first <= 0xFF10) {
            EXPECT_EQ(second, 0) << line;
        }
    }
}

TEST_F(AlarmbusdRunner, CommandsWithoutPasswordAreOpenFromTheStart) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    start("701");
    EXPECT_TRUE(unlocked("15021"));
    // A reset needs a password to lock anything.
    mbpoll("15021", {"-t", "4", "-r", "65297", "127.0.0.1", "2"});
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return runner_logged(daemon.pid(), "Send Password: RESET FAIL: Password is Empty"); }));
    EXPECT_TRUE(unlocked("15021"));
}

// The panel on an ETRLAN simulator, the scripted core at the core's socket:
// the link going up clears the warning object through the core, a disarm
// call on sector 3 reaches the panel before its status poll, and SIGTERM's
// link-closed report still reaches the core.
class AlarmbusdEndToEnd : public managertest::MainManagerFixture {
protected:
    static constexpr const char* kCoreSocket = "/tmp/hvra_variables/sockets/hvra_fsmcore.socket";
    hvratest::ElmoPanelSim panel{0};
    hvratest::RecordingProxy core;
    Process daemon;
    int port = 0;

    void SetUp() override {
        MainManagerFixture::SetUp();
        panel.connects();
        panel.logs_in(0x06);
        for (const uint8_t code : {uint8_t{'?'}, uint8_t{'^'}, uint8_t{','}, uint8_t{0x2D}}) panel.acknowledges(code);
        const std::string row = "elmocomunicationtype=1|ipaddress=127.0.0.1|ipport=" + std::to_string(panel.port()) +
                                "|username=5|usercode=123456|elmoaddress=1";
        ASSERT_EQ(managertest::sql("INSERT INTO HVRAD_OBJECT (ID, NAME, DESCRIPTION, PHPCLASS, CURRENT_VALUE, MSP, "
                                   "OPTIONALP) VALUES (800, 'elmo', 'El.Mo.', 'hvraElmoCentral', '', '', '" +
                                   row +
                                   "'), (801, '', 'centralwarning_communication', 'hvraElmoCentralWarning', '1', ''"
                                   ", NULL), (810, 'sector 3', 'sector', 'hvraElmoSector', '', '3', NULL), (811, '', "
                                   "'cmd_arm', 'hvraElmoSectorChild', '1', '', NULL);"
                                   "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (800, 801), "
                                   "(800, 810), (810, 811);"),
                  "");
        start_manager();
        core = hvratest::RecordingProxy::start_scripted(kCoreSocket, "/tmp/core.record", "/tmp/core.answers");
        hvratest::RecordingProxy::script("/tmp/core.answers", core_replies());
        daemon = Process::start_program("alarmbusd", runner_argv({"--id", "800", "-d", "--input", "1", "--loop"}));
        ASSERT_TRUE(daemon.ready(hvratest::prints("0, ")));
        port = std::stoi(daemon.output().substr(3));
    }

    std::vector<std::string> reports() const { return core.joined("SERVICE_RUNONELEMENT"); }
    virtual std::vector<std::string> core_replies() const { return {fsmcodec::plain_reply(0, {})}; }

    void call(const std::string& caller, const std::string& value) {
        UniqueFd fd(make_internettcpclient_socket("127.0.0.1", port));
        ASSERT_TRUE(fd);
        ASSERT_TRUE(send_whole(fd.get(), fsmcodec::plain_request("SERVICE_RUNONELEMENT",
                                                                 {caller, "RUN", value, "NO-OPTIONALS", "NO-HASHCODE",
                                                                  caller},
                                                                 "5")));
    }
};

TEST_F(AlarmbusdEndToEnd, LinkUpDisarmAndShutdownReachCoreAndPanel) {
    const std::string up = "801|SETVALUE|0|NO-OPTIONALS|NO-HASHCODE|EL.MO.MODULE";
    const std::string down = "801|SETVALUE|1|NO-OPTIONALS|NO-HASHCODE|EL.MO.MODULE";
    // The keep-connect thread waits 5 s before its first connect.
    ASSERT_TRUE(hvratest::wait_until([&] { return reports() == std::vector<std::string>{up}; },
                                     std::chrono::seconds(30)))
        << [&] {
               std::string all;
               for (const std::string& line : runner_lines(daemon.pid()))
                   if (line.find("RUN") == std::string::npos && line.find("Looping") == std::string::npos)
                       all += line + "\n";
               return all;
           }();

    call("811", "0");
    const std::vector<uint8_t> disarm = {0x2D, 0x02, 0x09, 0x00, 0x03};
    const auto disarm_then_poll = [&] {
        bool sent = false;
        for (const auto& frame : panel.frames()) {
            if (frame.size() > 4 + disarm.size() && std::equal(disarm.begin(), disarm.end(), frame.begin() + 4))
                sent = true;
            else if (sent && frame.size() > 4 && frame[4] == '?')
                return true;
        }
        return false;
    };
    EXPECT_TRUE(hvratest::wait_until(disarm_then_poll)) << panel.codes();
    EXPECT_TRUE(hvratest::wait_until(
        [&] { return runner_logged(daemon.pid(), "Comando DISInserimento M-> Settore[3]"); }));

    ASSERT_EQ(kill(daemon.pid(), SIGTERM), 0);
    const int status = daemon.wait();
    ASSERT_TRUE(WIFEXITED(status)) << hvratest::describe_status(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(reports(), (std::vector<std::string>{up, down}));
    for (const std::string& line : runner_lines(daemon.pid()))
        EXPECT_EQ(line.find("123456"), std::string::npos) << line;
    EXPECT_EQ(daemon.output().find("123456"), std::string::npos);
}

// A core that refuses the first report gets it again on a later pass, and
// once it took it, no more.
class AlarmbusdRefusingCore : public AlarmbusdEndToEnd {
protected:
    std::vector<std::string> core_replies() const override {
        return {fsmcodec::plain_reply(2, {}), fsmcodec::plain_reply(0, {})};
    }
};

TEST_F(AlarmbusdRefusingCore, AReportIsSentAgainUntilTheCoreTakesIt) {
    const std::string up = "801|SETVALUE|0|NO-OPTIONALS|NO-HASHCODE|EL.MO.MODULE";
    ASSERT_TRUE(hvratest::wait_until([&] { return reports() == std::vector<std::string>{up, up}; },
                                     std::chrono::seconds(30)))
        << testing::PrintToString(reports());
    // A call makes a pass; the delivered report is not sent again.
    call("811", "1");
    EXPECT_TRUE(hvratest::wait_until(
        [&] { return runner_logged(daemon.pid(), "Comando Inserimento M-> Settore[3]"); }));
    EXPECT_EQ(reports(), (std::vector<std::string>{up, up}));
    EXPECT_TRUE(runner_logged(daemon.pid(), "Errore contattando pellix server: "));
}

}  // namespace
