// The Vantage gateway's loop of the x86 build as a process, against a
// scripted core and a real main manager (for the setting that names the
// controller), driven by a controller played over TCP on port 45205: the
// command lines with their requests, wait times and answers, the connection's
// end on what cannot be read, a quiet controller kept, a new connection of
// the controller in the place of its old one, only the named controller
// served, and the process's signals served while a controller stays connected. Last, a panel's partition set through the real
// core: the controller's request gets the panel's code check.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <utility>
#include <string>
#include <vector>

#include "VANTAGEGatewayutil.h"
#include "dbsettings_core.h"
#include "fake_gateway.h"
#include "gateway_skeleton.h"
#include "logging.h"
#include "main_manager_fixture.h"
#include "model_fixture.h"
#include "process_kit.h"
#include "recording_proxy.h"
#include "request_codec.h"
#include "unique_fd.h"

using namespace std::chrono_literals;
using hvratest::Process;
using hvratest::Sent;

namespace vantage_loop_test {

const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";

// A Vantage controller: one TCP connection to the gateway, from `source`
// (an address of this host).
class Controller {
public:
    explicit Controller(const char* source = "127.0.0.1") : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
            bind(fd_.get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
            return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kVantageTcpPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    bool connected() const { return connected_; }
    // True when the gateway neither closed nor wrote anything for `quiet`.
    bool untouched_for(std::chrono::milliseconds quiet) const {
        pollfd p{fd_.get(), POLLIN, 0};
        return poll(&p, 1, static_cast<int>(quiet.count())) == 0;
    }
    void send_text(const std::string& text) const {
        ASSERT_EQ(send(fd_.get(), text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }
    // The next answer line ("" when none came within the bound or the gateway closed).
    std::string answer() {
        while (pending_.find('\n') == std::string::npos) {
            if (!readable()) return "";
            char buf[256];
            const ssize_t got = recv(fd_.get(), buf, sizeof buf, 0);
            if (got <= 0) return "";
            pending_.append(buf, static_cast<size_t>(got));
        }
        const size_t eol = pending_.find('\n') + 1;
        std::string line = pending_.substr(0, eol);
        pending_.erase(0, eol);
        return line;
    }
    std::string ask(const std::string& text) {
        send_text(text);
        return answer();
    }
    // True once the gateway has ended the connection, with nothing sent before
    // (a reset when it closed with our command unread).
    bool ended() {
        if (!readable()) return false;
        char c;
        const ssize_t got = recv(fd_.get(), &c, 1, 0);
        return got == 0 || (got < 0 && errno == ECONNRESET);
    }

private:
    bool readable() const {
        pollfd p{fd_.get(), POLLIN, 0};
        return poll(&p, 1, 10000) == 1;
    }
    UniqueFd fd_;
    bool connected_ = false;
    std::string pending_;
};

Sent get_status(const std::string& id) { return {"SERVICE_GETELEMENTSTATUS", {id, "0"}}; }
// A controller's action reaches the core as its own caller, never as the suite's "SERVICE".
Sent run(const std::string& id, const std::string& action, const std::string& value) {
    return {"SERVICE_RUNONELEMENT", {id, action, value, "NO-OPTIONALS", "NO-HASHCODE", "VANTAGE"}};
}

// The setting's row in the main settings table; none when `address` is null.
std::string controller_row(const char* address) {
    if (address == nullptr) return "";
    return managertest::sql(
        std::string("INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_VANTAGE_CONTROLLER_ADDRESS', '") +
        address + "');");
}

void start_gateway(Process& gateway) {
    gateway = Process::start_body("VANTAGE gateway", []() -> int {
        gverbose = 1;
        ghvra_log_level = 3;
        perform_VANTAGEGateway(getppid());
    });
    ASSERT_TRUE(gateway.ready(hvratest::prints("[hvrad] VANTAGEGateway service loop started pid=")));
    ASSERT_TRUE(gateway.printed("[hvrad] Internet socket endpoint for vantage requests created as <"));
}

class VantageLoop : public managertest::MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        std::filesystem::create_directories(std::filesystem::path(ghvra_fsmcommand_socket_file).parent_path());
        ASSERT_EQ(controller_row(controller_), "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(0, {})});
        ASSERT_NO_FATAL_FAILURE(start_gateway(gateway_));
    }
    void TearDown() override {
        gateway_.stop();
        core_ = {};
        MainManagerFixture::TearDown();
    }
    void script(int code, const std::vector<std::string_view>& params = {}) {
        hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(code, params)});
    }

