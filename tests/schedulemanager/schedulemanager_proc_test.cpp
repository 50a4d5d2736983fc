// The schedule manager against the real main database manager and a real
// core behind the recording proxy: loading the schedule rows, the minute tick
// at minutes the test chooses, the three socket requests, the keep-alive
// answer and SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ScheduleManagerutil.h"
#include "deadline_io.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "recording_proxy.h"
#include "schedule_records.h"
#include "sockets.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"

using namespace coretest;
using hvratest::RecordingProxy;
using Strings = std::vector<std::string>;

namespace {

constexpr const char* kClockFile = "/tmp/schedule-clock";

// The object list in row order: "object:[schedule id type: minute action value optionals; ...]".
Strings describe(const ScheduleObjects& objects) {
    Strings out;
    if (!objects) return out;
    for (auto* o = objects->Tail; o != nullptr; o = o->PreviousElement) {
        std::string text = std::to_string(o->Element->ObjectID) + ":";
        for (auto* s = o->Element->Schedules->Tail; s != nullptr; s = s->PreviousElement) {
            text += "[" + std::to_string(s->Element->ScheduleID) + " " + s->Element->ScheduleType + ":";
            for (auto* p = s->Element->Operations ? s->Element->Operations->Tail : nullptr; p != nullptr;
                 p = p->PreviousElement)
                text += " " + std::to_string(p->Element->StartAt) + " " + p->Element->Action + " " + p->Element->Value +
                        " " + p->Element->Optionals + ";";
            text += "]";
        }
        out.push_back(text);
    }
    return out;
}

class ScheduleLoading : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        ASSERT_EQ(sql("CREATE TABLE TEST_ROWS (ORD INTEGER, OBJECT_ID TEXT, SCHEDULE_ID TEXT, SCHEDULE TEXT, "
                      "TIPOLOGY TEXT, ENABLED_DATES TEXT);"
                      "CREATE VIEW TEST_SCHEDULES AS SELECT OBJECT_ID, SCHEDULE_ID, SCHEDULE, TIPOLOGY, ENABLED_DATES "
                      "FROM TEST_ROWS ORDER BY ORD;"),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
    }
    static std::string row(int ord, const std::string& object, const std::string& schedule, const std::string& json,
                           const std::string& type = "DAILYSCHEDULE_RELATION") {
        return "(" + std::to_string(ord) + ", '" + object + "', '" + schedule + "', '" + json + "', '" + type +
               "', '1;2')";
    }
};

TEST_F(ScheduleLoading, RowsBecomeObjectsSchedulesAndOperations) {
    const std::string op = R"([{"h":7[COMMA]"m":30[COMMA]"a":"SETVALUE"[COMMA]"v":"1"}])";
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        Strings objects;
    };
    const Case cases[] = {
        {"commas unescaped", {row(1, "5", "1", op)}, {"5:[1 DAILYSCHEDULE_RELATION: 450 SETVALUE 1 NO-OPTIONALS;]"}},
        {"yearly in the middle keeps only itself",
         {row(1, "5", "1", op), row(2, "5", "2", op, "DAILYSCHEDULE_YEARLY_RELATION"), row(3, "5", "3", op)},
         {"5:[2 DAILYSCHEDULE_YEARLY_RELATION: 450 SETVALUE 1 NO-OPTIONALS;]"}},
        {"rows 5, 6, 5 give two records of 5",
         {row(1, "5", "1", "[]"), row(2, "6", "2", "[]"), row(3, "5", "3", "[]")},
         {"5:[1 DAILYSCHEDULE_RELATION:]", "6:[2 DAILYSCHEDULE_RELATION:]", "5:[3 DAILYSCHEDULE_RELATION:]"}},
        {"a string hour keeps the operations before it",
         {row(1, "5", "1", R"([{"h":1[COMMA]"m":2[COMMA]"a":"A"}[COMMA]{"h":"7"[COMMA]"m":30}])")},
         {"5:[1 DAILYSCHEDULE_RELATION: 62 A NO-VALUE NO-OPTIONALS;]"}},
        {"no JSON or a root object: no operation",
         {row(1, "5", "1", "not json"), row(2, "5", "2", R"({"h":1})")},
         {"5:[1 DAILYSCHEDULE_RELATION:][2 DAILYSCHEDULE_RELATION:]"}},
        {"a bad object id skips its row, a bad schedule id drops the record so far",
         {row(1, "x5", "1", "[]"), row(2, "6", "2", "[]"), row(3, "6", "3b", "[]"), row(4, "6", "4", "[]")},
         {"6:[4 DAILYSCHEDULE_RELATION:]"}},
        {"no rows", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string insert = "DELETE FROM TEST_ROWS;";
        for (const auto& r : c.rows) insert += "INSERT INTO TEST_ROWS VALUES " + r + ";";
        ASSERT_EQ(sql(insert), "");
        ScheduleObjects objects;
        EXPECT_EQ(retrieve_schedulemanager_scheduleconfiguration("TEST_SCHEDULES", objects, -1), 0);
        ASSERT_TRUE(objects);
        EXPECT_EQ(describe(objects), c.objects);
    }
}

