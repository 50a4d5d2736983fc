// The daemon's side of the runner protocol through a daemon on the framework
// (hvra_test_gateway_daemon): a table of requests sent as raw bytes to its
// announced port, with the exact reply (or the end of the stream) each gets,
// the calls its gateway saw and the handler's last errors; the loop's
// signals; the older edition's texts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "deadline_io.h"
#include "request_codec.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

using namespace hvratest;

namespace {

const std::string kAnswer = "Response Status: FSMC-000\nParameter Count: 0\n\n";
const std::vector<std::string_view> kCall = {"12", "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", "0"};
const std::string kRecorded = "12|SETVALUE|1|NO-OPTIONALS|NO-HASHCODE|0";

std::string call_text(std::vector<std::string_view> values = kCall) {
    return fsmcodec::plain_request("SERVICE_RUNONELEMENT", values, "5");
}

struct Daemon {
    Process process;
    int port = -1;
    std::string id;

    static Daemon start(const std::string& id, const std::string& edition = "0.0.6") {
        Daemon d;
        d.id = id;
        d.process = Process::start_program(
            "gateway daemon " + id,
            {exec_path(built("tests/pellixlibs/hvra_test_gateway_daemon"), "/tmp/hvra_test_gateway_daemon"), "--id",
             id, "--edition", edition});
        EXPECT_TRUE(d.process.ready(prints("\n")));
        std::smatch m;
        const std::string out = d.process.output();
        // The newer edition's status line has no blank after the comma.
        const std::regex line(edition == "0.0.8" ? "^0,(\\d+)\n" : "^0, (\\d+)\n");
        if (std::regex_search(out, m, line)) d.port = std::stoi(m[1]);
        EXPECT_GT(d.port, 0) << out;
        return d;
    }
    std::string file(const std::string& kind) const {
        const std::string path = "/tmp/gtwd-" + id + "." + kind;
        return path_exists(path) ? read_file(path) : "";
    }
};

// Sends `pieces` on one connection to 127.0.0.1:`port`; before each later
// piece the daemon must not have answered (the request is not whole yet).
// `half_close` ends the client's stream after the last piece. Returns
// everything the daemon sent until it closed.
std::string exchange(int port, const std::vector<std::string>& pieces, bool half_close = false) {
    UniqueFd fd(make_internettcpclient_socket("127.0.0.1", port));
    EXPECT_TRUE(fd.valid());
    if (!fd) return "no connection";
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            pollfd p{fd.get(), POLLIN, 0};
            EXPECT_EQ(poll(&p, 1, 300), 0) << "answered before the request was whole";
        }
        EXPECT_TRUE(send_whole(fd.get(), pieces[i]));
    }
    if (half_close) shutdown(fd.get(), SHUT_WR);
    std::string reply;
    char buffer[1024];
    const IoDeadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const ssize_t n = recv_before(fd.get(), buffer, sizeof buffer, deadline);
        if (n <= 0) {
            EXPECT_EQ(n, 0) << "the daemon did not close the connection";
            return reply;
        }
        reply.append(buffer, static_cast<size_t>(n));
    }
}

std::string head(const std::string& text) { return "GtwHandler::CoreRequestParse " + text; }

