// The SMS spool gateway as a process against a real main manager and a
// scripted core: message files in the sandbox's spool folder, incoming
// messages looked up and handed to the core, restarts without limit, the
// keep-alive answer.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "SMSTOOLGatewayutil.h"
#include "SMSTOOLModules.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_requests.h"
#include "main_manager_fixture.h"
#include "emulation.h"
#include "panel_test_kit.h"
#include "recording_proxy.h"

using namespace managertest;
using namespace std::chrono_literals;

namespace {

const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";

std::vector<std::string> outgoing_files() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(kSmsOutgoingFolder)) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        closedir(dir);
    }
    return names;
}

class SmsGateway : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
    }
    void TearDown() override {
        gateway_.stop();
        core_ = {};
        MainManagerFixture::TearDown();
    }
    void start(bool spool_folder = true) {
        if (spool_folder) hvratest::make_dirs(kSmsOutgoingFolder);
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
                      "(51, 'SMSTOOLDEFAULT', 'modem', 'SMSTOOL', 1);"
                      "INSERT INTO HVRA_SMSTOOL_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES ('P', '1', 51);"
                      "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP) VALUES "
                      "(701, 'phone', 'SMARTPHONE', '+39333'), (702, 'quoted', 'SMARTPHONE', '+39''1'), "
                      "(703, 'shared', 'SMARTPHONE', '+39999'), (704, 'shared too', 'SMARTPHONE', '+39999');"),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        answer(0);
        gateway_ = hvratest::Process::start_body("SMS gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_SMSTOOLGateway(getppid());
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] SMSTOOLGateway service loop started pid=")));
        ASSERT_TRUE(hvratest::wait_until([this] { return speaker() > 0 && listener() > 0; }));
    }
    static void answer(int code) { hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(code, {})}); }
    pid_t speaker() const { return hvratest::child_reading(gateway_.pid(), "pipe:"); }
    pid_t listener() const {
        for (const auto& p : hvratest::process_table())
            if (p.ppid == gateway_.pid() && p.pid != speaker() && hvratest::process_alive(p.pid)) return p.pid;
        return 0;
    }
    static std::string send(const std::string& to, const std::string& msg, const std::string& word = "SENDSMSTOOLDATAGRAM") {
        return hvratest::exchange(ghvra_smstoolcommand_socket_file,
                                  "Request: " + word + "\nSectionName: SMSTOOLDEFAULT\nTo: " + to + "\nMsg: " + msg +
                                      "\n\n")
            .reply;
    }
    static std::string receive(const std::string& from, const std::string& msg) {
        return hvratest::exchange(ghvra_smstoolcommand_socket_file,
                                  "Request: RECVSMSTOOLDATAGRAM\nFrom: " + from + "\nMsg: " + msg + "\n\n")
            .reply;
    }
    hvratest::Process gateway_;
    hvratest::RecordingProxy core_;
};

std::string status(int code) {
    char text[40];
    std::snprintf(text, sizeof text, "Response Status: SMST-%03d\n\n", code);
    return text;
}

TEST_F(SmsGateway, OutgoingMessageIsOneWholeFile) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(send("+39333", "hello there"), status(0));
    ASSERT_EQ(outgoing_files().size(), 1u) << "written before the answer";
    const std::string name = outgoing_files().front();
    EXPECT_EQ(name.rfind("hvra_sms_", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("hvra_sms_XXXXXX").size()) << name;
    const std::string path = std::string(kSmsOutgoingFolder) + "/" + name;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u) << "the spool daemon's group reads it";
    EXPECT_EQ(hvratest::read_file(path), "To: +39333\n\nhello there\n");
    EXPECT_TRUE(gateway_.printed("[hvrad] New request on local SMSTOOLGateway socket <"));
    EXPECT_TRUE(gateway_.printed(">: Request: 'SENDSMSTOOLDATAGRAM', Section: 'SMSTOOLDEFAULT', To: '+39333', Msg: "
                                 "'hello there'"));
    // Nothing is left where it was written first, once the speaker has
    // removed it there: it links the file into the outgoing folder first.
    const auto staged = [] {
        std::vector<std::string> left;
        DIR* dir = opendir("/var/spool/sms");
        if (dir == nullptr) return std::vector<std::string>{"no /var/spool/sms"};
        while (const dirent* e = readdir(dir))
            if (std::string(e->d_name).rfind("hvra_sms_", 0) == 0) left.emplace_back(e->d_name);
        closedir(dir);
        return left;
    };
    EXPECT_TRUE(hvratest::wait_until([&] { return staged().empty(); })) << testing::PrintToString(staged());
}

