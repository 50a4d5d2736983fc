// A daemon on the older loop (hvra_test_tech_runner) as the real core runs
// it, and the loop's signals in a process of its own.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>

#include "deadline_io.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "request_codec.h"
#include "sockets.h"
#include "unique_fd.h"

namespace tech_runner_test {

using namespace hvratest;

std::string runner_path() {
    return exec_path(built("tests/pellixlibs/hvra_test_tech_runner"),
                     hvratest::runner_path("hvra_test_tech_runner"));
}

std::string file(const std::string& id, const std::string& kind) {
    const std::string path = "/tmp/techd-" + id + "." + kind;
    return path_exists(path) ? read_file(path) : "";
}

class TechRunner : public coretest::ModelFixture {};

// Started as a loop-mode runner of a CSCMD object, called through the port it
// announced: each call reaches it once.
TEST_F(TechRunner, CalledByTheCore) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, CURRENT_VALUE, MSP, OPTIONALP, STATUS_ID) VALUES "
                  "(30, 'CSCMD', 'runner', '-', '" + runner_path() + "', 'loop=1|interpreter=c', 1);"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const auto roe = [](const std::string& payload) {
        return request(fsmreq::SERVICE_RUNONELEMENT, {"30", "RUN", payload, "NO-OPTIONALS", "NO-HASHCODE", "WEB-HALVORA_SOAP"});
    };
    EXPECT_EQ(roe("start"), 0);
    ASSERT_TRUE(eventually("SELECT STATUS_ID, MIN_VALUE > 0 FROM HVRAD_OBJECT WHERE ID = 30;", "3|1\n"));
    EXPECT_EQ(roe("first"), 0);
    EXPECT_EQ(roe("second"), 0);
    const std::string expected = "30|RUN|first|NO-OPTIONALS|NO-HASHCODE|WEB-HALVORA_SOAP\n"
                                 "30|RUN|second|NO-OPTIONALS|NO-HASHCODE|WEB-HALVORA_SOAP\n";
    EXPECT_TRUE(wait_until([&] { return file("30", "calls") == expected; })) << file("30", "calls");
    EXPECT_EQ(file("30", "errors"), "");
}

struct Runner {
    Process process;
    int port = -1;

    static Runner start(const std::string& id) {
        Runner r;
        r.process = Process::start_program("tech runner " + id, {runner_path(), "--id", id});
        EXPECT_TRUE(r.process.ready(prints("\n")));
        std::smatch m;
        const std::string out = r.process.output();
        if (std::regex_search(out, m, std::regex("^0, (\\d+)\n"))) r.port = std::stoi(m[1]);
        EXPECT_GT(r.port, 0) << out;
        return r;
    }
    // One call on the runner's port; the answer it got.
    std::string call(const std::string& value) const {
        UniqueFd fd(make_internettcpclient_socket("127.0.0.1", port));
        if (!fd) return "no connection";
        send_whole(fd.get(), fsmcodec::plain_request("SERVICE_RUNONELEMENT", {"5", "SETVALUE", value, "", "", ""}, "5"));
        std::string reply;
        char buffer[256];
        const IoDeadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        ssize_t n;
        while ((n = recv_before(fd.get(), buffer, sizeof buffer, deadline)) > 0) reply.append(buffer, static_cast<size_t>(n));
        return reply;
    }
};

// SIGPIPE and SIGCHLD change nothing; SIGTERM ends the runner with status 0
// and SIGSEGV with 1, both without a line.
TEST(TechRunnerSignals, EndsAsTheLoopSays) {
    Runner runner = Runner::start("1");
    kill(runner.process.pid(), SIGCHLD);
    kill(runner.process.pid(), SIGPIPE);
    EXPECT_EQ(runner.call("after"), "Response Status: FSMC-000\nParameter Count: 0\n\n");
    EXPECT_TRUE(wait_until([] { return file("1", "calls") == "5|SETVALUE|after|||\n"; })) << file("1", "calls");
    kill(runner.process.pid(), SIGTERM);
    EXPECT_TRUE(exited_with(runner.process.wait(), 0));

    Runner faulty = Runner::start("2");
    const std::string announced = faulty.process.output();
    kill(faulty.process.pid(), SIGSEGV);
    EXPECT_TRUE(exited_with(faulty.process.wait(), 1));
    EXPECT_EQ(faulty.process.output(), announced);
}

}  // namespace tech_runner_test
