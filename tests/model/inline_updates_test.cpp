// The inline handlers called directly, without the core: a socket pair stands
// in for the client's connection and a pipe for the manager's non-query
// FIFO. What each refusal answers and logs, what a post writes, and the order
// of the lines around it. (Through the real core and manager: the proc test.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "inline_updates.h"
#include "testsupport.h"
#include "unique_fd.h"
#include "logging.h"

namespace {

using Handler = int (*)(int, int, const fsmcodec::Slots&, int);

struct Outcome {
    std::string reply;   // what the client reads
    std::string posted;  // what reached the FIFO
    std::string log;     // the console
};

// `fifo_open`: whether the FIFO has a reader; without one the post fails.
Outcome call(Handler handler, const std::vector<std::string>& params, bool fifo_open = true) {
    int sv[2];
    int pipefd[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    EXPECT_EQ(pipe2(pipefd, O_CLOEXEC | O_NONBLOCK), 0);
    UniqueFd core_end(sv[0]), client_end(sv[1]), fifo_read(pipefd[0]), fifo_write(pipefd[1]);
    if (!fifo_open) fifo_read.reset();
    fsmcodec::Slots slots{};
    for (size_t i = 0; i < params.size(); ++i) EXPECT_TRUE(slots[i].assign(params[i]));

    Outcome out;
    out.log = hvratest::capture_stdout(
        [&] { handler(core_end.get(), static_cast<int>(params.size()), slots, fifo_write.get()); });
    core_end.reset();
    char buffer[8192];
    ssize_t n;
    while ((n = read(client_end.get(), buffer, sizeof buffer)) > 0) out.reply.append(buffer, static_cast<size_t>(n));
    if (fifo_read)
        while ((n = read(fifo_read.get(), buffer, sizeof buffer)) > 0) out.posted.append(buffer, static_cast<size_t>(n));
    return out;
}

std::string status(const char* code) { return std::string("Response Status: FSMC-") + code + "\nParameter Count: 0\n\n"; }

class InlineHandlers : public testing::Test {
protected:
    void SetUp() override {
        saved_verbose_ = gverbose;
        saved_level_ = ghvra_log_level;
        gverbose = 1;
        ghvra_log_level = 1;
    }
    void TearDown() override {
        gverbose = saved_verbose_;
        ghvra_log_level = saved_level_;
    }

private:
    int saved_verbose_ = 0;
    int saved_level_ = 0;
};

TEST_F(InlineHandlers, RefusalsAnswerAndLogTheirLines) {
    const std::string quotes(511, '\'');
    const struct {
        const char* what;
        Handler handler;
        std::vector<std::string> params;
        const char* code;
        std::string line;
    } cases[] = {
        {"wrong count", fsm_updatelogicobjectvalue, {"1"}, "011",
         "FSMCoreFunctions->fsm_updatelogicobjectvalue error too few or too much parameters, Id, CurrentValue are "
         "needed"},
        {"second Id", fsm_deleterequestresponse, {"1", "one"}, "012",
         "FSMCoreFunctions->fsm_deleterequestresponse error: parameter 2 'one' is not a valid Id"},
        // Six values of 511 quotes fit the slots but not, doubled, one FIFO write.
        {"too long", fsm_insertlogmessage, {quotes, quotes, "m", quotes, quotes, quotes, quotes}, "012",
         "FSMCoreFunctions->fsm_insertlogmessage error: statement of 6261 characters is longer than 4096, values "
         "refused"},
        {"no reader on the FIFO", fsm_updatelogicobjectvalue, {"1", "x"}, "013",
         "FSMCoreFunctions->fsm_updatelogicobjectvalue error: dbmanager_post_nonquery failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome out = call(c.handler, c.params, std::string(c.what) != "no reader on the FIFO");
        EXPECT_EQ(out.reply, status(c.code));
        EXPECT_EQ(out.posted, "");
        EXPECT_NE(out.log.find(c.line), std::string::npos) << out.log;
    }
}

// Both statements of a row go out in order; a log message's lines frame the
// post, and its text is in the statement but not on the console.
TEST_F(InlineHandlers, PostsTheComposedStatementsInOrder) {
    Outcome out = call(fsm_deleterequestresponse, {"1", "2"});
    EXPECT_EQ(out.reply, status("000"));
    EXPECT_EQ(out.posted, "DELETE FROM HVRAD_RESPONSE WHERE ID = 2;\nDELETE FROM HVRAD_REQUEST WHERE ID = 1;\n");

    out = call(fsm_insertlogmessage, {"ALARM", "1", "code\n1234", "1700000000", "12", "P", "{}"});
    EXPECT_EQ(out.reply, status("000"));
    // A line feed in a value must not end the statement on the FIFO.
    EXPECT_EQ(out.posted,
              "INSERT INTO HVRA_LOG (TYPE, LEVEL, MESSAGE, POST_TIMESTAMP, POSTER, POSTER_TYPE, ARGUMENTS) VALUES "
              "('ALARM', '1', 'code'||char(10)||'1234', '1700000000', '12', 'P', '{}')\n");
    const size_t start = out.log.find("---- insert log message start");
    const size_t progress = out.log.find("[hvrad] Inserting log message: Type->'ALARM', Level->'1', "
                                         "Message->Not-printed, TimeStamp->'1700000000', Poster->'12', Poster_Type->'P'");
    const size_t end = out.log.find("---- insert log message end");
    EXPECT_LT(start, progress) << out.log;
    EXPECT_LT(progress, end) << out.log;
    EXPECT_NE(end, std::string::npos) << out.log;
    EXPECT_EQ(out.log.find("1234"), std::string::npos) << out.log;
}

// A listener's update waits its pause between the two posts on the
// processor: the core's loop serves the listeners of a telegram one after the
// other, and a sleep there costs each of them a wake-up by the scheduler. The
// pause itself is kept, and so is the order of the posts.
TEST_F(InlineHandlers, ListenerUpdatePausesWithoutSleeping) {
    gverbose = 0;
    ghvra_log_level = 0;
    rusage before {}, after {};
    std::chrono::steady_clock::time_point start, end;
    int sv[2];
    int pipefd[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ASSERT_EQ(pipe2(pipefd, O_CLOEXEC | O_NONBLOCK), 0);
    UniqueFd core_end(sv[0]), client_end(sv[1]), fifo_read(pipefd[0]), fifo_write(pipefd[1]);
    fsmcodec::Slots slots{};
    const char* const values[] = {"201", "v7", "11"};
    for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(slots[i].assign(values[i]));
    ASSERT_EQ(getrusage(RUSAGE_THREAD, &before), 0);
    start = std::chrono::steady_clock::now();
    const int rc = fsm_updateeibobjectobjectstatus(core_end.get(), 3, slots, fifo_write.get());
    end = std::chrono::steady_clock::now();
    ASSERT_EQ(getrusage(RUSAGE_THREAD, &after), 0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(after.ru_nvcsw, before.ru_nvcsw) << "the handler gave its processor away";
    EXPECT_GE(end - start, std::chrono::microseconds(10));
    char buffer[1024];
    const ssize_t n = read(fifo_read.get(), buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    const std::string posted(buffer, static_cast<size_t>(n));
    EXPECT_EQ(posted.find("UPDATE HVRAD_OBJECT SET CURRENT_VALUE = 'v7' WHERE ID = 201;\n"), 0u) << posted;
    EXPECT_NE(posted.find("WHERE TYPE = 'EIBGROUP'"), std::string::npos) << posted;
}

// A row of three statements tells each before it posts it, on the verbose
// console: the second and third lines are made only there, after the first.
TEST_F(InlineHandlers, EachStatementOfARowTellsItsProgressLine) {
    const Outcome out = call(fsm_updateeibdsourceaddressvalue, {"1", "2", "3"});
    EXPECT_EQ(out.reply, status("000"));
    EXPECT_EQ(out.posted,
              "UPDATE HVRA_EIBD_CONFIGURATION SET VALUE = '1' WHERE NAME = 'HVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_ZONE';\n"
              "UPDATE HVRA_EIBD_CONFIGURATION SET VALUE = '2' WHERE NAME = 'HVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_DEVICE';\n"
              "UPDATE HVRA_EIBD_CONFIGURATION SET VALUE = '3' WHERE NAME = 'HVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_LINE';\n");
    size_t at = 0;
    for (const char* part : {"zone", "device", "line"}) {
        const std::string key = std::string("Name->'HVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_") +
                                (part[0] == 'z' ? "ZONE" : part[0] == 'd' ? "DEVICE" : "LINE");
        const std::string line = std::string("[hvrad] Updating EIBD source address - ") + part +
                                 " property value on table 'HVRA_EIBD_CONFIGURATION': " + key + "', Value->'";
        at = out.log.find(line, at);
        EXPECT_NE(at, std::string::npos) << part << "\n" << out.log;
        if (at == std::string::npos) break;
    }
}

// The device and PBX element states: their wrong-count lines join with a
// colon, and the device's progress line names the new state first.
TEST_F(InlineHandlers, DeviceAndPbxElementStates) {
    Outcome out = call(fsm_reseteibdevicescurrentstate, {});
    EXPECT_EQ(out.reply, status("000"));
    EXPECT_EQ(out.posted, "UPDATE HVRAD_OBJECT SET CURRENT_VALUE='0' WHERE TYPE='EIBDEVICE'\n");
    EXPECT_NE(out.log.find("[hvrad] Resetting Halvora object (EIBDDEVICE) current state"), std::string::npos);

    out = call(fsm_updateeibdevicescurrentstate, {"31", "it's 2"});
    EXPECT_EQ(out.reply, status("000"));
    EXPECT_EQ(out.posted, "UPDATE HVRAD_OBJECT SET CURRENT_VALUE = 'it''s 2' WHERE ID = 31;\n");
    EXPECT_NE(out.log.find("[hvrad] Updating Halvora object (EIBDDEVICE) current state to it's 2 to device with id 31"),
              std::string::npos)
        << out.log;

    out = call(fsm_updatepbxelementcurrentstate, {"32", "RINGING"});
    EXPECT_EQ(out.posted, "UPDATE HVRAD_OBJECT SET CURRENT_VALUE = 'RINGING' WHERE ID = 32;\n");
    EXPECT_NE(out.log.find("[hvrad] Updating Halvora object (PBX element) current state to RINGING to object with id 32"),
              std::string::npos)
        << out.log;

    const struct {
        Handler handler;
        std::vector<std::string> params;
        const char* line;
    } wrong[] = {
        {fsm_reseteibdevicescurrentstate, {"1"},
         "FSMCoreFunctions->fsm_reseteibdevicescurrentstate error too few or too much parameters: No parameters are "
         "needed"},
        {fsm_updateeibdevicescurrentstate, {"1"},
         "FSMCoreFunctions->fsm_updateeibdevicescurrentstate error too few or too much parameters: DeviceID, newstate "
         "are needed"},
        {fsm_updatepbxelementcurrentstate, {"1", "2", "3"},
         "FSMCoreFunctions->fsm_updatepbxelementcurrentstate error too few or too much parameters: DeviceID, newstate "
         "are needed"},
    };
    for (const auto& w : wrong) {
        out = call(w.handler, w.params);
        EXPECT_EQ(out.reply, status("011"));
        EXPECT_EQ(out.posted, "");
        EXPECT_NE(out.log.find(w.line), std::string::npos) << out.log;
    }
}

// The IBS channel's three status handlers: the statement each posts, its
// line, and what it refuses. Ids are whole numbers or nothing is posted.
TEST_F(InlineHandlers, IbsChannelStatusHandlers) {
    const struct {
        const char* what;
        Handler handler;
        std::vector<std::string> params;
        const char* code;
        std::string posted;
        std::string line;
    } cases[] = {
        {"value with a quote", fsm_updateibschannelobjectstatus, {"71", "it's on"}, "000",
         "UPDATE HVRAD_OBJECT SET CURRENT_VALUE='it''s on' WHERE ID=71\n",
         "[hvrad] Updating Halvora object (IBSCHANNEL) status: Id->'71', CurrentValue->'it's on'"},
        {"command sent", fsm_updateibschannelobjectstatus_id, {"71"}, "000",
         "UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID='71'\n",
         "[hvrad] Setting Halvora object (IBSCHANNEL) status (ObjId 71)"},
        {"report taken", fsm_resetibschannelobjectstatus_id, {"071"}, "000",
         "UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID='71'\n",
         "[hvrad] Resetting Halvora object (IBSCHANNEL) status (ObjId 071)"},
        {"value count", fsm_updateibschannelobjectstatus, {"71"}, "011", "",
         "FSMCoreFunctions->fsm_updateibschannelobjectstatus error too few or too much parameters, Id, CurrentValue "
         "are needed"},
        {"set count", fsm_updateibschannelobjectstatus_id, {"71", "2"}, "011", "",
         "FSMCoreFunctions->fsm_updateibschannelobjectstatus_id error too few or too much parameters: Id is needed"},
        {"reset count", fsm_resetibschannelobjectstatus_id, {}, "011", "",
         "FSMCoreFunctions->fsm_resetibschannelobjectstatus_id error too few or too much parameters: Id is needed"},
        // An Id that names no row is refused rather than posted for row 0.
        {"id with letters", fsm_updateibschannelobjectstatus, {"abc", "1"}, "012", "",
         "FSMCoreFunctions->fsm_updateibschannelobjectstatus error: parameter 1 'abc' is not a valid Id"},
        {"empty id", fsm_resetibschannelobjectstatus_id, {""}, "012", "",
         "FSMCoreFunctions->fsm_resetibschannelobjectstatus_id error: parameter 1 '' is not a valid Id"},
        {"id with a tail", fsm_updateibschannelobjectstatus_id, {"12abc"}, "012", "",
         "FSMCoreFunctions->fsm_updateibschannelobjectstatus_id error: parameter 1 '12abc' is not a valid Id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome out = call(c.handler, c.params);
        EXPECT_EQ(out.reply, status(c.code));
        EXPECT_EQ(out.posted, c.posted);
        EXPECT_NE(out.log.find(c.line), std::string::npos) << out.log;
    }
}

// The bus families' own wordings: a log name apart from the handler's, the
// status requests that are taken without a write.
TEST_F(InlineHandlers, FamilyWordingsAndRequestsThatWriteNothing) {
    const struct {
        Handler handler;
        std::vector<std::string> params;
        const char* code;
        std::string line;
    } cases[] = {
        {fsm_updatebentelcentralwarningstatus, {"1"}, "011",
         "FSMCoreFunctions->fsm_updatebentelwarningstatus error too few or too much parameters, Id, CurrentValue are "
         "needed"},
        {fsm_updatebentelcentralwarningstatus_id, {"1", "2", "3"}, "011",
         "FSMCoreFunctions->fsm_updatebentelwarningstatus_id error too few or too much parameters, Id, Status_Id are "
         "needed"},
        {fsm_resetbenteloutputstatus_id, {}, "011",
         "FSMCoreFunctions->fsm_resetbenteloutputstatus_id error too few or too much parameters, Output ID are needed"},
        {fsm_resettecnoutzonestatus_id, {"1"}, "011",
         "FSMCoreFunctions->fsm_resettecnoutzonestatus_id error too few or too much parameters: No parameters are "
         "needed"},
        {fsm_updatevirtualobjectstatus, {"63"}, "011",
         "FSMCoreFunctions->fsm_updatevirtualobjectstatus error too few or too much parameters, Id, Current Value are "
         "needed"},
        {fsm_updateedpzonestatusid, {"92"}, "011",
         "FSMCoreFunctions->fsm_updateedpzonestatusid error too few or too much parameters: ZoneID, new status ID are "
         "needed"},
        {fsm_resetedpallstatusid, {"1"}, "011",
         "FSMCoreFunctions->fsm_resetedpallstatusid error too few or too much parameters: No parameters are needed"},
        {fsm_updatepessareastatus, {"81"}, "011",
         "FSMCoreFunctions->fsm_updatepessareastatus error too few or too much parameters: AreaID, newstate are needed"},
        // The H24 alarms' handlers name their own source file.
        {fsm_updatepessh24alarmstatus, {"85", "1", "2"}, "011",
         "FSMCoreH24Alarms->fsm_updatepessh24alarmstatus error too few or too much parameters: H24AlarmID, newstate "
         "are needed"},
        {fsm_updatepessh24alarmchildstatus, {}, "011",
         "FSMCoreH24Alarms->fsm_updatepessh24alarmchildstatus error too few or too much parameters: H24AlarmChildID, "
         "newstate are needed"},
        {fsm_resetpessallstatusid, {"1"}, "011",
         "FSMCoreFunctions->fsm_resetpessallstatusid error too few or too much parameters: No parameters are needed"},
        {fsm_insertpesslogrecord, {"PESS_LOG_RECORD"}, "011",
         "FSMCoreFunctions->fsm_insertpesslogrecord error too few or too much parameters: Type, Level, Message, "
         "TimeStamp, Poster, Poster_Type are needed"},
        {fsm_updatetecnoutzonestatus_id, {"70", "2"}, "000", "[hvrad] Nothing to do, not yet implemented..."},
        {fsm_resettecnoutprogramstatus_id, {}, "000", "[hvrad] Nothing to do, not yet implemented..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Outcome out = call(c.handler, c.params);
        EXPECT_EQ(out.reply, status(c.code));
        EXPECT_EQ(out.posted, "");
        EXPECT_NE(out.log.find(c.line), std::string::npos) << out.log;
    }
}

// The EDP lines name the value before the id; the id is written as sent.
TEST_F(InlineHandlers, EdpLinesNameTheValueFirst) {
    const Outcome out = call(fsm_updateedpzonestatus, {"92", "4"});
    EXPECT_EQ(out.reply, status("000"));
    EXPECT_EQ(out.posted, "UPDATE HVRAD_OBJECT SET CURRENT_VALUE='4' WHERE ID='92'\n");
    EXPECT_NE(out.log.find("[hvrad] Updating Halvora object (EDPDZONE) current state to 4 to zone with id 92"),
              std::string::npos)
        << out.log;
}

}  // namespace
