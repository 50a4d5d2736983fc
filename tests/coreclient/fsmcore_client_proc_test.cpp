// The core's clients against a fake core that records what it receives and
// answers with scripted bytes: what the clients send, how they read plain and
// framed replies, that a peer that misbehaves never holds them, and the
// keep-alive answer every process gives through them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "FSMCoreKeepAliveutil.h"
#include "FSMCoreTickerutil.h"
#include "fsmcore_client.h"
#include "SQLiteSwapperutil.h"
#include "console_run.h"
#include "deadline_io.h"
#include "dbsettings_core.h"
#include "fsmcore_requests.h"
#include "keepalive_answer.h"
#include "request_codec.h"
#include "server_loop.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"
#include "logging.h"

using namespace hvratest;

namespace {

const std::string kRecord = "/tmp/fake-core-received";

// Serves every connection the same way: reads one request (up to its closing
// empty line, or the end of the stream), appends it to kRecord, writes the
// chunks one send each, closes (or, with `hold`, keeps the connection open
// until the client closes it). Connections that send nothing are probes.
Process fake_core(const std::vector<std::string>& chunks, bool hold = false) {
    return Process::fork_function([chunks, hold]() -> int {
        const UniqueFd listener(make_local_socket(ghvra_fsmcommand_socket_file, 64));
        if (!listener) return 1;
        for (;;) {
            const UniqueFd conn(accept(listener.get(), nullptr, nullptr));
            if (!conn) continue;
            std::string received;
            char buffer[4096];
            const IoDeadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (received.find("\n\n") == std::string::npos) {
                const ssize_t n = recv_before(conn.get(), buffer, sizeof buffer, deadline);
                if (n <= 0) break;
                received.append(buffer, static_cast<size_t>(n));
            }
            if (received.empty()) continue;
            write_file(kRecord, read_file(kRecord) + received);
            for (const auto& chunk : chunks) send_whole(conn.get(), chunk);
            if (hold)
                while (recv_before(conn.get(), buffer, sizeof buffer,
                                   std::chrono::steady_clock::now() + std::chrono::seconds(60)) > 0) {
                }
        }
    });
}

class CoreClients : public testing::Test {
protected:
    void SetUp() override {
        make_dirs("/tmp/hvra_variables/sockets");
        ghvra_log_level = 1;
    }
    void TearDown() override { ghvra_log_level = saved_level_; }

    void start_fake(const std::vector<std::string>& chunks, bool hold = false) {
        fake_ = fake_core(chunks, hold);
        ASSERT_TRUE(wait_until([] {
            const UniqueFd probe(make_localtcpclient_socket(ghvra_fsmcommand_socket_file));
            return probe.valid();
        }));
    }

