// The core process in the sandbox: both request forms, the refusal rules, the
// routing of every name of the dispatch table, servants and their end at the
// checkpoints, the stop on SIGTERM, and the keep-alive requests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "FSMCoreFunctions.h"
#include "fsmcore_client.h"
#include "core_fixture.h"
#include "dispatch_table.h"
#include "emulation.h"
#include "fsmcore_requests.h"
#include "request_codec.h"
#include "dbsettings_core.h"

using namespace coretest;
using hvratest::wait_until;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int request(std::string_view name, const std::vector<std::string>& params = {},
            std::vector<std::string>* out = nullptr) {
    return fsmcore_request(ghvra_fsmcommand_socket_file, name, params, out, FSMCORE_WAITTIME);
}

class Core : public CoreFixture {};

TEST_F(Core, AnswersBothRequestForms) {
    start_core();
    std::vector<std::string> out;
    EXPECT_EQ(request(fsmreq::SERVICE_TEST, {}, &out), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(request(fsmreq::SERVICE_VERSIONINFO, {}, &out), 0);
    EXPECT_EQ(out, std::vector<std::string>{"- HVRAD Version: 3.0.18_pellix [rev.821], "});

    // The slot client sends the same text.
    std::array<hvrad_fsmparam, 2> slots;
    slots[0].assign("FSMCoreTicker");
    slots[1].assign("1700000000");
    EXPECT_EQ(fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::PROCESSKEEPALIVERESPONSE, slots, nullptr,
                                    FSMCORE_WAITTIME),
              0);

    // Length-managed, bigger than one block and sent in pieces: the core
    // assembles it up to its declared length. The handler takes the count of
    // four and looks up object 17 first: with no database manager beside this
    // core that fails (13), answered framed.
    const std::vector<std::string> wide = {"17", std::string(3000, 'w'), "1", "NO-VALUE"};
    const std::string text = fsmcodec::lengthmgm_request(fsmreq::SERVICE_QUESSACLIMATEEVENTSETTIMESCHEDULE,
                                                         {wide.begin(), wide.end()}, "5");
    std::vector<std::string> pieces;
    for (size_t at = 0; at < text.size(); at += 700) pieces.push_back(text.substr(at, 700));
    const auto framed = raw_exchange(pieces);
    EXPECT_TRUE(framed.closed);
    EXPECT_EQ(framed.reply, "LengthResponseIs: 000000047\nResponse Status: FSMC-013\nParameter Count:   0\n");

    EXPECT_EQ(fsmcore_request_lengthmgm(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_QUESSACLIMATEEVENTSETTIMESCHEDULE,
                                        {"17", "1"}, nullptr, FSMCORE_WAITTIME),
              FSMC_WRONG_PARAMETER_COUNT);

    // Tags and the name in lower case reach SERVICE_TEST.
    const auto lower = raw_exchange({"request: service_test\nparameter count: 0\nwaittime: 5\n\n"});
    EXPECT_EQ(lower.reply, "Response Status: FSMC-000\nParameter Count: 0\n\n");
}

TEST_F(Core, UnknownNamesGetAServantAndFsmc001) {
    start_core();
    const size_t before = servants().size();
    EXPECT_EQ(request("NO_SUCH_REQUEST"), FSMC_UNKNOWN_REQUEST);
    EXPECT_EQ(servants().size(), before + 1);
    // The core answers this one itself.
    EXPECT_EQ(request(fsmreq::RECEIVENEWEIBGROUP), FSMC_NOT_IMPLEMENTED);
    EXPECT_EQ(servants().size(), before + 1);
}

