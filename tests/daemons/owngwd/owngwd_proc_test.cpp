// owngwd as the core runs it: a main manager on the fixture database with
// the runner, its two status children, a parent that sets the gateway's
// address and a raw command object; the core's socket played by the
// recording proxy; the OpenWebNet simulator in IP mode. Calls reach the
// daemon with the core's own runner client.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <string>
#include <vector>

#include "fsmcore_client.h"
#include "main_manager_fixture.h"
#include "own_gateway_sim.h"
#include "process_under_test.h"
#include "recording_proxy.h"
#include "request_codec.h"
#include "testsupport.h"

namespace {

using hvratest::OwnGatewaySim;
using namespace std::chrono_literals;

const std::string kCoreSocket = "/tmp/hvra_variables/sockets/hvra_fsmcore.socket";
const std::string kCoreRecord = "/tmp/core-record";
const std::string kCoreAnswers = "/tmp/core-answers";
const std::vector<std::string> kStatusRequests = {"*#1*0##", "*#2*0##", "*#4*1##", "*#25*30##"};

int exit_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

class OwngwdProcTest : public managertest::MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        core = hvratest::RecordingProxy::start_scripted(kCoreSocket, kCoreRecord, kCoreAnswers);
        hvratest::RecordingProxy::script(kCoreAnswers, {fsmcodec::plain_reply(0, {})});
    }
    void TearDown() override {
        if (HasFailure()) {
            for (const auto& line : hvratest::syslog_lines()) printf("%s\n", line.c_str());
        }
        daemon.stop();
        MainManagerFixture::TearDown();
    }
    // The runner 900 with its children 901 (gatewayOK) and 902
    // (gatewaySTATUS), a raw command 950, and the parent 800 whose current
    // value is the simulator's address.
    void objects(const std::string& optionalp) {
        ASSERT_EQ(managertest::sql(
                      "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, PHPCLASS, OPTIONALP) VALUES (900, 'SCRIPT', 'scs', "
                      "'hvraScsGateway', '" +
                      optionalp +
                      "');"
                      "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, DESCRIPTION) VALUES (901, 'VIRTUAL', 'ok', "
                      "'gatewayOK'), (902, 'VIRTUAL', 'status', 'gatewaySTATUS');"
                      "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (900, 901), (900, 902);"
                      "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, CURRENT_VALUE) VALUES (800, 'VIRTUAL', 'address', "
                      "'127.0.0.1');"
                      "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, OPTIONAL, ACTION_VALUE) VALUES "
                      "(800, 900, 'tag_complex_element=ip_address', '$VAL');"),
                  "");
    }
    void start(std::vector<std::string> args = {"--id", "900", "--loop", "--timer", "0"}) {
        args.insert(args.begin(), hvratest::built("daemons/owngwd/owngwd"));
        daemon = hvratest::Process::start_program("owngwd", args);
    }
    int port() const {
        const std::string out = daemon.output();
        const size_t at = out.find("0, ");
        return at == std::string::npos ? -1 : std::stoi(out.substr(at + 3));
    }
    int call(const std::string& caller, const std::string& value = "1") const {
        const std::vector<std::string> values = {"950", "SETVALUE", value, "NO-OPTIONALS", "NO-HASHCODE", caller};
        std::vector<hvrad_fsmparam> slots(values.size());
        for (size_t i = 0; i < values.size(); ++i) slots[i].assign(values[i]);
        int count = 0;
        std::vector<std::string> out;
        return gtwtech_requeststatic(port(), "SERVICE_RUNONELEMENT", slots, &count, &out, "5");
    }
    std::vector<std::string> reports() const { return core.joined("SERVICE_RUNONELEMENT"); }
    bool reported(const std::vector<std::string>& expected) const {
        return hvratest::wait_until([&] { return reports() == expected; });
    }
    // The frames the daemon sent on command sessions, in order; the date and
    // time request (the clock library's on a polling turn, the link's
    // keep-alive) left out, as it comes whenever a second has passed.
    std::vector<std::string> frames() const {
        std::vector<std::string> out;
        for (const auto& f : sim.frames())
            if (f.text != "*#13**22##") out.push_back(f.text);
        return out;
    }
    bool sent(const std::vector<std::string>& expected) const {
        return hvratest::wait_until([&] { return frames() == expected; });
    }

    static std::string report(const std::string& id, const std::string& value) {
        return id + "|SETVALUE|" + value + "|NO-OPTIONALS|NO-HASHCODE|0";
    }

    OwnGatewaySim sim{OwnGatewaySim::Script{}};
    hvratest::RecordingProxy core;
    hvratest::Process daemon;
};

