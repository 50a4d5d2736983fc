// The older runner loop in the test's own process: one table of requests sent
// as raw bytes over both kinds of endpoint, with the reply (or the end of the
// stream) each gets and what the pass leaves: its result, the run status,
// whether it took a new call, the last call and the last error. Then the
// passes that take no request (time-out, the caller's own descriptor) and the
// endpoint's set-up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "deadline_io.h"
#include "gtw_tech.h"
#include "request_codec.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

using namespace hvratest;
using gtwhandlernamespace::CORECALL;
using gtwhandlernamespace::TECHCALL;
using gtwhandlernamespace::TIMEOUT;

namespace gtw_tech_test {

const std::string kAnswer = "Response Status: FSMC-000\nParameter Count: 0\n\n";
const std::vector<std::string_view> kCall = {"12", "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", "0"};
const std::string kRecorded = "12|SETVALUE|1|NO-OPTIONALS|NO-HASHCODE|0";
// The call each case starts from: a case that takes no call leaves it.
const std::string kPrevious = "7|PREVIOUS||||";

std::string call_text(std::vector<std::string_view> values = kCall) {
    return fsmcodec::plain_request("SERVICE_RUNONELEMENT", values, "5");
}
std::string framed_text(std::vector<std::string_view> values = kCall) {
    return fsmcodec::lengthmgm_request("SERVICE_RUNONELEMENT", values, "5");
}

std::string recorded(const roe_call* call) {
    if (call == nullptr) return "none";
    return std::to_string(call->objectId) + "|" + call->action + "|" + call->value + "|" + call->optionals + "|" +
           call->hashcode + "|" + call->callerId;
}

std::string head(const std::string& text) { return "gtw_tech::run " + text; }

// Sends `pieces` on one connection; before each later piece the loop must not
// have answered. `half_close` ends the client's stream after the last piece.
// Everything the loop sent until it closed.
std::string exchange(const std::function<int()>& connect, const std::vector<std::string>& pieces, bool half_close) {
    UniqueFd fd(connect());
    EXPECT_TRUE(fd.valid());
    if (!fd) return "no connection";
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            pollfd p{fd.get(), POLLIN, 0};
            EXPECT_EQ(poll(&p, 1, 300), 0) << "answered before the request was whole";
        }
        send_whole(fd.get(), pieces[i]);
    }
    if (half_close) shutdown(fd.get(), SHUT_WR);
    std::string reply;
    char buffer[1024];
    const IoDeadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const ssize_t n = recv_before(fd.get(), buffer, sizeof buffer, deadline);
        if (n <= 0) {
            // Closed with bytes of ours unread, a connection is reset.
            EXPECT_TRUE(n == 0 || errno == ECONNRESET) << "the loop did not close the connection";
            return reply;
        }
        reply.append(buffer, static_cast<size_t>(n));
    }
}

struct Case {
    const char* what;
    std::vector<std::string> pieces;
    bool half_close;
    std::string reply;
    int result;
    gtw_tech::runStatusType status;  // TECHCALL before each case: unchanged unless taken
    std::string call;                // the last call after the pass
    std::string error;               // the last error after the pass; "" for none
};