    const char* controller_ = "127.0.0.1";
    Process gateway_;
    hvratest::RecordingProxy core_;
};

TEST_F(VantageLoop, CommandsBecomeCoreRequestsAndAnswerLines) {
    struct Case {
        std::string command;
        int core_code;
        std::vector<std::string_view> core_params;
        std::string answer;  // "" for none: the next case's answer is then the next line
        std::vector<Sent> sent;
        int waittime;
    };
    const Case cases[] = {
        {"GET-STATUS (125)", 0, {"125", "42"}, "FSMC-000 (125,042)\n", {get_status("125")}, 1},
        {"get-status (125)", 0, {"125", "5"}, "FSMC-000 (125,005)\n", {get_status("125")}, 1},
        {"GET-STATUS (125)", 0, {"125", "1000"}, "FSMC-000 (125,1000)\n", {get_status("125")}, 1},
        {"GET-STATUS (125)", 0, {"125", "-5"}, "FSMC-000 (125,-05)\n", {get_status("125")}, 1},
        // A value that is no number is taken for what its digits gave.
        {"GET-STATUS (125)", 0, {"125", "ON"}, "FSMC-000 (125,000)\n", {get_status("125")}, 1},
        // The line feed is part of the argument: the identifier keeps the ")".
        {"GET-STATUS (125)\n", 0, {"125)", "7"}, "FSMC-000 (125),007)\n", {get_status("125)")}, 1},
        {"SET-STATUS (125,80)", 0, {}, "FSMC-000 (125,80)\n", {run("125", "SETVALUE", "80")}, 5},
        {"SET-STATUS (125,-3)\n", 0, {}, "FSMC-000 (125,-3)\n", {run("125", "SETVALUE", "-3")}, 5},
        {"SET-STATUS (125,abc)", 0, {}, "FSMC-012 (125,abc)\n", {}, 0},
        {"SET-STATUS (125,80)", 5, {}, "FSMC-005 (125,80)\n", {run("125", "SETVALUE", "80")}, 5},
        {"EXECUTE (7)", 0, {}, "FSMC-000 (7)\n", {run("7", "EXECUTE", "NO-VALUE")}, 5},
        {"Execute (7)", 3, {}, "FSMC-003 (7)\n", {run("7", "EXECUTE", "NO-VALUE")}, 5},
        // Neither a word it does not know nor a failed read is answered; the connection stays.
        {"DIM (125)", 0, {}, "", {}, 0},
        {"GET-STATUS (125)", 3, {}, "", {get_status("125")}, 1},
        {"GET-STATUS (125)", 0, {"125"}, "", {get_status("125")}, 1},
        {"GET-STATUS (9)", 0, {"9", "1"}, "FSMC-000 (9,001)\n", {get_status("9")}, 1},
    };
    Controller controller;
    ASSERT_TRUE(controller.connected());
    std::string unanswered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        script(c.core_code, c.core_params);
        core_.clear();
        controller.send_text(c.command);
        if (c.answer.empty()) {
            // Sign that it was taken: the core's request, or the gateway's line.
            ASSERT_TRUE(hvratest::wait_until([&] {
                return c.sent.empty() ? gateway_.printed("unsupported request part 'DIM' for vantage string")
                                      : core_.requests().size() == c.sent.size();
            }));
        } else {
            EXPECT_EQ(controller.answer(), c.answer) << gateway_.output();
        }
        const auto requests = core_.requests();
        EXPECT_EQ(core_.taken(), c.sent);
        for (const auto& r : requests) EXPECT_EQ(r.waittime, c.waittime);
    }
    EXPECT_TRUE(gateway_.printed("cannot convert current value 'ON' into numeric field for id 125"));
    EXPECT_TRUE(gateway_.printed("cannot convert current value 'abc' into numeric field for id 125"));
    EXPECT_TRUE(gateway_.printed("error processing object id 7: cannot send request 'SERVICE_RUNONELEMENT' onto "
                                 "fsmcommand socket. The return value is 3"));
}