TEST_F(ScheduleLoading, OneObjectIsAddedAtTheHeadAndAFailedQueryReportsIt) {
    ASSERT_EQ(sql("INSERT INTO TEST_ROWS VALUES " + row(1, "5", "1", "[]") + ", " + row(2, "6", "2", "[]") + ";"), "");
    ScheduleObjects objects;
    ASSERT_EQ(retrieve_schedulemanager_scheduleconfiguration("TEST_SCHEDULES", objects, -1), 0);
    ASSERT_EQ(retrieve_schedulemanager_scheduleconfiguration("TEST_SCHEDULES", objects, 5), 0);
    EXPECT_EQ(describe(objects), (Strings{"5:[1 DAILYSCHEDULE_RELATION:]", "6:[2 DAILYSCHEDULE_RELATION:]",
                                          "5:[1 DAILYSCHEDULE_RELATION:]"}));
    // A view that does not exist: the manager answers with its error code.
    EXPECT_EQ(retrieve_schedulemanager_scheduleconfiguration("NO_SUCH_VIEW", objects, 6), 0);
    EXPECT_EQ(objects->ElementCount, 3);
    manager_.stop();
    EXPECT_EQ(retrieve_schedulemanager_scheduleconfiguration("TEST_SCHEDULES", objects, -1), -1);
    ASSERT_TRUE(objects);
    EXPECT_EQ(objects->ElementCount, 0);
}

class ScheduleManagerProcess : public ModelFixture {
protected:
    // Object 900 runs the schedule of object 901 every day.
    void add_schedule(int schedule_id, const std::string& json, int target = 900) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, MSP) VALUES (" +
                      std::to_string(schedule_id) + ", 'schedule', 'DAILYSCHEDULE', '" + json +
                      "', '0;1;2;3;4;5;6');"
                      "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ORDER_NUM, "
                      "RELATION_WEB_TIPOLOGY) VALUES (" +
                      std::to_string(target) + ", " + std::to_string(schedule_id) + ", 1, 'DAILYSCHEDULE_RELATION');"),
                  "");
    }
    void set_clock(int minute) { hvratest::write_file(kClockFile, std::to_string(minute)); }

    void start(int minute) {
        ASSERT_EQ(sql("INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES "
                      "('HVRA_SCHEDULEMANAGERLOOP_TIMEOUT_SEC', '1');"),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
        proxy_ = RecordingProxy::start(ghvra_fsmcommand_socket_file, "/tmp/proxy-record");
        set_clock(minute);
        schedule_ = Process::start_body("schedule manager", []() -> int {
            gverbose = 1;
            ghvra_log_level = 3;
            set_schedulemanager_clock([]() -> std::optional<int> {
                const std::string text = hvratest::read_file(kClockFile);
                if (text.empty()) return std::nullopt;
                return std::stoi(text);
            });
            perform_ScheduleManager(getppid(), 1);
        });
        ASSERT_TRUE(schedule_.ready(hvratest::prints("[hvrad] ScheduleManager service loop started pid=")));
    }
    void TearDown() override {
        schedule_.stop();
        proxy_ = RecordingProxy();
        ModelFixture::TearDown();
    }

    Strings runs() const {
        Strings out;
        for (const auto& r : proxy_.named(fsmreq::SERVICE_RUNONELEMENT)) {
            std::string joined;
            for (size_t i = 0; i < r.params.size(); ++i) joined += (i ? "|" : "") + r.params[i];
            out.push_back(joined);
        }
        return out;
    }
    ::testing::AssertionResult printed(const std::string& line) {
        if (hvratest::wait_until([&] { return schedule_.printed(line); })) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the schedule manager did not print: " << line;
    }
    size_t times_printed(const std::string& line) const {
        const std::string out = schedule_.output();
        size_t n = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++n;
        return n;
    }
    // Waits until the tick has seen minute hh:mm after the minute it handled.
    ::testing::AssertionResult tick_done(const char* hhmm) {
        return printed(std::string("scheduled operation for ") + hhmm + " already done");
    }

    static std::string exchange(const std::vector<std::string>& pieces) {
        const UniqueFd fd(make_localtcpclient_socket(ghvra_schedulemanagercommand_socket_file));
        if (!fd) return "no connection";
        for (const auto& piece : pieces) {
            if (!send_whole(fd.get(), piece)) return "send failed";
            if (&piece != &pieces.back()) usleep(50000);  // a second piece, not a sign being waited for
        }
        std::string reply;
        char buffer[256];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const ssize_t n = recv_before(fd.get(), buffer, sizeof buffer, deadline);
            if (n <= 0) break;
            reply.append(buffer, static_cast<size_t>(n));
        }
        return reply;
    }

    RecordingProxy proxy_;
    Process schedule_;
};