// Each malformed text closes the connection without a reply, and the core
// serves the next client. The service timeout is long here, so a core that
// waited for more bytes instead of dropping would miss the test's bound.
TEST_F(Core, RefusalRulesCloseWithoutReply) {
    start_core(60);
    struct Case {
        const char* what;
        std::string text;
        bool half_close = false;  // the client ends its side after the text
    };
    const Case cases[] = {
        {"no request tag", "Requests: SERVICE_TEST\nParameter Count: 0\nWaittime: 5\n\n"},
        {"no count line", "Request: SERVICE_TEST\nWaittime: 5\n\n"},
        {"count not a number", "Request: SERVICE_TEST\nParameter Count: none\nWaittime: 5\n\n"},
        {"count beyond the slots", "Request: SERVICE_TEST\nParameter Count: 65\nWaittime: 5\n\n"},
        {"no wait time", "Request: SERVICE_TEST\nParameter Count: 0\n\n"},
        {"wait time not a number", "Request: SERVICE_TEST\nParameter Count: 0\nWaittime: x\n\n"},
        {"empty parameter",
         "Request: SERVICE_TEST\nParameter Count: 1\nParam000 Length: 0\nParam000:\n\nWaittime: 5\n\n"},
        {"value of another length",
         "Request: SERVICE_TEST\nParameter Count: 1\nParam000 Length: 9\nParam000:\nabc\nWaittime: 5\n\n"},
        {"further line", "Request: SERVICE_TEST\nParameter Count: 0\nWaittime: 5\nmore\n\n"},
        {"length not a number", "LengthRequestIs: 00000004x\nRequest: SERVICE_TEST\n"},
        // Bounded before any buffer is sized, and dropped without waiting for it.
        {"length beyond the buffer", "LengthRequestIs: 999999999\nRequest: SERVICE_TEST\n"},
        {"length-managed, closed early", "LengthRequestIs: 000000500\nRequest: SERVICE_TEST\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exchange e;
        if (c.half_close) {
            const UniqueFd fd(make_localtcpclient_socket(ghvra_fsmcommand_socket_file));
            ASSERT_TRUE(send_whole(fd.get(), c.text));
            shutdown(fd.get(), SHUT_WR);
            char byte;
            e.closed = recv_before(fd.get(), &byte, 1, std::chrono::steady_clock::now() + 10s) == 0;
        } else {
            e = raw_exchange({c.text});
        }
        EXPECT_TRUE(e.closed);
        EXPECT_EQ(e.reply, "");
        EXPECT_EQ(request(fsmreq::SERVICE_TEST), 0);
    }
    // A wide value cannot reach a handler that takes slots: dropped too.
    const std::string over =
        fsmcodec::lengthmgm_request(fsmreq::PROCESSKEEPALIVERESPONSE, {std::string(600, 'x'), "1"}, "5");
    const auto e = raw_exchange({over});
    EXPECT_TRUE(e.closed);
    EXPECT_EQ(e.reply, "");
}

// A client that connects and stays silent is dropped after the service
// timeout, and the clients behind it are served.
TEST_F(Core, SilentClientIsDropped) {
    start_core(1);
    const UniqueFd silent(make_localtcpclient_socket(ghvra_fsmcommand_socket_file));
    ASSERT_TRUE(silent.valid());
    const auto served = raw_exchange({"Request: SERVICE_TEST\nParameter Count: 0\nWaittime: 5\n\n"});
    EXPECT_EQ(served.reply, "Response Status: FSMC-000\nParameter Count: 0\n\n");
    char byte;
    EXPECT_EQ(recv_before(silent.get(), &byte, 1, std::chrono::steady_clock::now() + 10s), 0);
    // A length-managed request that stops short of its declared length too.
    const auto trickle = raw_exchange({"LengthRequestIs: 000000500\nRequest: SERVICE_TEST\n"});
    EXPECT_TRUE(trickle.closed);
    EXPECT_EQ(trickle.reply, "");
}

// A request that fails to parse is logged without the parameter value that
// made it fail.
TEST_F(Core, FaultLinesHoldNoParameterValue) {
    start_core(1);
    const std::string bad[] = {
        "Request: SERVICE_TEST\nParameter Count: 1\nParam001 Length: 4\nParam01: 4711\nWaittime: 5\n\n",
        "Request: SERVICE_TEST\nParameter Count: 1\nParam001 Length: 4\nsecret-code\nWaittime: 5\n\n",
        "LengthRequestIs: 000000200\nRequest: SERVICE_TEST\nParam001: pin-0815\n",
    };
    for (const std::string& text : bad) EXPECT_EQ(raw_exchange({text}).reply, "") << text;
    EXPECT_EQ(request(fsmreq::SERVICE_TEST), 0);
    ASSERT_TRUE(hvratest::syslog_caught_up());
    std::string logged = core_.output();
    for (const std::string& line : hvratest::syslog_lines()) logged += line + "\n";
    EXPECT_NE(logged.find("not a well formed request"), std::string::npos) << logged;
    for (const char* secret : {"4711", "secret-code", "pin-0815"})
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret << "\n" << logged;
}

// Ten silent clients in front of a request cost the core nothing but their
// descriptors: the request behind them is answered at once, not after ten
// service timeouts.
TEST_F(Core, RequestBehindTenSilentClientsIsAnsweredAtOnce) {
    start_core(5);
    std::vector<UniqueFd> silent;
    for (int i = 0; i < 10; ++i) {
        silent.emplace_back(make_localtcpclient_socket(ghvra_fsmcommand_socket_file));
        ASSERT_TRUE(silent.back().valid());
    }
    const auto started = std::chrono::steady_clock::now();
    const auto served = raw_exchange({"Request: SERVICE_TEST\nParameter Count: 0\nWaittime: 5\n\n"}, 1s);
    EXPECT_EQ(served.reply, "Response Status: FSMC-000\nParameter Count: 0\n\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

// Every name of the table is routed: the names answered by the core create no
// process, the servant names one each, and each gets its row's answer.
TEST_F(Core, EveryNameIsRoutedAsItsRowSays) {
    start_core();
    const pid_t trash = trash_pid();
    // Servants are told apart by pid, not counted: the checkpoint behind
    // FSMCKEEPALIVE reaps ended servants after its reply, and the trash
    // process steps into the core's group for the moment of its signal, so
    // the number of the core's children moves while the next row is counted.
    const auto servant_pids = [&] {
        std::set<pid_t> pids;
        for (const auto& s : servants())
            if (s.pid != trash) pids.insert(s.pid);
        return pids;
    };
    for (const auto& entry : fsmdispatch::local_entries()) {
        const std::string name(entry.name);
        SCOPED_TRACE(name);
        // Every handler of the rows before has ended, so none of them can
        // still make the core start a servant that this row would count.
        ASSERT_TRUE(idle());
        const std::set<pid_t> before = servant_pids();
        const int rc = entry.wide()
                           ? fsmcore_request_lengthmgm(ghvra_fsmcommand_socket_file, name, {}, nullptr, FSMCORE_WAITTIME)
                           : request(name);
        if (entry.pending()) {
            const bool wrong_count = !entry.preamble.takes(0);
            EXPECT_EQ(rc, wrong_count ? FSMC_WRONG_PARAMETER_COUNT : FSMC_NOT_IMPLEMENTED);
        } else {
            // No database manager runs here: a writer that needs no parameters
            // finds no reader on the FIFO and answers the failed post. Nor is
            // there a configuration to export (25), a schedule manager (2705)
            // or a product-test script to run (255).
            // Under qemu-user the keep-alive request cannot signal the
            // supervisor's group (SIGRTMAX-1) and answers FSMC-027.
            const bool unsignalled = name == fsmreq::PROCESSKEEPALIVEREQUEST && hvratest::under_emulation() &&
                                     rc == FSMC_SUPERVISOR_NOT_SIGNALLED;
            EXPECT_TRUE(rc == 0 || rc == FSMC_NOT_IMPLEMENTED || rc == FSMC_WRONG_PARAMETER_COUNT ||
                        rc == FSMC_DATABASE_FAILED || rc == 25 || rc == 2705 || rc == 255 || unsignalled)
                << rc;
        }
        ASSERT_TRUE(idle());
        size_t started = 0;
        for (const pid_t pid : servant_pids()) started += before.count(pid) == 0 ? 1 : 0;
        EXPECT_EQ(started, entry.in_core() ? 0u : 1u);
    }
}

// Twenty servants, two checkpoints: the first ends the parked servants, the
// second reaps them; nothing stays behind.
TEST_F(Core, CheckpointsEndAndReapParkedServants) {
    start_core();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(request(fsmreq::SERVICE_TEST), 0);
    const pid_t trash = trash_pid();
    ASSERT_TRUE(wait_until([&] {
        const auto s = servants();
        return s.size() == 20 && std::all_of(s.begin(), s.end(), [&](const auto& p) { return p.pgrp == trash; });
    })) << "servants not parked in the trash group";

    ASSERT_EQ(request(fsmreq::FSMCKEEPALIVE), 0);
    ASSERT_TRUE(wait_until([&] {
        const auto s = servants();
        return std::all_of(s.begin(), s.end(), [](const auto& p) { return p.state == 'Z'; });
    }));
    ASSERT_EQ(request(fsmreq::FSMCKEEPALIVE), 0);
    // Under qemu-user every process has a second thread of the emulator's own:
    // the servant shows 'Z' while that thread still ends, and can only be
    // reaped at a later checkpoint.
    EXPECT_TRUE(wait_until([&] {
        if (servants().empty()) return true;
        if (hvratest::under_emulation()) request(fsmreq::FSMCKEEPALIVE);
        return false;
    }));

    std::vector<pid_t> trash_group;
    for (const auto& p : hvratest::process_table())
        if (p.pgrp == trash) trash_group.push_back(p.pid);
    EXPECT_EQ(trash_group, std::vector<pid_t>{trash});
    EXPECT_TRUE(hvratest::process_alive(trash));
}

// A checkpoint that reaches the trash process while it still starts (as from
// a keep-alive process that outlived a restarted core) is kept for its loop:
// SIGQUIT's default action would end it, and no later servant could park.
TEST_F(Core, CheckpointAtTheTrashProcessStartIsKept) {
    Process core = Process::start_body("core", []() -> int {
        setpgid(0, 0);
        gverbose = 1;
        ghvra_log_level = 3;
        openlogfile();
        const pid_t trash = start_FSMCoreTrash(getpid());
        if (trash <= 0 || kill(trash, SIGQUIT) != 0) return 1;
        for (;;) pause();
    });
    ASSERT_TRUE(core.ready(hvratest::prints("[hvrad] FSTR: Trashing FSM servants still currently alive...")));
    pid_t trash = 0;
    for (const auto& p : hvratest::process_table())
        if (p.ppid == core.pid()) trash = p.pid;
    EXPECT_TRUE(trash > 0 && hvratest::process_alive(trash));
}

TEST_F(Core, SigtermEndsCoreTrashAndParkedServants) {
    start_core();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(request(fsmreq::SERVICE_TEST), 0);
    const pid_t trash = trash_pid();
    ASSERT_TRUE(wait_until([&] {
        const auto s = servants();
        return s.size() == 5 && std::all_of(s.begin(), s.end(), [&](const auto& p) { return p.pgrp == trash; });
    }));
    std::vector<pid_t> parked;
    for (const auto& p : servants()) parked.push_back(p.pid);

    kill(core_.pid(), SIGTERM);
    EXPECT_TRUE(hvratest::exited_with(core_.wait(), 0));
    EXPECT_TRUE(wait_until([&] {
        return !hvratest::process_alive(trash) &&
               std::none_of(parked.begin(), parked.end(), [](pid_t p) { return hvratest::process_alive(p); });
    }));
    EXPECT_TRUE(contains(core_.output(), "[hvrad] Total FSM request served: "));
}

TEST_F(Core, KeepAliveProtocol) {
    if (hvratest::under_emulation()) GTEST_SKIP() << hvratest::kNoTopRealtimeSignals;
    start_core();
    // The core's own sign of life goes to the supervisor's process group.
    EXPECT_EQ(request(fsmreq::PROCESSKEEPALIVEREQUEST), 0);
    EXPECT_TRUE(wait_until([&] { return hvratest::path_exists(signs_of_life_); }));

    EXPECT_EQ(request(fsmreq::PROCESSKEEPALIVERESPONSE, {"FSMCoreTicker"}), FSMC_WRONG_PARAMETER_COUNT);
    EXPECT_EQ(request(fsmreq::PROCESSKEEPALIVERESPONSE, {"FSMCoreTicker", "1700000000"}), 0);
    EXPECT_TRUE(wait_until([&] {
        return contains(core_.output(), "[hvrad] Managing process keepalive response from 'FSMCoreTicker'");
    }));

    // With no supervisor group left to signal the answer is FSMC-027.
    supervisor_.stop();
    EXPECT_EQ(request(fsmreq::PROCESSKEEPALIVEREQUEST), FSMC_SUPERVISOR_NOT_SIGNALLED);
}

}  // namespace