std::vector<Case> request_cases() {
    const std::string over_511(512, 'v');
    std::string sixty_five = "Request: SERVICE_RUNONELEMENT\nParameter Count: 65\n";
    const std::string framed = framed_text();
    // A framed text whose stream ends 10 bytes short of its announced body.
    const std::string framed_short = framed.substr(0, framed.size() - 10);
    return {
        {"a call", {call_text()}, false, kAnswer, 0, CORECALL, kRecorded, ""},
        {"name and tags in lower case",
         {"request: service_runonelement\nparameter count: 6\nParam000 Length: 2\nParam000:\n12\nParam001 Length: "
          "8\nParam001:\nSETVALUE\nParam002 Length: 1\nParam002:\n1\nParam003 Length: 12\nParam003:\nNO-OPTIONALS\n"
          "Param004 Length: 11\nParam004:\nNO-HASHCODE\nParam005 Length: 1\nParam005:\n0\nwaittime: 5\n\n"},
         false, kAnswer, 0, CORECALL, kRecorded, ""},
        {"plain, in two segments", {call_text().substr(0, 40), call_text().substr(40)}, false, kAnswer, 0, CORECALL,
         kRecorded, ""},
        {"framed, in two segments", {framed.substr(0, 60), framed.substr(60)}, false, kAnswer, 0, CORECALL, kRecorded,
         ""},
        {"an empty parameter among others", {call_text({"12", "SETVALUE", "", "NO-OPTIONALS", "NO-HASHCODE", "0"})},
         false, kAnswer, 0, CORECALL, "12|SETVALUE||NO-OPTIONALS|NO-HASHCODE|0", ""},
        {"count 0: object id 0 and empty texts", {"Request: SERVICE_RUNONELEMENT\nParameter Count: 0\nWaittime: 5\n\n"},
         false, kAnswer, 0, CORECALL, "0|||||", ""},
        {"another name: no answer, nothing taken", {fsmcodec::plain_request("SERVICE_TEST", {}, "5")}, false, "", 0,
         TECHCALL, kPrevious, ""},
        {"object id 12x: answered, then refused", {call_text({"12x", "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", "0"})},
         false, kAnswer, -1, CORECALL, kPrevious,
         head("ObjectID in first parameter <12x> is not a valid number, continuing for the next request")},
        {"a value one longer than announced",
         {"Request: SERVICE_RUNONELEMENT\nParameter Count: 1\nParam000 Length: 2\nParam000:\n123\nWaittime: 5\n\n"},
         false, "", -1, TECHCALL, kPrevious,
         head("strtok parsing '123' request tag failed, not a well formed request tag 'Param000: ' for request "
              "'SERVICE_RUNONELEMENT' continuing for the next request")},
        {"65 parameters", {sixty_five + "\n"}, false, "", -1, TECHCALL, kPrevious,
         head("number of parameters after 'Parameter Count: ' request statement exceeds 64 slots '65' for request "
              "'SERVICE_RUNONELEMENT', continuing for the next request")},
        {"a value of 512 characters", {call_text({"12", over_511})}, false, "", -1, TECHCALL, kPrevious,
         head("parameter value of 'Param001: ' is longer than 511 characters for request 'SERVICE_RUNONELEMENT', "
              "continuing for the next request")},
        {"a framed value of 512 characters keeps the slots' limit", {framed_text({"12", over_511})}, false, "", -1,
         TECHCALL, kPrevious,
         head("parameter value of 'Param001: ' is longer than 511 characters for request 'SERVICE_RUNONELEMENT', "
              "continuing for the next request")},
        {"a plain text beyond one block", {call_text({"12", std::string(500, 'a'), std::string(500, 'b')})}, false,
         "", -1, TECHCALL, kPrevious,
         // The value line cut at the block's end; the last error keeps 255 characters.
         head("strtok parsing '" + std::string(500, 'b')).substr(0, 255)},
        {"a framed text announcing more than 65535 bytes", {"LengthRequestIs: 000065536\nRequest: X\n"}, false, "", -1,
         TECHCALL, kPrevious,
         head("length of request after 'LengthRequestIs: ' request statement exceeds 65535 bytes '000065536', "
              "continuing for the next request")},
        {"a framed text whose stream ends early", {framed_short}, true, "", -1, TECHCALL, kPrevious,
         head("recv reading request [2] failed with error 'stream ended before the announced length', continuing "
              "for the next request")},
        {"a framed length that is no number", {"LengthRequestIs: many\nRequest: X\n\n"}, false, "", -1, TECHCALL,
         kPrevious,
         head("length of request after 'LengthRequestIs: ' request statement is not a valid number 'many', continuing "
              "for the next request")},
        {"a silent client", {}, false, "", -1, TECHCALL, kPrevious,
         head("recv reading request [1] failed with error 'Connection timed out', continuing for the next request")},
        {"a call after all of them", {call_text()}, false, kAnswer, 0, CORECALL, kRecorded, ""},
    };
}