TEST_F(SmsGateway, AnswersByTable) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(send("+39333", "x", "sendsmstooldatagram"), status(808)) << "the word is compared exactly";
    EXPECT_EQ(send("+39333", "x", "SENDOTHER"), status(808));
    EXPECT_EQ(hvratest::exchange(ghvra_smstoolcommand_socket_file,
                                 "Request: SENDSMSTOOLDATAGRAM\nSectionName: OTHER\nTo: 1\nMsg: x\n\n")
                  .reply,
              status(810));
    EXPECT_EQ(receive("+39000", "who"), status(811));
    EXPECT_TRUE(gateway_.printed("No Halvora - Object found with the phone number '+39000'"));
    EXPECT_EQ(receive("+39999", "both"), status(814));
    EXPECT_EQ(core_.count(fsmreq::RECEIVESMSDATAGRAM), 0u);
    // A sender whose number holds a quote is looked up as that exact text.
    EXPECT_EQ(receive("+39'1", "quoted"), status(0));
    EXPECT_EQ(receive("+39333", "hi there"), status(0));
    const auto sent = core_.named(fsmreq::RECEIVESMSDATAGRAM);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].params, (std::vector<std::string>{"702", "quoted"}));
    EXPECT_EQ(sent[1].params, (std::vector<std::string>{"701", "hi there"}));
    // The core refuses: 806.
    answer(13);
    EXPECT_EQ(receive("+39333", "refused"), status(806));
    EXPECT_TRUE(gateway_.printed("SMSTOOLGatewayutil->perform_SMSTOOLGateway error notifying incoming sms to fsmcore"));
    // A message with "|" is refused unanswered: it would become two fields of the speaker's line.
    const hvratest::SocketExchange bar = hvratest::exchange(
        ghvra_smstoolcommand_socket_file, "Request: SENDSMSTOOLDATAGRAM\nSectionName: SMSTOOLDEFAULT\nTo: 1\nMsg: a|b\n\n");
    EXPECT_TRUE(bar.closed);
    EXPECT_EQ(bar.reply, "");
    // The manager gone: the query cannot be made.
    manager.stop();
    EXPECT_EQ(receive("+39333", "no manager"), status(812));
    EXPECT_TRUE(gateway_.printed("SMSTOOLGateway->perform_SMSTOOLGateway error: make_DBManager_local_query failed for "
                                 "source phone number '+39333'"));
}

// The answer waits for the spool file: a message that cannot be written is
// answered as a failure, never as sent, and its cause is logged.
TEST_F(SmsGateway, NoSpoolFolderThenOne) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    EXPECT_EQ(send("+39333", "not written"), status(809));
    EXPECT_TRUE(gateway_.printed("SMSTOOLModules->perform_module_smstoolspeaker_default open temporary sms file "
                                 "failed with error 'No such file or directory'"));
    // Written where it is staged, but the outgoing folder is missing: not sent either.
    const std::string outgoing = kSmsOutgoingFolder;
    hvratest::make_dirs(outgoing.substr(0, outgoing.rfind('/')));
    EXPECT_EQ(send("+39333", "not moved"), status(809));
    EXPECT_TRUE(gateway_.printed("SMSTOOLModules->perform_module_smstoolspeaker_default move temporary sms file into "
                                 "the outgoing folder failed with error 'No such file or directory'"));
    hvratest::make_dirs(kSmsOutgoingFolder);
    EXPECT_TRUE(outgoing_files().empty());
    EXPECT_EQ(send("+39333", "delivered"), status(0));
    ASSERT_EQ(outgoing_files().size(), 1u) << "written before the answer";
    EXPECT_EQ(hvratest::read_file(std::string(kSmsOutgoingFolder) + "/" + outgoing_files().front()),
              "To: +39333\n\ndelivered\n");
}

// An incoming message is the phone's own text: a "|" or a tab in it reaches
// the core whole, in a request that stays well formed, and is answered.
TEST_F(SmsGateway, AnIncomingTextReachesTheCoreWhole) {
    ASSERT_NO_FATAL_FAILURE(start());
    for (const std::string text : {"on|off", "a\tb", "50% | \x01 done"}) {
        SCOPED_TRACE(text);
        core_.clear();
        EXPECT_EQ(receive("+39333", text), status(0));
        const auto sent = core_.named(fsmreq::RECEIVESMSDATAGRAM);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].params, (std::vector<std::string>{"701", text}));
    }
}

TEST_F(SmsGateway, ChildrenRestartedEveryTime) {
    ASSERT_NO_FATAL_FAILURE(start());
    for (int round = 1; round <= 7; ++round) {
        SCOPED_TRACE(round);
        pid_t old = 0;
        ASSERT_TRUE(hvratest::wait_until([&] { return (old = listener()) > 0; }));
        kill(old, SIGKILL);
        ASSERT_TRUE(hvratest::wait_until([&] { return listener() > 0 && listener() != old; }));
    }
    EXPECT_FALSE(gateway_.printed("limit reached"));
    EXPECT_EQ(send("+39333", "still here"), status(0));
    ASSERT_TRUE(hvratest::wait_until([] { return outgoing_files().size() == 1; }));
}

TEST_F(SmsGateway, KeepAliveWhenIdle) {
    ASSERT_NO_FATAL_FAILURE(start());
    const long before = time(nullptr);
    kill(gateway_.pid(), SIGRTMAX - 3);
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count("PROCESSKEEPALIVERESPONSE") == 1; }));
    const auto sent = core_.named("PROCESSKEEPALIVERESPONSE").front().params;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "SMSTOOLGateway");
    EXPECT_GE(std::stol(sent[1]), before);
}

}  // namespace
