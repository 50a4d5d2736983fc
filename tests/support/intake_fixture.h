// The bus intake tests' two settings. In-process: a handler called here, as
// the core would call it in a servant, with a socket pair as its client's
// connection, beside the real main manager and a scripted core that records
// what the handler sends and answers each request as the test says. Through
// the real core: hvracmd as a gateway's script runs it, a recording proxy in
// front of the core, and the rows read back once the FIFO has drained.
//
// Header only, like the recording proxy: its users link the core.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbsettings_core.h"
#include "recorded_core_fixture.h"
#include "request_codec.h"

namespace hvratest {

class IntakeFixture : public RecordedCoreFixture {
protected:
    static constexpr const char* kAnswers = "/tmp/intake-answers";

    // The requests sent since the last call, `skip` (the report itself) left out.
    Sents taken(std::string_view skip = {}) { return proxy_.taken(skip); }

    // hvracmd as a gateway's script runs it; its exit status is the core's number.
    static int hvracmd(std::string_view name, const std::string& items) {
        Process p = Process::start_program("hvracmd", {built("clients/hvracmd/hvracmd"), "-t", "FSMCORE", "-s",
                                                       ghvra_fsmcommand_socket_file, "-f", std::string(name), "-p",
                                                       items});
        const int status = p.wait(std::chrono::seconds(10));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // ---- Through the real core ----

    // The FIFO has drained up to here: a mark posted behind the report's writes.
    static ::testing::AssertionResult drained() {
        static int mark = 100;
        ++mark;
        if (make_DBManager_local_nonquery("PRAGMA user_version = " + std::to_string(mark) + ";\n") < 0)
            return ::testing::AssertionFailure() << "mark not posted";
        return eventually("PRAGMA user_version;", std::to_string(mark) + "\n");
    }

    // The fan-out of one report: what its servants sent, the report itself
    // left out, with each user-log entry's time as "*", in the order of
    // their texts (servants run side by side).
    Sents sent_by(std::string_view request) {
        Sents sent = proxy_.taken(request);
        for (Sent& s : sent)
            if (s.name == "INSERTLOGMESSAGE" && s.params.size() == 7) s.params[3] = "*";
        return in_text_order(std::move(sent));
    }

    // Reports sent one after another through hvracmd, each one's fan-out
    // read once the core is idle, and the rows it leaves read once the FIFO
    // has drained.
    struct Report {
        const char* what;
        std::string_view request;
        std::string items;  // the parameters joined by "|"
        Sents sent;
        std::string rows;  // ID|CURRENT_VALUE of the ids, afterwards
    };
    void run(const std::vector<Report>& reports, const std::string& ids) {
        for (const auto& c : reports) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(hvracmd(c.request, c.items), 0);
            ASSERT_TRUE(idle());
            EXPECT_EQ(sent_by(c.request), in_text_order(c.sent));
            ASSERT_TRUE(drained());
            EXPECT_EQ(sql("SELECT ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (" + ids + ") ORDER BY ID;"), c.rows);
        }
    }

    // ---- In-process ----

    void start_scripted_core() {
        // The handlers run here: their lines are this process's console.
        gverbose = 1;
        ghvra_log_level = 3;
        ASSERT_NO_FATAL_FAILURE(start_manager());
        proxy_ = RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        answer_all(0);
    }

    // The scripted core's answer to every request from now on.
    static void answer_all(int code) { RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(code, {})}); }

    struct Called {
        int status = -1;  // the answer's code, -2 when none or two
        std::string console;
    };
    // Runs a handler with a connection of its own; its one answer's status.
    using Run = std::function<int(int connection, int count, const fsmcodec::Slots& params)>;
    static Called call(const Run& run, const std::vector<std::string>& params) {
        Called out;
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return out;
        const UniqueFd ours(fds[0]);
        {
            const UniqueFd theirs(fds[1]);
            const auto slots = fsmcodec::to_slots(params);
            if (!slots) return out;
            out.console = capture_stdout([&] { run(theirs.get(), static_cast<int>(params.size()), *slots); });
        }
        std::string text;
        char buffer[1024];
        for (ssize_t n; (n = recv(ours.get(), buffer, sizeof buffer, 0)) > 0;) text.append(buffer, static_cast<size_t>(n));
        const auto reply = fsmcodec::parse_reply(text);
        const std::string one = fsmcodec::plain_reply(reply.ok() ? reply.status : 0, {});
        out.status = reply.ok() && text.size() == one.size() ? reply.status : -2;
        return out;
    }
    // The same with an engine and a row of the test's own.
    template <class Row>
    static Called call(int (*engine)(const Row&, int, int, const fsmcodec::Slots&), const Row& row,
                       const std::vector<std::string>& params) {
        return call([&](int c, int n, const fsmcodec::Slots& p) { return engine(row, c, n, p); }, params);
    }
};

}  // namespace hvratest