TEST(GatewayDaemon, AnnouncesItsPortAndAnswersEachRequest) {
    Daemon daemon = Daemon::start("1");
    const std::string over_511(512, 'v');
    std::string sixty_five = "Request: SERVICE_RUNONELEMENT\nParameter Count: 65\n";
    const struct {
        const char* what;
        std::vector<std::string> pieces;
        bool half_close;
        std::string reply;
        std::string call;   // what the gateway saw; "" for none
        std::string error;  // the handler's last error; "" for none
    } cases[] = {
        {"a call", {call_text()}, false, kAnswer, kRecorded, ""},
        {"name and tags in lower case",
         {"request: service_runonelement\nparameter count: 6\nParam000 Length: 2\nParam000:\n12\nParam001 Length: "
          "8\nParam001:\nSETVALUE\nParam002 Length: 1\nParam002:\n1\nParam003 Length: 12\nParam003:\nNO-OPTIONALS\n"
          "Param004 Length: 11\nParam004:\nNO-HASHCODE\nParam005 Length: 1\nParam005:\n0\nwaittime: 5\n\n"},
         false, kAnswer, kRecorded, ""},
        {"in two writes", {call_text().substr(0, 40), call_text().substr(40)}, false, kAnswer, kRecorded, ""},
        {"length-framed, in two writes",
         {fsmcodec::lengthmgm_request("SERVICE_RUNONELEMENT", kCall, "5").substr(0, 60),
          fsmcodec::lengthmgm_request("SERVICE_RUNONELEMENT", kCall, "5").substr(60)},
         false, kAnswer, kRecorded, ""},
        {"an empty value as the core writes it", {call_text({"12", "SETVALUE", "", "NO-OPTIONALS", "NO-HASHCODE", "0"})},
         false, kAnswer, "12|SETVALUE||NO-OPTIONALS|NO-HASHCODE|0", ""},
        {"an empty value without its tag line",
         {"Request: SERVICE_RUNONELEMENT\nParameter Count: 3\nParam000 Length: 2\nParam000:\n12\nParam001 Length: 0\n"
          "Param002 Length: 1\nParam002:\nx\nWaittime: 5\n\n"},
         false, kAnswer, "12||x|||", ""},
        {"no parameters: object id 0", {"Request: SERVICE_RUNONELEMENT\nParameter Count: 0\nWaittime: 5\n\n"}, false,
         kAnswer, "0|||||", ""},
        {"another request", {fsmcodec::plain_request("SERVICE_TEST", {}, "5")}, false, "", "", ""},
        {"an object id with a letter", {call_text({"12a", "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", "0"})}, false,
         kAnswer, "",
         "GtwHandler::run ObjectID in first parameter <12a> is not a valid number, continuing for the next request"},
        {"no request tag", {"Requested: X\n\n"}, false, "", "",
         head("strtok parsing 'Requested: X' request tag failed, not a well formed request tag 'Request: ' continuing "
              "for the next request")},
        {"no count tag", {"Request: X\nCount: 1\n\n"}, false, "", "",
         head("strtok parsing 'Count: 1' request tag failed, not a well formed request tag 'Parameter Count: ' for "
              "request 'X' continuing for the next request")},
        {"a count that is no number", {"Request: X\nParameter Count: two\n\n"}, false, "", "",
         head("number of parameters after 'Parameter Count: ' request statement is not a valid number 'two' for "
              "request 'X', continuing for the next request")},
        {"65 parameters", {sixty_five + "\n"}, false, "", "",
         head("number of parameters after 'Parameter Count: ' request statement exceeds 64 slots '65' for request "
              "'SERVICE_RUNONELEMENT', continuing for the next request")},
        {"a length line missing", {"Request: X\nParameter Count: 1\n\n"}, true, "", "",
         head("strtok parsing '(null)' request tag failed, not a well formed request tag 'Param000 Length: ' for "
              "request 'X' continuing for the next request")},
        {"a length that is no number", {"Request: X\nParameter Count: 1\nParam000 Length: 2x\n\n"}, false, "", "",
         head("parameter length after 'Param000 Length: ' request statement is not a valid number '2x' for request "
              "'X', continuing for the next request")},
        {"a tag line missing", {"Request: X\nParameter Count: 1\nParam000 Length: 2\n\n"}, true, "", "",
         head("strtok parsing '(null)' request tag failed, not a well formed  request tag 'Param000: ' for request 'X' "
              "continuing for the next request")},
        {"a value one longer than announced",
         {"Request: X\nParameter Count: 1\nParam000 Length: 2\nParam000:\nabc\nWaittime: 5\n\n"}, false, "", "",
         head("strtok parsing 'abc' request tag failed, not a well formed request tag 'Param000: ' for request 'X' "
              "continuing for the next request")},
        {"a value over 511 characters", {call_text({"12", over_511})}, false, "", "",
         head("parameter value of 'Param001: ' is longer than 511 characters for request 'SERVICE_RUNONELEMENT', "
              "continuing for the next request")},
        {"no wait time tag", {"Request: X\nParameter Count: 0\nWait: 5\n\n"}, false, "", "",
         head("strtok parsing 'Wait: 5' request tag failed, not a well formed request tag 'Waittime: ' for request 'X' "
              "continuing for the next request")},
        {"a wait time that is no number", {"Request: X\nParameter Count: 0\nWaittime: soon\n\n"}, false, "", "",
         head("waittime parameter after 'Waittime: ' request statement is not a valid number 'soon' for request 'X', "
              "continuing for the next request")},
        {"a line after the wait time", {"Request: X\nParameter Count: 0\nWaittime: 5\nmore\n\n"}, false, "", "",
         head("strtok parsing 'more' request tag failed, not a well formed request tag '\\n' for request 'X' "
              "continuing for the next request")},
        {"a framed length that is no number", {"LengthRequestIs: many\nRequest: X\n\n"}, false, "", "",
         head("length of request after 'LengthRequestIs: ' request statement is not a valid number 'many', "
              "continuing for the next request")},
        {"a silent client", {}, false, "", "",
         head("recv reading request [1] failed with error 'Connection timed out', continuing for the next request")},
        {"a call after all of them", {call_text()}, false, kAnswer, kRecorded, ""},
    };
    std::string calls, errors;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exchange(daemon.port, c.pieces, c.half_close), c.reply);
        if (!c.call.empty()) calls += c.call + "\n";
        if (!c.error.empty()) errors += c.error + "\n";
        // Cycle by cycle: the daemon writes a failed cycle's error after it
        // closed the connection.
        EXPECT_TRUE(wait_until([&] { return daemon.file("calls") == calls && daemon.file("errors") == errors; }))
            << daemon.file("calls") << daemon.file("errors");
    }
    // Each last error also went to the system log, as the daemon names itself.
    EXPECT_TRUE(wait_for_syslog("hvra_test_gateway_daemon[" + std::to_string(daemon.process.pid()) +
                                "]: GtwHandler::run ObjectID in first parameter <12a>"));
}