    Process fake_;
    const int saved_level_ = ghvra_log_level;
};

TEST_F(CoreClients, SendTheRequestTextAndReadThePlainReply) {
    start_fake({"Response Status: FSMC-000\nParameter Count: 2\nParam000 Length: 2\nParam000:\nok\n"
                "Param001 Length: 0\n\n"});
    std::array<hvrad_fsmparam, 2> slots;
    slots[0].assign("42");
    slots[1].assign("NO-VALUE");
    std::vector<std::string> out;
    EXPECT_EQ(fsmcore_requeststatic(ghvra_fsmcommand_socket_file, "UPDATEADDERSTATUS", slots, &out, "5"), 0);
    EXPECT_EQ(out, (std::vector<std::string>{"ok", ""}));
    EXPECT_EQ(read_file(kRecord),
              "Request: UPDATEADDERSTATUS\nParameter Count: 2\nParam000 Length: 2\nParam000:\n42\n"
              "Param001 Length: 8\nParam001:\nNO-VALUE\nWaittime: 5\n\n");
    // Without a place for them the parameters are dropped, the result stays.
    EXPECT_EQ(fsmcore_request(ghvra_fsmcommand_socket_file, "SERVICE_TEST", {}, nullptr, "5"), 0);
}

TEST_F(CoreClients, PeerThatClosesWithoutAnswerGives8) {
    start_fake({});
    EXPECT_EQ(fsmcore_request(ghvra_fsmcommand_socket_file, "SERVICE_TEST", {}, nullptr, "5"), FSMCORE_CLIENT_BADREPLY);
    EXPECT_EQ(fsmcore_request_lengthmgm(ghvra_fsmcommand_socket_file, "SERVICE_DISCOVER2NEIGHBOUR", {"1"}, nullptr,
                                        "5"),
              FSMCORE_CLIENT_BADREPLY);
}

TEST_F(CoreClients, FramedReplyIsAssembledFromPieces) {
    const std::string value(3000, 'n');
    const std::string reply = fsmcodec::lengthmgm_reply(0, {value, "tail"});
    std::vector<std::string> chunks;
    for (size_t at = 0; at < reply.size(); at += 900) chunks.push_back(reply.substr(at, 900));
    start_fake(chunks);
    std::vector<std::string> out;
    EXPECT_EQ(fsmcore_request_lengthmgm(ghvra_fsmcommand_socket_file, "SERVICE_DISCOVER2NEIGHBOUR", {"7"}, &out, "5"),
              0);
    EXPECT_EQ(out, (std::vector<std::string>{value, "tail"}));
    const std::string sent = read_file(kRecord);
    const auto header = fsmcodec::read_length_header(sent);
    ASSERT_TRUE(header.present);
    EXPECT_EQ(header.length, static_cast<int>(sent.size() - header.body_offset));
}

// A framed reply whose announced length never arrives, or that announces more
// than the collection buffer holds, ends the call with 8 instead of a wait.
// The peer holds the connection open where a client that waited for the
// announced bytes would hang.
TEST_F(CoreClients, FramedReplyThatCannotCompleteGives8) {
    struct Case {
        const char* what;
        std::string reply;
        bool hold;
    };
    const Case cases[] = {
        {"closed short of the length", "LengthResponseIs: 000000500\nResponse Status: FSMC-000\n", false},
        {"length beyond the buffer", "LengthResponseIs: 000070000\nResponse Status: FSMC-000\n", true},
        {"length not a number", "LengthResponseIs: many\nResponse Status: FSMC-000\n", true},
        {"plain reply", "Response Status: FSMC-000\nParameter Count: 0\n\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_fake({c.reply}, c.hold);
        EXPECT_EQ(fsmcore_request_lengthmgm(ghvra_fsmcommand_socket_file, "SERVICE_DISCOVER2NEIGHBOUR", {"7"}, nullptr,
                                            "5"),
                  FSMCORE_CLIENT_BADREPLY);
        fake_.stop();
    }
}

TEST_F(CoreClients, NoCoreGives6AndAnOversizedPlainRequestIsNotSent) {
    EXPECT_EQ(fsmcore_request(ghvra_fsmcommand_socket_file, "SERVICE_TEST", {}, nullptr, "5"),
              FSMCORE_CLIENT_NOCONNECTION);
    EXPECT_EQ(fsmcore_request_lengthmgm(ghvra_fsmcommand_socket_file, "SERVICE_TEST", {}, nullptr, "5"),
              FSMCORE_CLIENT_NOCONNECTION);

    start_fake({"Response Status: FSMC-000\nParameter Count: 0\n\n"});
    // The plain form travels in one 1024-byte block: the client refuses the
    // request instead of cutting it, and the core never sees it.
    EXPECT_EQ(fsmcore_request(ghvra_fsmcommand_socket_file, "SERVICE_RUNONELEMENT", {std::string(1000, 'p')}, nullptr,
                              "5"),
              FSMCORE_CLIENT_SENDFAILED);
    EXPECT_EQ(read_file(kRecord), "");
}

// Raises the watchdog's request in a child that answers in its loop, then ends.
ConsoleRun answer_in_a_loop(const KeepAliveAnswer& answer) {
    return run_with_console([&answer] {
        ServerLoop loop;
        if (!answer_keepalive_on(loop, answer, ghvra_fsmcommand_socket_file)) _exit(2);
        loop.set_timeout(std::chrono::milliseconds(100));
        loop.on_idle([&loop] { loop.stop(); });
        raise(HVRA_PROCESS_SIGALIVE_REQUEST);
        loop.run();
    });
}

// Every process's answer, as a table: its console line, its name and the time
// in PROCESSKEEPALIVERESPONSE, and with no core its own failure line.
TEST_F(CoreClients, KeepAliveAnswerOfEveryProcess) {
    struct Row {
        KeepAliveAnswer answer;
        const char* console;  // as the process writes it
    };
    const Row rows[] = {
        {kSQLiteSwapperKeepAlive,
         "[hvrad] SqliteSwapper received a HVRA_PROCESS_SIGALIVE_REQUEST from watchdog, starting needed operations..."},
        {kFSMCoreKeepAliveAnswer,
         "[hvrad] FSMCoreKeepAlive received a HVRA_PROCESS_SIGALIVE_REQUEST from watchdog, starting needed "
         "operations..."},
        {kFSMCoreTickerAnswer,
         "[hvrad] FSMCoreTicker received a HVRA_PROCESS_SIGALIVE_REQUEST from watchdog, starting needed "
         "operations..."},
    };
    const auto failure = [](const Row& row) {
        return std::string(row.answer.function) + " error notifying keepalive response to fsmcore";
    };
    for (const Row& row : rows) {
        const ConsoleRun alone = answer_in_a_loop(row.answer);
        EXPECT_TRUE(exited_with(alone.status, 0)) << alone.console;
        EXPECT_NE(alone.console.find(row.console), std::string::npos) << alone.console;
        EXPECT_NE(alone.console.find(failure(row)), std::string::npos) << alone.console;
    }

    start_fake({fsmcodec::plain_reply(0, {})});
    for (const Row& row : rows) {
        unlink(kRecord.c_str());
        const long long before = time(nullptr);
        const ConsoleRun run = answer_in_a_loop(row.answer);
        EXPECT_TRUE(exited_with(run.status, 0)) << run.console;
        EXPECT_NE(run.console.find(row.console), std::string::npos) << run.console;
        EXPECT_EQ(run.console.find(failure(row)), std::string::npos) << run.console;
        const fsmcodec::RequestParse parsed = fsmcodec::parse_request(read_file(kRecord), fsmcodec::RequestForm::Plain);
        EXPECT_EQ(parsed.fault, fsmcodec::RequestFault::None) << read_file(kRecord);
        EXPECT_EQ(parsed.request.name, fsmreq::PROCESSKEEPALIVERESPONSE);
        ASSERT_EQ(parsed.request.params.size(), 2u) << read_file(kRecord);
        EXPECT_EQ(parsed.request.params[0], row.answer.process);
        const long long sent = std::stoll(parsed.request.params[1]);
        EXPECT_GE(sent, before);
        EXPECT_LE(sent, static_cast<long long>(time(nullptr)));
    }
}

}  // namespace