TEST_F(VantageLoop, WhatCannotBeCutEndsTheConnectionAndTheNextControllerIsServed) {
    const std::string sixteen(16, '1');
    const std::string cases[] = {"GET-STATUS", "EXECUTE x", "SET-STATUS (125)", "SET-STATUS (125,80",
                                 "GET-STATUS (" + sixteen + ")", "SET-STATUS (1," + sixteen + ")", "   "};
    for (const std::string& command : cases) {
        SCOPED_TRACE(command);
        Controller controller;
        ASSERT_TRUE(controller.connected());
        controller.send_text(command);
        EXPECT_TRUE(controller.ended());
    }
    EXPECT_TRUE(core_.requests().empty()) << "nothing reached the core";
    EXPECT_TRUE(gateway_.printed("cannot tokenize payload part from 'GET-STATUS' vantage string"));
    // A controller that closes is logged as an empty text and let go. The
    // line is waited for before the next controller connects: a connection
    // that comes first takes the closed one's place without its end being
    // read, and then nothing is logged for it.
    {
        Controller controller;
        ASSERT_TRUE(controller.connected());
    }
    EXPECT_TRUE(hvratest::wait_until(
        [&] { return gateway_.printed("cannot tokenize request part from '' vantage string"); }))
        << gateway_.output();
    script(0, {"1", "2"});
    Controller after;
    ASSERT_TRUE(after.connected());
    EXPECT_EQ(after.ask("GET-STATUS (1)"), "FSMC-000 (1,002)\n");
}

// A controller that lost its link without a word connects anew: the new
// connection is served in the place of the old one, which is closed. A
// stranger that comes meanwhile is refused and changes nothing.
TEST_F(VantageLoop, ANewConnectionOfTheControllerTakesThePlaceOfTheOld) {
    script(0, {"1", "2"});
    Controller first;
    ASSERT_TRUE(first.connected());
    EXPECT_EQ(first.ask("GET-STATUS (1)"), "FSMC-000 (1,002)\n");
    {
        Controller stranger("127.0.0.2");
        ASSERT_TRUE(stranger.connected());
        EXPECT_TRUE(stranger.ended()) << "refused while the controller is served";
    }
    EXPECT_EQ(first.ask("GET-STATUS (1)"), "FSMC-000 (1,002)\n") << "the stranger took nothing";
    Controller second;
    ASSERT_TRUE(second.connected());
    EXPECT_TRUE(first.ended()) << gateway_.output();
    EXPECT_EQ(second.ask("EXECUTE (4)"), "FSMC-000 (4)\n");
    EXPECT_TRUE(gateway_.printed("the controller connected anew, its previous connection is closed"));
    Controller third;
    ASSERT_TRUE(third.connected());
    EXPECT_TRUE(second.ended());
    EXPECT_EQ(third.ask("GET-STATUS (1)"), "FSMC-000 (1,002)\n");
}

TEST_F(VantageLoop, SignalsAreServedWhileAControllerStaysConnected) {
    Controller controller;
    ASSERT_TRUE(controller.connected());
    script(0, {"1", "2"});
    ASSERT_EQ(controller.ask("GET-STATUS (1)"), "FSMC-000 (1,002)\n");
    core_.clear();
    script(0);
    kill(gateway_.pid(), HVRA_PROCESS_SIGALIVE_REQUEST);
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count("PROCESSKEEPALIVERESPONSE") == 1; }));
    EXPECT_EQ(core_.named("PROCESSKEEPALIVERESPONSE")[0].params.at(0), "VANTAGEGateway");
    kill(gateway_.pid(), SIGTERM);
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 0));
    EXPECT_TRUE(gateway_.printed("[hvrad] Total VANTAGE request served: 0000000000"));
}

