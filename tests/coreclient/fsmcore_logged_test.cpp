// A caller's failure line after a request to the core: written once, with the
// code as its last value, only when the request failed; the code handed back.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "fsmcore_client.h"
#include "fsmcore_logged.h"
#include "testsupport.h"
#include "logging.h"

namespace {

TEST(FsmcoreLogged, WritesTheCallersLineOnlyOnFailure) {
    const int saved_level = ghvra_log_level;
    ghvra_log_level = 1;
    const struct {
        int rc;
        bool written;
    } cases[] = {{0, false}, {7, true}, {13, true}};
    for (const auto& c : cases) {
        int back = -1;
        const std::string log = hvratest::capture_stdout([&] {
            back = fsmcore_logged(c.rc, "H->f error processing object id %ld: cannot send request '%s' %.*s is %d",
                                  42L, "PING", 3, "xyz...");
        });
        EXPECT_EQ(back, c.rc);
        const std::string line = "H->f error processing object id 42: cannot send request 'PING' xyz is " +
                                 std::to_string(c.rc);
        EXPECT_EQ(log.find(line) != std::string::npos, c.written) << log;
        EXPECT_EQ(log.find("cannot send"), log.rfind("cannot send")) << "one line at most\n" << log;
    }
    ghvra_log_level = saved_level;
}

}  // namespace

// A handler that callers reach without the dispatcher checks its count
// itself: the right count passes untouched, another one writes the request's
// wrong-count line and answers FSMC-011 on the caller's connection.
TEST(FsmcoreRefuseCount, AnswersElevenWithTheLineOnlyForAnotherCount) {
    const int saved_level = ghvra_log_level;
    ghvra_log_level = 1;
    for (const int count : {2, 0, 1, 3}) {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        std::optional<int> refused;
        const std::string log = hvratest::capture_stdout([&] {
            refused = fsmcore_refuse_count(ends[0], count, 2, "H->fsm_example", ", ObjectID, Value are needed");
        });
        close(ends[0]);
        std::string answer(256, '\0');
        const ssize_t got = read(ends[1], answer.data(), answer.size());
        close(ends[1]);
        answer.resize(got > 0 ? static_cast<size_t>(got) : 0);
        const bool wrong = count != 2;
        EXPECT_EQ(refused.has_value(), wrong) << count;
        EXPECT_EQ(log.find("H->fsm_example error too few or too much parameters, ObjectID, Value are needed") !=
                      std::string::npos,
                  wrong)
            << log;
        EXPECT_EQ(answer.find("FSMC-011") != std::string::npos, wrong) << answer;
    }
    ghvra_log_level = saved_level;
}