TEST_F(OwngwdProcTest, ReportsItsStatusAsksForStatesAndFollowsAGatewayDrop) {
    // The runner's own address is wrong: the parent's "$VAL" must override it.
    objects("COMMUNICATION=2|IP_ADDRESS=10.255.255.1|IP_PORT=" + std::to_string(sim.port()) + "|PASSOWN=12345");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    start();
    ASSERT_TRUE(daemon.ready(hvratest::prints("0, ")));
    EXPECT_GT(port(), 0);
    // A half-open link in between (one session up) may report "5" first.
    ASSERT_TRUE(hvratest::wait_until([&] {
        std::vector<std::string> r = reports();
        std::erase(r, report("902", "5"));
        return r == std::vector<std::string>{report("901", "0"), report("902", "10"), report("901", "1"),
                                             report("902", "1")};
    })) << testing::PrintToString(reports());
    ASSERT_TRUE(sent(kStatusRequests)) << testing::PrintToString(frames());

    core.clear();
    sim.drop();
    ASSERT_TRUE(hvratest::wait_until([&] {
        const auto r = reports();
        return r.size() >= 3 && r[0] == report("901", "0") && r[1] == report("902", "7") &&
               r.back() == report("902", "2");
    }, 30s)) << testing::PrintToString(reports());
    // The four again on the new session. The link itself may repeat a frame
    // the drop left unanswered, and sends its keep-alive: neither counts.
    EXPECT_TRUE(hvratest::wait_until([&] {
        std::vector<std::string> asked;
        for (const auto& f : frames())
            if (std::find(kStatusRequests.begin(), kStatusRequests.end(), f) != kStatusRequests.end())
                asked.push_back(f);
        return asked.size() >= 8 && std::equal(kStatusRequests.begin(), kStatusRequests.end(), asked.end() - 4);
    }, 30s)) << testing::PrintToString(frames());
}

TEST_F(OwngwdProcTest, SendsOnlyWellFormedRawCommands) {
    objects("COMMUNICATION=2|IP_PORT=" + std::to_string(sim.port()));
    ASSERT_NO_FATAL_FAILURE(start_manager());
    start();
    ASSERT_TRUE(daemon.ready(hvratest::prints("0, ")));
    ASSERT_TRUE(sent(kStatusRequests));
    struct Case {
        std::string msp;
        std::string warning;  // empty: sent
    };
    const Case cases[] = {
        {"*1*1*21##", ""},
        {"*1*1*21#", "Intestazione e Coda non validi"},
        {"1*1*21##", "Intestazione e Coda non validi"},
        {"*1*1#\x23##", "Intestazione e Coda non validi"},
        {"*1##", "Comando troppo corto"},
        {"*1*1##*21##", "Sono Presenti ripetizioni"},
        {"*1*A*21##", "Sono Presenti Caratteri non Validi"},
    };
    std::vector<std::string> expected = kStatusRequests;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msp);
        ASSERT_EQ(managertest::sql("DELETE FROM HVRAD_OBJECT WHERE ID = 950; INSERT INTO HVRAD_OBJECT (ID, TYPE, "
                                   "NAME, PHPCLASS, MSP) VALUES (950, 'VIRTUAL', 'raw', 'hvraScsCommand', '" +
                                   c.msp + "');"),
                  "");
        EXPECT_EQ(call("950"), 0);
        if (c.warning.empty()) {
            expected.push_back(c.msp);
            EXPECT_TRUE(sent(expected)) << testing::PrintToString(frames());
        } else {
            EXPECT_TRUE(hvratest::wait_for_syslog(c.msp + "\":" + c.warning));
        }
    }
    EXPECT_EQ(frames(), expected);
}

