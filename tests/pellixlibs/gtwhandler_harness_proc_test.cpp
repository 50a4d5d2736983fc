// The handler loop in the test's own process, with gateways of the test's
// own: the gateway list (its limit, removal in order), which gateway a cycle
// serves, the order of the calls and the core's answer before them, the
// cycle's results, and the endpoint it opens; then the same for the newer
// edition (0.0.8): QUIT, gateways without a descriptor, the status line,
// removal by handler and position, and its results.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "deadline_io.h"
#include "emulation.h"
#include "framework_editions.h"
#include "gtwhandler.h"
#include "request_codec.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

using namespace hvratest;
using callfromcoreparametersnamespace::CallFromCoreParameters;
using gtwhandlernamespace::GtwHandler;

namespace {

const std::string kCoreAnswer = "Response Status: FSMC-000\nParameter Count: 0\n\n";

// Records what it is called for into a journal shared by all gateways of a test.
struct Journal {
    std::vector<std::string> lines;
    int client = -1;  // the core's side of the call, looked at from inside a callback
};

class TestGateway : public gtwbasenamespace::GtwBaseClass {
public:
    TestGateway(std::string name, Journal& journal, int result) : name_(std::move(name)), journal_(journal), result_(result) {}

    int didReceiveCallFromCore(GtwHandler*, CallFromCoreParameters* call) override {
        journal_.lines.push_back(line("call", *call));
        records.push_back(call);
        return result_;
    }
    int willTerminate(GtwHandler*, CallFromCoreParameters* call) override {
        journal_.lines.push_back(line("end", *call));
        return result_;
    }
    int didReceiveCustomGatewayData(GtwHandler*, int fd) override {
        char drained[64];
        (void)!read(fd, drained, sizeof drained);
        journal_.lines.push_back(name_ + " data");
        return result_;
    }
    std::vector<const CallFromCoreParameters*> records;

private:
    std::string name_;
    Journal& journal_;
    int result_;

    // What was called with which values, and whether the core's side already
    // holds the whole answer at that moment.
    std::string line(const std::string& what, const CallFromCoreParameters& call) const {
        std::string text = name_ + " " + what + " " + std::to_string(call.objectId) + "|" + call.action + "|" +
                           call.value + "|" + call.optionals + "|" + call.hashcode + "|" + call.callerId;
        if (journal_.client >= 0) {
            char seen[256] = {};
            const ssize_t n = recv(journal_.client, seen, sizeof seen - 1, MSG_PEEK | MSG_DONTWAIT);
            text += n > 0 && std::string(seen) == kCoreAnswer ? " after the answer" : " before the answer";
        }
        return text;
    }
};

struct Pipe {
    UniqueFd read_end, write_end;
    Pipe() {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
    }
};

// A handler on a chosen port, initialized, and a client of it.
struct Rig {
    GtwHandler handler{0, nullptr};
    Journal journal;