// Runs the table against one endpoint: the pass in this thread, the client in another.
void run_table(gtw_tech& tech, const std::function<int()>& connect) {
    for (const Case& c : request_cases()) {
        SCOPED_TRACE(c.what);
        tech.runstatus = TECHCALL;
        tech.lasterror.reset();
        tech.lastcall = std::make_unique<roe_call>(roe_call{7, "PREVIOUS", "", "", "", ""});
        std::string reply;
        std::thread client([&] { reply = exchange(connect, c.pieces, c.half_close); });
        tech.reset_readset();
        const int result = tech.run();
        client.join();
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(tech.runstatus, c.status);
        EXPECT_EQ(tech.newcall, c.call != kPrevious);
        EXPECT_EQ(recorded(tech.lastcall.get()), c.call);
        EXPECT_EQ(tech.get_last_error() ? tech.get_last_error() : "", c.error);
    }
}

int no_callback(const roe_call&) { return 0; }

TEST(GtwTech, RequestsOverTcp) {
    gtw_tech tech;
    ASSERT_EQ(tech.set_coreservicerunonelementcallback(no_callback), 0);
    ASSERT_EQ(tech.initialize(), 0) << tech.get_last_error();
    // The chosen port is the one that answers, on the loopback address.
    const int port = tech.get_localport();
    ASSERT_GT(port, 0);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ASSERT_EQ(getsockname(tech.commandendpoint.get(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
    EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);
    run_table(tech, [port] { return make_internettcpclient_socket("127.0.0.1", port); });
}

TEST(GtwTech, RequestsOverTheUnixEndpoint) {
    const std::string path = "/tmp/gtw_tech.socket";
    gtw_tech tech(path);
    ASSERT_EQ(tech.set_coreservicerunonelementcallback(no_callback), 0);
    ASSERT_EQ(tech.initialize(), 0) << tech.get_last_error();
    EXPECT_EQ(tech.get_localport(), -1);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    run_table(tech, [path] { return make_localtcpclient_socket(path); });
}

// Passes that take no request: a time-out, and the caller's own descriptor.
TEST(GtwTech, TimeoutAndTechcall) {
    gtw_tech tech;
    ASSERT_EQ(tech.initialize(), 0) << tech.get_last_error();
    tech.set_selecttimeout_seconds(0);
    tech.set_selecttimeout_microseconds(50000);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    UniqueFd reading(pipe_ends[0]), writing(pipe_ends[1]);

    tech.runstatus = CORECALL;
    tech.reset_readset();
    tech.add_readfd(reading.get());
    EXPECT_EQ(tech.run(), 0);
    EXPECT_EQ(tech.runstatus, TIMEOUT);
    EXPECT_FALSE(tech.newcall);
    // No callback set: the pass says so and goes on.
    EXPECT_STREQ(tech.get_last_error(), "gtw_tech::run error function pointer roecallback is NULL, cannot run "
                                        "callback methods from inside");

    ASSERT_EQ(write(writing.get(), "x", 1), 1);
    tech.reset_readset();
    tech.add_readfd(reading.get());
    EXPECT_EQ(tech.run(), 0);
    EXPECT_EQ(tech.runstatus, TECHCALL);
    EXPECT_TRUE(FD_ISSET(reading.get(), &tech.readset));
    EXPECT_FALSE(FD_ISSET(tech.commandendpoint.get(), &tech.readset));
    EXPECT_EQ(tech.maxfd, std::max(reading.get(), tech.commandendpoint.get()));
}

// The caller's descriptors with handlers: a pass without a core call
// handles every ready one in the order of registration; a pass that takes a
// call leaves them ready for the next; a Watch that went is not handled, and
// one closed behind the loop's back leaves without failing the pass.
TEST(GtwTech, WatchedDescriptors) {
    gtw_tech tech;
    ASSERT_EQ(tech.initialize(), 0) << tech.get_last_error();
    ASSERT_EQ(tech.set_coreservicerunonelementcallback(no_callback), 0);
    tech.set_selecttimeout_seconds(5);
    int first_ends[2], second_ends[2];
    ASSERT_EQ(pipe(first_ends), 0);
    ASSERT_EQ(pipe(second_ends), 0);
    UniqueFd first(first_ends[0]), first_writer(first_ends[1]), second(second_ends[0]), second_writer(second_ends[1]);
    std::vector<std::string> handled;
    const auto reader = [&handled](int fd) {
        char byte = 0;
        if (read(fd, &byte, 1) == 1) handled.push_back(std::string(1, byte));
        return gtwport::Watched::Keep;
    };
    gtwport::WatchTable::Watch watch_first = tech.watch_readfd(first.get(), reader);
    gtwport::WatchTable::Watch watch_second = tech.watch_readfd(second.get(), reader);
    ASSERT_EQ(write(second_writer.get(), "b", 1), 1);
    ASSERT_EQ(write(first_writer.get(), "a", 1), 1);

    UniqueFd client(make_internettcpclient_socket("127.0.0.1", tech.get_localport()));
    ASSERT_TRUE(send_whole(client.get(), call_text()));
    tech.reset_readset();
    EXPECT_EQ(tech.run(), 0);
    EXPECT_EQ(tech.runstatus, CORECALL);
    EXPECT_TRUE(handled.empty());

    tech.reset_readset();
    EXPECT_EQ(tech.run(), 0);
    EXPECT_EQ(tech.runstatus, TECHCALL);
    EXPECT_EQ(handled, (std::vector<std::string>{"a", "b"}));

    watch_first.reset();
    ASSERT_EQ(write(first_writer.get(), "a", 1), 1);
    ASSERT_EQ(write(second_writer.get(), "b", 1), 1);
    tech.reset_readset();
    EXPECT_FALSE(FD_ISSET(first.get(), &tech.readset));
    EXPECT_EQ(tech.run(), 0);
    EXPECT_EQ(handled, (std::vector<std::string>{"a", "b", "b"}));

    // One closed behind the loop's back fails no pass: it leaves, and the
    // ready one beside it is handled in the same pass.
    ASSERT_EQ(write(first_writer.get(), "a", 1), 1);
    watch_first = tech.watch_readfd(first.get(), reader);
    ASSERT_EQ(write(second_writer.get(), "b", 1), 1);
    tech.reset_readset();
    first.reset();
    EXPECT_EQ(tech.run(), 0) << tech.get_last_error();
    EXPECT_EQ(tech.runstatus, TECHCALL);
    EXPECT_FALSE(watch_first);
    EXPECT_TRUE(watch_second);
    EXPECT_EQ(handled, (std::vector<std::string>{"a", "b", "b", "b"}));
}

TEST(GtwTech, SetUpAndCallback) {
    gtw_tech tech(45167);
    EXPECT_EQ(tech.get_localport(), 45167);
    EXPECT_EQ(tech.get_last_error(), nullptr);
    EXPECT_STREQ(gtw_tech::get_version(), "0.0.1_rev000001");
    EXPECT_EQ(tech.set_coreservicerunonelementcallback(nullptr), -1);
    EXPECT_STREQ(tech.get_last_error(), "gtw_tech::set_coreservicerunonelementcallback error function parameter is "
                                        "NULL, cannot assign callback");
    EXPECT_EQ(tech.set_coreservicerunonelementcallback(no_callback), 0);
    EXPECT_EQ(tech.set_coreservicerunonelementcallback(no_callback), 0);
    EXPECT_STREQ(tech.get_last_error(), "gtw_tech::set_coreservicerunonelementcallback warning callback function "
                                        "pointer already set, overwrite!");

    // A port taken by another listener: no endpoint.
    UniqueFd taken(make_internet_socket(45167, 1, "127.0.0.1"));
    ASSERT_TRUE(taken.valid());
    EXPECT_EQ(tech.initialize(), -1);
    EXPECT_STREQ(tech.get_last_error(), "gtw_tech::run error cannot initialize commands endpoint");
    EXPECT_FALSE(tech.commandendpoint.valid());
}

}  // namespace gtw_tech_test