TEST_F(OwngwdProcTest, ACaughtSignalReportsTheGatewayDownAndEnds) {
    struct Case {
        int signo;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {SIGUSR1, {report("901", "0"), report("902", "8")}},
        {SIGTERM, {report("901", "0"), report("902", "8")}},
        // Sent from the handler itself, with the texts made at start-up.
        {SIGSEGV, {report("901", "0"), report("902", "8"), report("902", "5")}},
    };
    objects("COMMUNICATION=2|CATCHSIGNAL=1|IP_PORT=" + std::to_string(sim.port()));
    ASSERT_NO_FATAL_FAILURE(start_manager());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signo);
        core.clear();
        start();
        ASSERT_TRUE(daemon.ready(hvratest::prints("0, ")));
        ASSERT_TRUE(hvratest::wait_until([&] {
            const auto r = reports();
            return !r.empty() && r.back() == report("902", "1");
        })) << testing::PrintToString(reports());
        core.clear();
        ASSERT_EQ(kill(daemon.pid(), c.signo), 0);
        EXPECT_EQ(exit_status(daemon.wait()), 1);
        EXPECT_TRUE(reported(c.reports)) << testing::PrintToString(reports());
    }
}

TEST_F(OwngwdProcTest, NoPasswordReachesTheLog) {
    objects("COMMUNICATION=2|PASSOWN=54321|EXTRA=''PASSOWN=54321''|IP_PORT=" + std::to_string(sim.port()));
    ASSERT_NO_FATAL_FAILURE(start_manager());
    start({"--id", "900", "--debug"});
    ASSERT_TRUE(daemon.ready(hvratest::prints("0, ")));
    ASSERT_TRUE(hvratest::wait_for_syslog("Parsing SubExtra Parameter PASSOWN, with value Not-Printed"));
    for (const auto& line : hvratest::syslog_lines()) EXPECT_EQ(line.find("54321"), std::string::npos) << line;
}

TEST_F(OwngwdProcTest, EndsWhenTheCoreOrTheManagerIsGone) {
    objects("COMMUNICATION=2|IP_PORT=" + std::to_string(sim.port()));
    // No manager: the first template cannot run.
    start();
    EXPECT_EQ(exit_status(daemon.wait()), 1);
    EXPECT_FALSE(daemon.printed("-1, -1"));

    ASSERT_NO_FATAL_FAILURE(start_manager());
    core.process().stop();
    unlink(kCoreSocket.c_str());
    start({"--id", "900", "--debug"});
    EXPECT_EQ(exit_status(daemon.wait()), 255);
    EXPECT_TRUE(hvratest::wait_for_syslog("FSM Fallita, Probabilmente hvrad"));
    EXPECT_FALSE(daemon.printed("0, "));
}

TEST_F(OwngwdProcTest, RefusesARunnerWithoutItsRow) {
    ASSERT_NO_FATAL_FAILURE(start_manager());
    start();
    EXPECT_EQ(exit_status(daemon.wait()), 255);
    EXPECT_EQ(daemon.output(), "-1, -1\n");
    EXPECT_TRUE(core.joined("SERVICE_RUNONELEMENT").empty());
}

// As the core starts it: its first line read, then its standard output a
// pipe without a reader. The link up and polled, it idles quietly and goes on
// serving its port.
TEST_F(OwngwdProcTest, ServesWithItsStandardOutputClosed) {
    objects("COMMUNICATION=2|IP_ADDRESS=127.0.0.1|IP_PORT=" + std::to_string(sim.port()) + "|PASSOWN=12345");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    daemon = hvratest::Process::start_runner(
        "owngwd", {hvratest::built("daemons/owngwd/owngwd"), "--id", "900", "--loop", "--timer", "0"});
    ASSERT_TRUE(daemon.ready(hvratest::prints("0, ")));
    ASSERT_TRUE(hvratest::wait_until([&] {
        const auto r = reports();
        return std::find(r.begin(), r.end(), report("901", "1")) != r.end();
    })) << "the link is up";
    EXPECT_TRUE(hvratest::idles_quietly(daemon, 40));
    const int answer = call("0");
    EXPECT_TRUE(answer != 6 && answer != 7 && answer != 8) << answer;
}

}  // namespace