// SIGPIPE and SIGCHLD are logged in the loop, which serves on; SIGTERM ends
// the daemon with status 0, SIGSEGV with 1 after its line.
TEST(GatewayDaemon, Signals) {
    Daemon daemon = Daemon::start("2");
    const std::string pid = std::to_string(daemon.process.pid());
    // Its console is a pipe here: the lines come without colours.
    const auto line = [&](const std::string& text) { return "<" + pid + "> pellixlib " + text + "\n"; };
    kill(daemon.process.pid(), SIGCHLD);
    kill(daemon.process.pid(), SIGPIPE);
    EXPECT_TRUE(daemon.process.ready(prints(line(
        "gtwhandler->gtwHandlerSigchldHandler called, the instance receive a 'Child' signal, some handlers went down"))));
    EXPECT_TRUE(daemon.process.ready(prints(line(
        "gtwhandler->gtwHandlerSigpipeHandler called, the instance receive a 'Pipe' signal, some handlers went down"))));
    EXPECT_EQ(exchange(daemon.port, {call_text()}), kAnswer);
    kill(daemon.process.pid(), SIGTERM);
    EXPECT_TRUE(exited_with(daemon.process.wait(), 0));

    Daemon faulty = Daemon::start("3");
    kill(faulty.process.pid(), SIGSEGV);
    EXPECT_TRUE(exited_with(faulty.process.wait(), 1));
    const std::string fault_pid = std::to_string(faulty.process.pid());
    EXPECT_NE(faulty.process.output().find("<" + fault_pid + "> pellixlib "
                                           "gtwhandler->gtwHandlerSigsegvHandler called, the instance receive a "
                                           "'Segmentation Fault' signal, check code\n"),
              std::string::npos)
        << faulty.process.output();
    EXPECT_TRUE(wait_for_syslog("hvra_test_gateway_daemon[" + fault_pid +
                                "]: gtwhandler->gtwHandlerSigsegvHandler called"));
}