const std::string kAt1016 = R"([{"h":10[COMMA]"m":16[COMMA]"a":"SETVALUE"[COMMA]"v":"1"}])";
const std::string kSent1016 = "900|SETVALUE|1|NO-OPTIONALS|NO-HASHCODE|SERVICE";

TEST_F(ScheduleManagerProcess, SendsAnOperationOnceInItsMinute) {
    ASSERT_NO_FATAL_FAILURE(add_schedule(901, kAt1016));
    ASSERT_NO_FATAL_FAILURE(start(615));
    ASSERT_TRUE(tick_done("10:15"));
    EXPECT_TRUE(runs().empty());
    set_clock(616);
    ASSERT_TRUE(hvratest::wait_until([&] { return !runs().empty(); }));
    ASSERT_TRUE(tick_done("10:16"));
    EXPECT_EQ(runs(), Strings{kSent1016});
    // The minute after sends nothing more.
    set_clock(617);
    ASSERT_TRUE(tick_done("10:17"));
    EXPECT_EQ(runs(), Strings{kSent1016});
}

TEST_F(ScheduleManagerProcess, MidnightReloadsAndSendsMinuteZero) {
    ASSERT_NO_FATAL_FAILURE(add_schedule(901, R"([{"h":0[COMMA]"m":0[COMMA]"a":"OFF"}])"));
    ASSERT_NO_FATAL_FAILURE(start(1438));
    ASSERT_TRUE(tick_done("23:58"));
    set_clock(1439);
    ASSERT_TRUE(tick_done("23:59"));
    // A reload at 23:59 loads and answers done: tomorrow is read at midnight.
    EXPECT_EQ(exchange({"Request: SCHEDULEMANAGERRELOADALLREQUEST\n\n"}), "Response Status: HSMG-0000\n\n");
    EXPECT_TRUE(runs().empty());
    set_clock(0);
    ASSERT_TRUE(printed("the difference (1439) between current time 0 and saved time 1439"));
    ASSERT_TRUE(tick_done("00:00"));
    EXPECT_EQ(runs(), Strings{"900|OFF|NO-VALUE|NO-OPTIONALS|NO-HASHCODE|SERVICE"});
}

TEST_F(ScheduleManagerProcess, RunAheadIsNotSentAgainByTheTick) {
    ASSERT_NO_FATAL_FAILURE(add_schedule(901, kAt1016));
    ASSERT_NO_FATAL_FAILURE(start(615));
    ASSERT_TRUE(tick_done("10:15"));
    EXPECT_EQ(exchange({"Request: SCHEDULEMANAGERRUN\n\n"}), "Response Status: HSMG-0000\n\n");
    EXPECT_EQ(runs(), Strings{kSent1016});
    set_clock(616);
    ASSERT_TRUE(printed("already run on request at 10:16"));
    ASSERT_TRUE(tick_done("10:16"));
    EXPECT_EQ(runs(), Strings{kSent1016});
}