TEST_F(VantageLoop, AnUnreachableCoreIsAnsweredWithTheClientsCode) {
    core_ = {};
    Controller controller;
    ASSERT_TRUE(controller.connected());
    EXPECT_EQ(controller.ask("SET-STATUS (125,80)"), "FSMC-006 (125,80)\n");
    EXPECT_EQ(controller.ask("EXECUTE (7)"), "FSMC-006 (7)\n");
}

// A real controller keeps its connection open between commands, for as long
// as it likes: quiet past the suite's client deadline, it is still served.
TEST_F(VantageLoop, AQuietControllerKeepsItsConnection) {
    script(0, {"1", "2"});
    Controller controller;
    ASSERT_TRUE(controller.connected());
    EXPECT_EQ(controller.ask("GET-STATUS (1)"), "FSMC-000 (1,002)\n");
    EXPECT_TRUE(controller.untouched_for(gwskel::kClientDeadline + 2s)) << gateway_.output();
    EXPECT_EQ(controller.ask("EXECUTE (4)"), "FSMC-000 (4)\n") << gateway_.output();
}

// The kernel's TCP buffer sizes of this test's network namespace (the
// sandbox's own), small for a scope: a connection fills after a few
// kilobytes.
class SmallTcpBuffers {
public:
    SmallTcpBuffers() {
        for (const char* name : {"tcp_wmem", "tcp_rmem"}) {
            const std::string path = std::string("/proc/sys/net/ipv4/") + name;
            kept_.emplace_back(path, hvratest::read_file(path));
            hvratest::write_file(path, "4096 4096 4096\n");
        }
    }
    ~SmallTcpBuffers() {
        for (const auto& [path, text] : kept_) hvratest::write_file(path, text);
    }
    SmallTcpBuffers(const SmallTcpBuffers&) = delete;
    SmallTcpBuffers& operator=(const SmallTcpBuffers&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> kept_;
};

// A controller that stops reading its answers: once they fill the
// connection, the answer that cannot go ends it after the suite's client
// deadline, and the loop serves the controller's next connection.
TEST_F(VantageLoop, AnAnswerThePeerDoesNotTakeEndsTheConnection) {
    script(0, {"1", "2"});
    // For the whole test: a buffer grows to the sizes in force when it grows.
    const SmallTcpBuffers small;
    Controller stuck;
    ASSERT_TRUE(stuck.connected());
    const std::string failed = "VANTAGEGateway->perform_VANTAGEGateway error: send failed with error";
    // One command at a time, each once the one before reached the core, and
    // no answer read; a few hundred fill the buffers of both ends.
    size_t sent = 0;
    while (!gateway_.printed(failed) && sent < 5000) {
        stuck.send_text(std::string("GET-STATUS (1)") + '\0');
        ++sent;
        ASSERT_TRUE(hvratest::wait_until(
            [&] { return core_.requests().size() == sent || gateway_.printed(failed); }, 20s))
            << sent << " commands\n" << gateway_.output();
    }
    ASSERT_TRUE(gateway_.printed(failed)) << sent << " commands";
    EXPECT_GT(sent, 10u) << "answers were taken into the buffers first";
    Controller next;
    ASSERT_TRUE(next.connected());
    EXPECT_EQ(next.ask("GET-STATUS (1)"), "FSMC-000 (1,002)\n") << gateway_.output();
}

// Whom the endpoint serves, by the setting that names the controller.
class VantagePeers : public VantageLoop {
protected:
    void SetUp() override {}
    void start(const char* controller) {
        controller_ = controller;
        VantageLoop::SetUp();
    }
};

TEST_F(VantagePeers, OnlyTheNamedControllerIsServed) {
    const struct {
        const char* setting;  // null: no row
        const char* source;
        bool served;
        std::string line;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", true, ""},
        {"127.0.0.1", "127.0.0.2",  false,
         "warning: connection from '127.0.0.2' refused, the controller's address is '127.0.0.1'"},
        {"127.0.0.2", "127.0.0.2", true, ""},
        {nullptr, "127.0.0.1", false, "no controller named by HVRA_VANTAGE_CONTROLLER_ADDRESS, every connection is refused"},
        {"", "127.0.0.1", false, "no controller named by HVRA_VANTAGE_CONTROLLER_ADDRESS, every connection is refused"},
        {"vantage.lan", "127.0.0.1", false,
         "HVRA_VANTAGE_CONTROLLER_ADDRESS 'vantage.lan' is no IPv4 address, every connection is refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "(no row)") + " from " + c.source);
        ASSERT_NO_FATAL_FAILURE(start(c.setting));
        script(0, {"1", "2"});
        {
            Controller controller(c.source);
            ASSERT_TRUE(controller.connected());
            controller.send_text("SET-STATUS (125,80)");
            if (c.served) {
                EXPECT_EQ(controller.answer(), "FSMC-000 (125,80)\n") << gateway_.output();
                EXPECT_EQ(core_.taken(), std::vector<Sent>{run("125", "SETVALUE", "80")});
            } else {
                EXPECT_TRUE(controller.ended()) << gateway_.output();
                EXPECT_TRUE(core_.requests().empty()) << "nothing reached the core";
                EXPECT_TRUE(gateway_.printed(c.line)) << gateway_.output();
            }
        }
        TearDown();
    }
}

// ---- Through the real core -----------------------------------------------------------------

// A TECHNOLIFEsec partition set by the controller: the core checks the
// panel's code as for any outside caller, and without one nothing reaches
// the panel's gateway. A peer the setting does not name reaches nothing.
class VantageThroughTheCore : public coretest::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (9, 'TLSEC', 'BUS');"
                      "INSERT INTO HVRAD_OBJECT (ID, TYPE, MSP, VALUES_TYPE, COMMUNICATIONSECTION_ID, HAS_GRANT, "
                      "CURRENT_VALUE) VALUES (500, 'TECHNOLIFEsec_CENTRAL', 'TlCode55', '', 9, 0, '0'), "
                      "(501, 'TECHNOLIFEsec_AREA', '', '', 9, 0, '0'), "
                      "(511, 'TECHNOLIFEsec_PARTITION_CHILD', 'TECHNOLIFEsec_PARTITION_P1', '', 9, 0, '0');"
                      "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY, ORDER_NUM) "
                      "VALUES (500, 501, 'TECHNOLIFEsec_AREACENTRAL_RELATION', 0), "
                      "(501, 511, 'TECHNOLIFEsec_PARTITIONP1_RELATION', 0);"
                      "INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES "
                      "('HVRA_VANTAGE_CONTROLLER_ADDRESS', '127.0.0.1');"),
                  "");
        panel_.start("/tmp/hvra_variables/sockets/hvra_technolifesecgateway.socket",
                     "Response Status: TLSG-0000\n\n");
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
        ASSERT_NO_FATAL_FAILURE(start_gateway(gateway_));
    }
    void TearDown() override {
        gateway_.stop();
        panel_.stop();
        ModelFixture::TearDown();
    }
    Process gateway_;
    hvratest::FakeGateway panel_;
};

TEST_F(VantageThroughTheCore, APartitionSetGetsThePanelsCodeCheck) {
    {
        Controller stranger("127.0.0.2");
        ASSERT_TRUE(stranger.connected());
        stranger.send_text("SET-STATUS (511,0)");
        EXPECT_TRUE(stranger.ended());
    }
    Controller controller;
    ASSERT_TRUE(controller.connected());
    EXPECT_EQ(controller.ask("SET-STATUS (511,0)"), "FSMC-029 (511,0)\n") << core_.output();
    EXPECT_TRUE(panel_.requests().empty()) << panel_.requests().front();
    EXPECT_TRUE(core_.printed("error processing object id 511: Missing hashcode in parameters!"));
}

}  // namespace vantage_loop_test