    explicit Rig(const pellix::Edition& edition = pellix::kEdition006) {
        pellix::use_edition(edition);
        EXPECT_EQ(handler.initialize(), 0);
        handler.setSelectTimeout(5, 0);
    }
    UniqueFd send_call(const std::string& text) {
        UniqueFd client(make_internettcpclient_socket("127.0.0.1", handler.getLocalPortWithCore()));
        EXPECT_TRUE(send_whole(client.get(), text));
        journal.client = client.get();
        return client;
    }
    int cycle() {
        handler.cleanup();
        return handler.run();
    }
};

std::string harness_call() {
    return fsmcodec::plain_request("SERVICE_RUNONELEMENT",
                                   {"7", "SETVALUE", "on", "NO-OPTIONALS", "NO-HASHCODE", "WEB-HALVORA_SOAP"}, "5");
}

TEST(GatewayList, TwentyGatewaysAtMostAndRemovalKeepsTheOrder) {
    Rig rig;
    std::vector<Pipe> pipes(20);
    std::vector<TestGateway> gateways;
    for (int i = 0; i < 20; ++i) gateways.emplace_back("g" + std::to_string(i + 1), rig.journal, 0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(rig.handler.addGateway(pipes[i].read_end.get(), &gateways[i]), 0);
    Pipe extra;
    EXPECT_EQ(rig.handler.addGateway(extra.read_end.get(), &gateways[0]), 30);

    // Removal from the middle: the later entries move up in their order.
    for (int i = 19; i >= 5; --i) EXPECT_EQ(rig.handler.removeGateway(pipes[i].read_end.get()), 0);
    EXPECT_EQ(rig.handler.removeGateway(pipes[2].read_end.get()), 0);
    EXPECT_EQ(rig.handler.removeGateway(pipes[2].read_end.get()), 16);
    EXPECT_EQ(rig.handler.removeGateway(extra.read_end.get()), 16);
    UniqueFd client = rig.send_call(harness_call());
    EXPECT_EQ(rig.cycle(), 0);
    const std::string values = " call 7|SETVALUE|on|NO-OPTIONALS|NO-HASHCODE|WEB-HALVORA_SOAP after the answer";
    EXPECT_EQ(rig.journal.lines, (std::vector<std::string>{"g1" + values, "g2" + values, "g4" + values, "g5" + values}));
    // The removed descriptors stay open and their gateways untouched.
    EXPECT_EQ(fcntl(pipes[2].read_end.get(), F_GETFD), FD_CLOEXEC);
    EXPECT_TRUE(gateways[2].records.empty());
}

// Every gateway gets the one record, in registration order, after the core
// was answered; the cycle gives the last gateway's result, a negative one of
// an earlier gateway stopping nothing. Without gateways the call is still
// answered and the cycle gives the bytes read.
TEST(GatewayCalls, EveryGatewayInOrderAfterTheAnswer) {
    Rig rig;
    TestGateway first("first", rig.journal, -5);
    TestGateway second("second", rig.journal, 7);
    {
        UniqueFd client = rig.send_call(harness_call());
        EXPECT_EQ(rig.cycle(), static_cast<int>(harness_call().size()));
    }
    EXPECT_TRUE(rig.journal.lines.empty());

    rig.handler.addGateway(-1, &first);
    rig.handler.addGateway(-1, &second);
    UniqueFd client = rig.send_call(harness_call());
    EXPECT_EQ(rig.cycle(), 7);
    EXPECT_EQ(rig.handler.runstatus, gtwhandlernamespace::CORECALL);
    const std::string values = " call 7|SETVALUE|on|NO-OPTIONALS|NO-HASHCODE|WEB-HALVORA_SOAP after the answer";
    EXPECT_EQ(rig.journal.lines, (std::vector<std::string>{"first" + values, "second" + values}));
    ASSERT_EQ(first.records.size(), 1u);
    EXPECT_EQ(first.records, second.records);
}

// Of two gateway descriptors ready together, one cycle serves the one
// registered first, the next cycle the other.
TEST(GatewayCalls, TwoReadyDescriptorsInTwoCycles) {
    Rig rig;
    Pipe a, b;
    TestGateway first("first", rig.journal, 101);
    TestGateway second("second", rig.journal, 102);
    rig.handler.addGateway(a.read_end.get(), &first);
    rig.handler.addGateway(b.read_end.get(), &second);
    ASSERT_EQ(write(b.write_end.get(), "x", 1), 1);
    ASSERT_EQ(write(a.write_end.get(), "x", 1), 1);
    EXPECT_EQ(rig.cycle(), 101);
    EXPECT_EQ(rig.handler.runstatus, gtwhandlernamespace::TECHCALL);
    EXPECT_EQ(rig.cycle(), 102);
    EXPECT_EQ(rig.journal.lines, (std::vector<std::string>{"first data", "second data"}));
}

// A quiet cycle times out with 0; a SIGCHLD meanwhile is logged in the loop
// and does not end the cycle early.
TEST(GatewayCalls, QuietCycleAndASignal) {
    Rig rig;
    rig.handler.runstatus = gtwhandlernamespace::CORECALL;
    rig.handler.setSelectTimeout(0, 200000);
    const std::string out = capture_stdout([&] {
        raise(SIGCHLD);
        EXPECT_EQ(rig.cycle(), 0);
    });
    EXPECT_EQ(rig.handler.runstatus, gtwhandlernamespace::TIMEOUT);
    EXPECT_NE(out.find("gtwhandler->gtwHandlerSigchldHandler called, the instance receive a 'Child' signal"),
              std::string::npos)
        << out;
    EXPECT_EQ(rig.handler.getLastError(), nullptr);
}

// The chosen port is known after initialize and served on 127.0.0.1 only; a
// unix-domain endpoint is 0660 and has no port; the default handler has no
// endpoint but writes replies.
TEST(GatewayEndpoint, PortsSocketsAndTheReplyWriter) {
    GtwHandler chosen(0, nullptr);
    EXPECT_EQ(chosen.getLocalPortWithCore(), 0);
    EXPECT_STREQ(chosen.getVersion(), "0.0.6 [rev.20597]");
    EXPECT_EQ(chosen.getGatewayCallbacksTimeout(), 5u);
    ASSERT_EQ(chosen.initialize(), 0);
    const int port = chosen.getLocalPortWithCore();
    EXPECT_GT(port, 0);
    EXPECT_TRUE(UniqueFd(make_internettcpclient_socket("127.0.0.1", port)).valid());
    EXPECT_FALSE(UniqueFd(make_internettcpclient_socket("127.0.0.2", port)).valid());

    make_dirs("/tmp/gtw");
    GtwHandler local(std::string("/tmp/gtw/command.socket"), 0, nullptr);
    ASSERT_EQ(local.initialize(), 0);
    EXPECT_EQ(local.getLocalPortWithCore(), -1);
    struct stat st {};
    ASSERT_EQ(stat("/tmp/gtw/command.socket", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    GtwHandler failing(std::string("/nonexistent/dir/command.socket"), 0, nullptr);
    EXPECT_EQ(failing.initialize(), -1);
    EXPECT_STREQ(failing.getLastError(), "GtwHandler::initialize error cannot initialize commands endpoint");

    GtwHandler plain;
    EXPECT_EQ(plain.getGatewayCallbacksTimeout(), 0u);
    int sides[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sides), 0);
    const UniqueFd mine(sides[0]), theirs(sides[1]);
    EXPECT_EQ(plain.CoreRequestResponse(mine.get(), 3, 1, {"one", "dropped"}), 0);
    char reply[256] = {};
    EXPECT_GT(recv(theirs.get(), reply, sizeof reply - 1, 0), 0);
    EXPECT_EQ(std::string(reply), "Response Status: FSMC-003\nParameter Count: 1\nParam000 Length: 3\nParam000:\none\n\n");
}

// A framed request parsed for a caller that takes wide values keeps values of
// any length; the call record's copy is its own.
TEST(GatewayCalls, WideValuesAndRecordCopies) {
    GtwHandler plain;
    int sides[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sides), 0);
    const UniqueFd mine(sides[0]), theirs(sides[1]);
    const std::string wide(700, 'w');
    ASSERT_TRUE(send_whole(theirs.get(), fsmcodec::lengthmgm_request("SERVICE_X", {"1", wide}, "5")));
    std::string function;
    fsmcodec::Slots slots{};
    int count = -1;
    std::vector<std::string> wideparams;
    int widecount = -1;
    EXPECT_GT(plain.CoreRequestParse(mine.get(), function, slots.data(), count, &wideparams, &widecount), 0);
    EXPECT_EQ(function, "SERVICE_X");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(widecount, 2);
    EXPECT_EQ(wideparams, (std::vector<std::string>{"1", wide}));

    auto original = std::make_unique<CallFromCoreParameters>(5, "SETVALUE", "", "", "", "");
    const auto copy = original->clone();
    original->action = "changed";
    original.reset();
    EXPECT_EQ(copy->objectId, 5);
    EXPECT_EQ(copy->action, "SETVALUE");
    EXPECT_EQ(copy->callerId, "");
}

// ---- The newer edition (0.0.8) ------------------------------------------------------

// Everything the core's side receives until the handler closes the connection.
std::string answer_of(const UniqueFd& client) {
    std::string text;
    char buffer[256];
    const IoDeadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (ssize_t n; (n = recv_before(client.get(), buffer, sizeof buffer, deadline)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

std::string call_with(const std::string& id, const std::string& action) {
    return fsmcodec::plain_request("SERVICE_RUNONELEMENT",
                                   {id, action, "on", "NO-OPTIONALS", "NO-HASHCODE", "WEB-HALVORA_SOAP"}, "5");
}

// QUIT goes to every gateway's willTerminate, in order, before the core's
// answer; "quit" in lower case is an ordinary call, answered first. A QUIT
// whose object id is no number reaches no gateway and is never answered.
TEST(NewerLoop, QuitWaitsForEveryGateway) {
    Rig rig(pellix::kEdition008);
    TestGateway first("first", rig.journal, 4);
    TestGateway second("second", rig.journal, 9);
    rig.handler.addGateway(&first);
    rig.handler.addGateway(&second);
    const std::string values = " 7|QUIT|on|NO-OPTIONALS|NO-HASHCODE|WEB-HALVORA_SOAP before the answer";
    {
        UniqueFd client = rig.send_call(call_with("7", "QUIT"));
        EXPECT_EQ(rig.cycle(), 9);
        EXPECT_EQ(rig.handler.runstatus, gtwhandlernamespace::CORECALL);
        EXPECT_EQ(answer_of(client), kCoreAnswer);
    }
    EXPECT_EQ(rig.journal.lines, (std::vector<std::string>{"first end" + values, "second end" + values}));
    EXPECT_TRUE(first.records.empty());

    rig.journal.lines.clear();
    {
        UniqueFd client = rig.send_call(call_with("7", "quit"));
        EXPECT_EQ(rig.cycle(), 9);
        EXPECT_EQ(answer_of(client), kCoreAnswer);
    }
    const std::string lower = " 7|quit|on|NO-OPTIONALS|NO-HASHCODE|WEB-HALVORA_SOAP after the answer";
    EXPECT_EQ(rig.journal.lines, (std::vector<std::string>{"first call" + lower, "second call" + lower}));

    rig.journal.lines.clear();
    rig.handler.runstatus = gtwhandlernamespace::TIMEOUT;
    UniqueFd client = rig.send_call(call_with("7x", "QUIT"));
    EXPECT_EQ(rig.cycle(), -1);
    EXPECT_EQ(answer_of(client), "");
    EXPECT_TRUE(rig.journal.lines.empty());
    EXPECT_STREQ(rig.handler.getLastError(),
                 "GtwHandler::run ObjectID in first parameter <7x> is not a valid number, continuing for the next request");
}

// A daemon that answers with its gateways' verdict: the call is answered
// after every gateway ran, with the first non-zero result (0 when all took
// it); a call whose object id does not read is left unanswered.
TEST(NewerLoop, CallsAnsweredWithTheGatewaysVerdict) {
    Rig rig(pellix::kEdition008);
    rig.handler.setCallsAnsweredWithVerdict(true);
    TestGateway first("first", rig.journal, 0);
    TestGateway second("second", rig.journal, 3);
    TestGateway third("third", rig.journal, 5);
    rig.handler.addGateway(&first);
    const std::string values = " 7|SETVALUE|on|NO-OPTIONALS|NO-HASHCODE|WEB-HALVORA_SOAP before the answer";
    {
        UniqueFd client = rig.send_call(harness_call());
        rig.cycle();
        EXPECT_EQ(answer_of(client), kCoreAnswer);
    }
    EXPECT_EQ(rig.journal.lines, std::vector<std::string>{"first call" + values});
    rig.handler.addGateway(&second);
    rig.handler.addGateway(&third);
    rig.journal.lines.clear();
    {
        UniqueFd client = rig.send_call(harness_call());
        rig.cycle();
        EXPECT_EQ(answer_of(client), "Response Status: FSMC-003\nParameter Count: 0\n\n");
    }
    EXPECT_EQ(rig.journal.lines,
              (std::vector<std::string>{"first call" + values, "second call" + values, "third call" + values}));
    rig.journal.lines.clear();
    UniqueFd client = rig.send_call(call_with("7x", "RUN"));
    EXPECT_EQ(rig.cycle(), -1);
    EXPECT_EQ(answer_of(client), "");
    EXPECT_TRUE(rig.journal.lines.empty());
}

// A call is dated from when its request came in, not from when the loop
// took it: one that waited in the endpoint's queue while the loop was busy
// has been waiting as long, and its caller with it.
TEST(NewerLoop, ACallIsDatedFromItsArrival) {
    struct AgeGateway : gtwbasenamespace::GtwBaseClass {
        std::chrono::milliseconds age{-1};
        int didReceiveCallFromCore(GtwHandler*, CallFromCoreParameters* call) override {
            age = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                        call->arrived);
            return 0;
        }
        int willTerminate(GtwHandler*, CallFromCoreParameters*) override { return 0; }
        int didReceiveCustomGatewayData(GtwHandler*, int) override { return 0; }
    };
    Rig rig(pellix::kEdition008);
    rig.handler.setCallsAnsweredWithVerdict(true);
    AgeGateway gateway;
    rig.handler.addGateway(&gateway);
    const struct {
        const char* what;
        std::chrono::milliseconds busy;  // the loop elsewhere before its cycle
    } cases[] = {{"taken at once", std::chrono::milliseconds(0)},
                 {"queued while the loop was busy", std::chrono::milliseconds(600)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The arrival is read from the kernel's TCP record; without it a
        // call is dated from when the loop read it, as the case taken at
        // once shows.
        if (c.busy > std::chrono::milliseconds(0) && hvratest::under_emulation()) GTEST_SKIP() << hvratest::kNoTcpInfo;
        UniqueFd client = rig.send_call(call_with("7", "RUN"));
        std::this_thread::sleep_for(c.busy);
        rig.cycle();
        EXPECT_EQ(answer_of(client), kCoreAnswer);
        EXPECT_GE(gateway.age, c.busy - std::chrono::milliseconds(20));
        EXPECT_LT(gateway.age, c.busy + std::chrono::milliseconds(500));
    }
}

// A gateway without a descriptor takes every core call and is never asked
// for data of its own, also when it names descriptor 0 and that is readable;
// a gateway with a descriptor is served as before.
TEST(NewerLoop, GatewaysWithoutADescriptor) {
    Rig rig(pellix::kEdition008);
    TestGateway plain("plain", rig.journal, 0);
    TestGateway zero("zero", rig.journal, 0);
    TestGateway piped("piped", rig.journal, 5);
    Pipe stdin_pipe, own;
    const UniqueFd saved_stdin(fcntl(0, F_DUPFD_CLOEXEC, 3));
    ASSERT_EQ(dup2(stdin_pipe.read_end.get(), 0), 0);
    ASSERT_EQ(write(stdin_pipe.write_end.get(), "x", 1), 1);

    EXPECT_EQ(rig.handler.addGateway(&plain), 0);
    EXPECT_EQ(rig.handler.addGateway(0, &zero), 0);
    EXPECT_EQ(rig.handler.addGateway(own.read_end.get(), &piped), 0);
    rig.handler.setSelectTimeout(0, 200000);
    EXPECT_EQ(rig.cycle(), 0);
    EXPECT_EQ(rig.handler.runstatus, gtwhandlernamespace::TIMEOUT);

    ASSERT_EQ(write(own.write_end.get(), "x", 1), 1);
    EXPECT_EQ(rig.cycle(), 5);
    EXPECT_EQ(rig.handler.runstatus, gtwhandlernamespace::TECHCALL);
    {
        UniqueFd client = rig.send_call(call_with("7", "SETVALUE"));
        EXPECT_EQ(rig.cycle(), 5);
    }
    dup2(saved_stdin.get(), 0);
    const std::string values = " call 7|SETVALUE|on|NO-OPTIONALS|NO-HASHCODE|WEB-HALVORA_SOAP after the answer";
    EXPECT_EQ(rig.journal.lines,
              (std::vector<std::string>{"piped data", "plain" + values, "zero" + values, "piped" + values}));
}

// A pass that called no gateway gives the count of ready descriptors: the
// endpoint alone for a call without gateways or another request, the endpoint
// and a ready descriptor without a handler together.
TEST(NewerLoop, ResultsOfPassesWithoutAGateway) {
    Rig rig(pellix::kEdition008);
    {
        UniqueFd client = rig.send_call(call_with("7", "SETVALUE"));
        EXPECT_EQ(rig.cycle(), 1);
        EXPECT_EQ(answer_of(client), kCoreAnswer);
    }
    rig.handler.runstatus = gtwhandlernamespace::TIMEOUT;
    Pipe unattended;
    rig.handler.addGateway(unattended.read_end.get(), nullptr);
    ASSERT_EQ(write(unattended.write_end.get(), "x", 1), 1);
    UniqueFd client = rig.send_call(fsmcodec::plain_request("SERVICE_TEST", {}, "5"));
    // Both must be ready for the one wait: the connection is made by now, so
    // the endpoint is.
    EXPECT_EQ(rig.cycle(), 2);
    EXPECT_EQ(answer_of(client), "");
    EXPECT_EQ(rig.handler.runstatus, gtwhandlernamespace::TIMEOUT);
    EXPECT_EQ(rig.handler.getLastError(), nullptr);
}

// At most 20 gateways; removal by position and by handler keeps the order of
// the others, and what is not there gives 16.
TEST(NewerLoop, GatewayListAndRemoval) {
    Rig rig(pellix::kEdition008);
    std::vector<TestGateway> gateways;
    for (int i = 0; i < 21; ++i) gateways.emplace_back("g" + std::to_string(i + 1), rig.journal, 0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(rig.handler.addGateway(&gateways[i]), 0);
    EXPECT_EQ(rig.handler.addGateway(&gateways[20]), 30);

    EXPECT_EQ(rig.handler.removeGatewayAtIndex(20), 16);
    EXPECT_EQ(rig.handler.removeGatewayAtIndex(-1), 16);
    for (int i = 19; i >= 4; --i) EXPECT_EQ(rig.handler.removeGatewayAtIndex(i), 0);  // g1..g4 left
    EXPECT_EQ(rig.handler.removeGatewayAtIndex(4), 16);
    EXPECT_EQ(rig.handler.removeGatewayAtIndex(0), 0);  // g2 g3 g4
    EXPECT_EQ(rig.handler.removeGateway(&gateways[2]), 0);  // g2 g4
    EXPECT_EQ(rig.handler.removeGateway(&gateways[2]), 16);
    EXPECT_EQ(rig.handler.removeGateway(&gateways[20]), 16);
    // A handler registered twice: the first registration goes.
    rig.handler.addGateway(&gateways[1]);  // g2 g4 g2
    EXPECT_EQ(rig.handler.removeGateway(&gateways[1]), 0);  // g4 g2

    UniqueFd client = rig.send_call(call_with("7", "SETVALUE"));
    EXPECT_EQ(rig.cycle(), 0);
    const std::string values = " call 7|SETVALUE|on|NO-OPTIONALS|NO-HASHCODE|WEB-HALVORA_SOAP after the answer";
    EXPECT_EQ(rig.journal.lines, (std::vector<std::string>{"g4" + values, "g2" + values}));
}

// The status line for the core: no blank after the comma, the chosen port
// once initialize has it, "-1,-1" for a failure; the result is fflush's.
TEST(NewerLoop, StatusLineAndVersion) {
    pellix::use_edition(pellix::kEdition008);
    GtwHandler handler(0, nullptr);
    EXPECT_STREQ(handler.getVersion(), "0.0.8");
    int result = -5;
    EXPECT_EQ(capture_stdout([&] { result = handler.sendStatusToCore(-1); }), "-1,-1\n");
    EXPECT_EQ(result, 0);
    ASSERT_EQ(handler.initialize(), 0);
    EXPECT_EQ(capture_stdout([&] { result = handler.sendStatusToCore(0); }),
              "0," + std::to_string(handler.getLocalPortWithCore()) + "\n");
    EXPECT_EQ(result, 0);
}

// A reader of the daemon's own for a watched pipe: what it read, or the end
// of the pipe, which drops it.
gtwport::WatchTable::Handler pipe_reader(Journal& journal, const std::string& name) {
    return [&journal, name](int fd) {
        char bytes[64];
        const ssize_t n = read(fd, bytes, sizeof bytes);
        journal.lines.push_back(name + (n > 0 ? " " + std::string(bytes, static_cast<size_t>(n)) : " end"));
        return n > 0 ? gtwport::Watched::Keep : gtwport::Watched::Drop;
    };
}

// Descriptors of the daemon's own beside the calls and the gateways: the
// cycle that finds them ready handles every one, after the call and the
// cycle's gateway, in the order of registration, and keeps the cycle's
// result. One whose writer went is dropped by its handler (else every cycle
// would handle its end again), one closed behind the handler's back at the
// next wait (else every select would fail), one whose Watch went is left.
TEST(DaemonDescriptors, HandledBesideTheCallsAndDroppedAtTheirEnd) {
    Rig rig;
    Pipe first, second, third;
    TestGateway gateway("gateway", rig.journal, 3);
    rig.handler.addGateway(-1, &gateway);
    gtwport::WatchTable::Watch watch_first =
        rig.handler.watchDescriptor(first.read_end.get(), pipe_reader(rig.journal, "first"));
    gtwport::WatchTable::Watch watch_second =
        rig.handler.watchDescriptor(second.read_end.get(), pipe_reader(rig.journal, "second"));
    gtwport::WatchTable::Watch watch_third =
        rig.handler.watchDescriptor(third.read_end.get(), pipe_reader(rig.journal, "third"));
    EXPECT_TRUE(watch_first && watch_second && watch_third);
    EXPECT_FALSE(rig.handler.watchDescriptor(-1, pipe_reader(rig.journal, "none")));
    EXPECT_FALSE(rig.handler.watchDescriptor(FD_SETSIZE, pipe_reader(rig.journal, "none")));

    ASSERT_EQ(write(second.write_end.get(), "b", 1), 1);
    ASSERT_EQ(write(first.write_end.get(), "a", 1), 1);
    {
        UniqueFd client = rig.send_call(harness_call());
        EXPECT_EQ(rig.cycle(), 3);
    }
    EXPECT_EQ(rig.handler.runstatus, gtwhandlernamespace::TECHCALL);
    const std::string call = "gateway call 7|SETVALUE|on|NO-OPTIONALS|NO-HASHCODE|WEB-HALVORA_SOAP after the answer";
    EXPECT_EQ(rig.journal.lines, (std::vector<std::string>{call, "first a", "second b"}));

    // Alone, a ready descriptor gives the count of ready ones.
    rig.journal.lines.clear();
    rig.handler.runstatus = gtwhandlernamespace::TIMEOUT;
    ASSERT_EQ(write(third.write_end.get(), "c", 1), 1);
    EXPECT_EQ(rig.cycle(), 1);
    EXPECT_EQ(rig.handler.runstatus, gtwhandlernamespace::TECHCALL);
    EXPECT_EQ(rig.journal.lines, (std::vector<std::string>{"third c"}));

    // No descriptor is made before the next wait: a closed one's number
    // must not come back meanwhile.
    rig.journal.lines.clear();
    first.write_end.reset();
    second.read_end.reset();
    EXPECT_EQ(rig.cycle(), 1);
    EXPECT_FALSE(watch_first);
    EXPECT_FALSE(watch_second);
    EXPECT_TRUE(watch_third);
    EXPECT_EQ(rig.journal.lines, (std::vector<std::string>{"first end"}));

    rig.journal.lines.clear();
    watch_third.reset();
    ASSERT_EQ(write(third.write_end.get(), "c", 1), 1);
    {
        UniqueFd client = rig.send_call(harness_call());
        EXPECT_EQ(rig.cycle(), 3);
        EXPECT_EQ(rig.handler.runstatus, gtwhandlernamespace::CORECALL);
    }
    EXPECT_EQ(rig.journal.lines, (std::vector<std::string>{call}));
    EXPECT_EQ(rig.handler.getLastError(), nullptr);
}

// A handler may end a watch, its own or another's, while the cycle runs:
// an ended one is not handled, also when it was ready in this cycle.
TEST(DaemonDescriptors, WatchesEndedDuringTheCycle) {
    Rig rig;
    Pipe first, second;
    gtwport::WatchTable::Watch watch_first, watch_second;
    watch_first = rig.handler.watchDescriptor(first.read_end.get(), [&](int fd) {
        pipe_reader(rig.journal, "first")(fd);
        watch_first.reset();
        watch_second.reset();
        return gtwport::Watched::Keep;
    });
    watch_second = rig.handler.watchDescriptor(second.read_end.get(), pipe_reader(rig.journal, "second"));
    ASSERT_EQ(write(first.write_end.get(), "a", 1), 1);
    ASSERT_EQ(write(second.write_end.get(), "b", 1), 1);
    EXPECT_EQ(rig.cycle(), 2);
    ASSERT_EQ(write(first.write_end.get(), "a", 1), 1);
    rig.handler.setSelectTimeout(0, 100000);
    EXPECT_EQ(rig.cycle(), 0);
    EXPECT_EQ(rig.journal.lines, (std::vector<std::string>{"first a"}));
}

// A signal that ends the daemon's loop ends the cycle's wait at once through
// the hook, not after the select time-out.
TEST(DaemonDescriptors, ASignalOfTheDaemonEndsTheWait) {
    Rig rig;
    rig.handler.setSelectTimeout(30, 0);
    gtwHandlerSetSignalHook([](int signo) {
        if (signo == SIGCHLD) gtwHandlerEndWait();
        return true;
    });
    const auto start = std::chrono::steady_clock::now();
    raise(SIGCHLD);
    EXPECT_EQ(rig.cycle(), 0);
    gtwHandlerSetSignalHook(nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(rig.handler.runstatus, gtwhandlernamespace::TIMEOUT);
}

}  // namespace