TEST_F(ScheduleManagerProcess, AnswersEachRequestAndEachMalformedForm) {
    ASSERT_NO_FATAL_FAILURE(add_schedule(901, kAt1016));
    ASSERT_NO_FATAL_FAILURE(start(600));
    struct Case {
        std::vector<std::string> pieces;
        const char* reply;
    };
    const Case cases[] = {
        {{"Request: SCHEDULEMANAGERRELOADALLREQUEST\n\n"}, "HSMG-0000"},
        {{"Request: SCHEDULEMANAGERRELOADREQUEST\nObjectID: 900\n\n"}, "HSMG-0000"},
        {{"Request: SCHEDULEMANAGERRELOADREQUEST\nObjectID: 12a\n\n"}, "HSMG-2704"},
        {{"Request: SCHEDULEMANAGERRELOADREQUEST\nObjectID: \n\n"}, "HSMG-0000"},
        {{"Request: SCHEDULEMANAGERRELOADREQUEST\nObjectID: -1\n\n"}, "HSMG-0000"},
        {{"request: schedulemanagerrun\n\n"}, "HSMG-0000"},
        {{"Request: SCHEDULEMANAGERRUN\n", "\n"}, "HSMG-0000"},
        {{"Request: SCHEDULEMANAGERSTOP\n\n"}, "HSMG-2701"},
        {{"Order: SCHEDULEMANAGERRUN\n\n"}, "HSMG-2723"},
        {{"Request: SCHEDULEMANAGERRUN\nextra\n\n"}, "HSMG-2723"},
        {{"Request: SCHEDULEMANAGERRELOADREQUEST\n\n"}, "HSMG-2723"},
        {{"Request: SCHEDULEMANAGERRELOADREQUEST\nObjectID: 900\nmore\n"}, "HSMG-2723"},
        {{std::string(1100, 'R')}, "HSMG-2723"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pieces.front().substr(0, 60));
        EXPECT_EQ(exchange(c.pieces), std::string("Response Status: ") + c.reply + "\n\n");
    }
    // Nothing was due at 10:01 (the due minute of every rebuild here).
    EXPECT_TRUE(runs().empty());
    // The reload of all schedules at 10:16 sends the operations of 10:16 at once.
    set_clock(616);
    EXPECT_EQ(exchange({"Request: SCHEDULEMANAGERRELOADALLREQUEST\n\n"}), "Response Status: HSMG-0000\n\n");
    EXPECT_EQ(runs(), Strings{kSent1016});
}

// Clients that connect and never write (as many as the socket's queue holds)
// must not hold the process: a request behind them is answered, and the
// minute tick runs, while they still wait; each is then closed unanswered at
// the end of its own read time.
TEST_F(ScheduleManagerProcess, SilentClientsHoldNeitherRequestsNorTheTick) {
    ASSERT_NO_FATAL_FAILURE(add_schedule(901, kAt1016));
    ASSERT_NO_FATAL_FAILURE(start(615));
    ASSERT_TRUE(tick_done("10:15"));
    std::vector<UniqueFd> silent;
    for (int i = 0; i < 64; ++i) {
        silent.emplace_back(make_localtcpclient_socket(ghvra_schedulemanagercommand_socket_file));
        ASSERT_TRUE(silent.back()) << "silent client " << i;
    }
    // Served one at a time, they would hold the process five seconds each:
    // more than five minutes, far beyond the exchange's own bound.
    EXPECT_EQ(exchange({"Request: SCHEDULEMANAGERRELOADREQUEST\nObjectID: 900\n\n"}), "Response Status: HSMG-0000\n\n");
    set_clock(616);
    ASSERT_TRUE(hvratest::wait_until([&] { return !runs().empty(); }));
    EXPECT_EQ(runs(), Strings{kSent1016});
    for (auto& fd : silent) {
        char byte;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        EXPECT_EQ(recv_before(fd.get(), &byte, 1, deadline), 0) << "a silent client was not closed unanswered";
    }
}

TEST_F(ScheduleManagerProcess, AnswersTheWatchdogAndEndsOnSigterm) {
    ASSERT_NO_FATAL_FAILURE(start(600));
    ASSERT_EQ(kill(schedule_.pid(), SIGRTMAX - 3), 0);
    ASSERT_TRUE(hvratest::wait_until([&] { return proxy_.count(fsmreq::PROCESSKEEPALIVERESPONSE) == 1; }));
    EXPECT_EQ(proxy_.named(fsmreq::PROCESSKEEPALIVERESPONSE).front().params.front(), "ScheduleManager");
    ASSERT_TRUE(printed("[hvrad] ScheduleManager received a HVRA_PROCESS_SIGALIVE_REQUEST from watchdog"));
    const int status = schedule_.stop();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(schedule_.printed("[hvrad] Total SCHEDULEMANAGER request served: "));
}

}  // namespace