// The SCS daemon's edition: its parse lines, any text as wait time, last
// errors kept out of the system log, and its signal lines.
TEST(GatewayDaemon, OlderEdition) {
    Daemon daemon = Daemon::start("4", "0.0.4");
    EXPECT_EQ(exchange(daemon.port, {"Request: SERVICE_RUNONELEMENT\nParameter Count: 1\nParam000 Length: 2\n"
                                     "Param000:\n12\nWaittime: soon\n\n"}),
              kAnswer);
    EXPECT_EQ(exchange(daemon.port, {"Requested: X\n\n"}), "");
    const std::string refused = "GtwHandler::run xstrtok parsing 'Requested: X' request tag failed, not a well formed "
                                "request tag 'Request: ' continuing for the next request\n";
    EXPECT_TRUE(wait_until([&] { return daemon.file("calls") == "12|||||\n" && daemon.file("errors") == refused; }));

    kill(daemon.process.pid(), SIGCHLD);
    const std::string pid = std::to_string(daemon.process.pid());
    EXPECT_TRUE(daemon.process.ready(prints("<" + pid + "> pellixlib "
                                            "gtwhandler->gtwHandlerSigchldHandler called, the instance receive a "
                                            "'Child' signal, some handlers went down")));
    EXPECT_TRUE(wait_for_syslog("void gtwHandlerSigchldHandler( int signum = " + std::to_string(SIGCHLD) + ")"));
    ASSERT_TRUE(syslog_caught_up());
    EXPECT_FALSE(syslog_contains("GtwHandler::run xstrtok"));
}

// The Hue daemon's edition as a daemon runs it: the status line without a
// blank; QUIT answered only once the gateway's willTerminate has run, "quit"
// an ordinary call; another request's positive result logged and the loop
// serving on; a QUIT with a bad object id left unanswered.
TEST(GatewayDaemon, NewerEdition) {
    Daemon daemon = Daemon::start("5", "0.0.8");
    const std::string quit = "12|QUIT|1|NO-OPTIONALS|NO-HASHCODE|0";
    EXPECT_EQ(exchange(daemon.port, {call_text({"12", "QUIT", "1", "NO-OPTIONALS", "NO-HASHCODE", "0"})}), kAnswer);
    // Written before the answer left: already there when it arrived.
    EXPECT_EQ(daemon.file("ends"), quit + "\n");
    EXPECT_EQ(daemon.file("calls"), "");

    EXPECT_EQ(exchange(daemon.port, {call_text({"12", "quit", "1", "NO-OPTIONALS", "NO-HASHCODE", "0"})}), kAnswer);
    EXPECT_TRUE(wait_until([&] { return daemon.file("calls") == "12|quit|1|NO-OPTIONALS|NO-HASHCODE|0\n"; }));

    EXPECT_EQ(exchange(daemon.port, {fsmcodec::plain_request("SERVICE_TEST", {}, "5")}), "");
    EXPECT_TRUE(wait_until([&] { return daemon.file("results") == "1|\n"; })) << daemon.file("results");
    EXPECT_TRUE(daemon.process.ready(prints("pellixlib ERROR gateway handler run() exit with error: ")));

    EXPECT_EQ(exchange(daemon.port, {call_text({"12x", "QUIT", "1", "NO-OPTIONALS", "NO-HASHCODE", "0"})}), "");
    const std::string refused =
        "GtwHandler::run ObjectID in first parameter <12x> is not a valid number, continuing for the next request";
    EXPECT_TRUE(wait_until([&] { return daemon.file("errors") == refused + "\n"; })) << daemon.file("errors");
    EXPECT_EQ(daemon.file("ends"), quit + "\n");

    EXPECT_EQ(exchange(daemon.port, {call_text()}), kAnswer);
    EXPECT_TRUE(wait_until([&] { return daemon.file("calls") == "12|quit|1|NO-OPTIONALS|NO-HASHCODE|0\n" + kRecorded + "\n"; }));
}

}  // namespace
