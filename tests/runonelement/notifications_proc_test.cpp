// Notifications, browser redirects, VoIP calls and system commands through the
// real core and main manager: the mail sender, the web application's script
// runner and PBX script as stand-ins, a stand-in SMS gateway at its command
// socket, and the core's own requests seen through the recording proxy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbsettings_gateways.h"
#include "fake_gateway.h"
#include "notification_fixture.h"

using namespace coretest;
using hvratest::FakeGateway;
using hvratest::wait_until;

namespace {

// ---- E-mail -------------------------------------------------------------------------------

TEST_F(Notifications, MailFileTexts) {
    const struct {
        const char* msp;
        const char* description;
        const char* value;
        std::string file;
        int warnings;
    } cases[] = {
        {"Dear[CRLF]", "all,[crlf]", "bye[CrLf]", "Dear\nall,\nbye\n", 0},
        {"It[PERIOD]s", "[comma] ok[Tilde]", "[br]", "It's, ok~<br/>", 0},
        {"a [word] b", "", "", "a [word] b", 1},
        {"[[CRLF]", "x[", "", "[\nx[", 2},
        // The three texts are joined first: a tag may span two of them.
        {"[CRL", "F]", "[PERIOD", "\n[PERIOD", 1},
    };
    int id = 40;
    for (const auto& c : cases)
        ASSERT_NO_FATAL_FAILURE(object(id++, "NOTIFY_EMAIL", c.msp, "", -1, 0, c.description, c.value));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    id = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msp);
        const size_t before = warnings("Conversion tag start character [ found but no pattern matches");
        EXPECT_EQ(roe(std::to_string(id++), "SENDMAIL"), 0);
        const auto call = last_mail_call();
        ASSERT_EQ(call.size(), 3u);
        EXPECT_EQ(hvratest::read_file(call[0]), c.file);
        EXPECT_EQ(hvratest::read_file("/var/run/hvrasendemail.file"), c.file);
        ASSERT_TRUE(hvratest::syslog_caught_up());
        EXPECT_EQ(warnings("Conversion tag start character [ found but no pattern matches") - before,
                  static_cast<size_t>(c.warnings));
    }
}

// The file's place and mode, the sender's arguments; the file stays.
TEST_F(Notifications, MailSenderArguments) {
    ASSERT_NO_FATAL_FAILURE(object(50, "NOTIFY_EMAIL", "Dear[CRLF]", "", -1, 0, "all", "5", "mail"));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    EXPECT_EQ(roe("50", "SENDMAIL"), 0);
    const auto call = last_mail_call();
    ASSERT_EQ(call.size(), 3u);
    EXPECT_EQ(call[0].rfind("/tmp/hvra_variables/email/hvra_eml_", 0), 0u) << call[0];
    EXPECT_EQ(call[0].size(), std::string("/tmp/hvra_variables/email/hvra_eml_XXXXXX").size());
    struct stat st {};
    ASSERT_EQ(stat(call[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(call[1], "HVRAD");
    EXPECT_EQ(call[2],
              "{\"obj\":{\"id\":50, \"type\":\"NOTIFY_EMAIL\", \"name\":\"mail\", \"description\":\"all\", "
              "\"current_value\":5, \"msp\":\"Dear[CRLF]\"}}");
    // Two sends, two files.
    EXPECT_EQ(roe("50", "SENDMAIL"), 0);
    EXPECT_NE(last_mail_call()[0], call[0]);
    EXPECT_TRUE(hvratest::path_exists(call[0]));
}

// How the sender ends decides the answer and the track value; without the
// e-mail folder there is no file and no send.
TEST_F(Notifications, MailSenderOutcomes) {
    ASSERT_NO_FATAL_FAILURE(object(60, "NOTIFY_EMAIL", "text", "", -1, 1));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    const struct {
        const char* exit_as;
        int code;
        const char* track;
    } cases[] = {
        {"", 0, "Success"},
        {"3", 25, "Error for exit status 3"},
        {"TERM", 25, "Error for exit signal 15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit_as);
        hvratest::write_file("/var/run/hvrasendemail.exit", c.exit_as);
        proxy_.clear();
        EXPECT_EQ(roe("60", "SENDMAIL"), c.code);
        EXPECT_TRUE(wait_until([&] { return sent(fsmreq::INSERTTRACKMESSAGE).size() == 1; }));
        EXPECT_EQ(track_values(), std::vector<std::string>{c.track});
    }
    hvratest::write_file("/var/run/hvrasendemail.exit", "");
    const size_t calls = mail_calls().size();
    std::filesystem::remove_all("/tmp/hvra_variables/email");
    EXPECT_EQ(roe("60", "SENDMAIL"), 16);
    EXPECT_EQ(mail_calls().size(), calls);
    EXPECT_TRUE(hvratest::wait_for_syslog("error processing object id 60: open temporary e-mail file failed"));
}

// ---- SMS ----------------------------------------------------------------------------------

TEST_F(Notifications, SmsToEveryPhone) {
    ASSERT_NO_FATAL_FAILURE(section(5, "SMSTOOL1"));
    ASSERT_NO_FATAL_FAILURE(object(70, "NOTIFY_SMS", "Door open", "", -1, 1));
    ASSERT_NO_FATAL_FAILURE(object(71, "SMARTPHONE", "+391111", "", 5));
    ASSERT_NO_FATAL_FAILURE(object(72, "EIBGROUP", "1/1/1", "", 5));
    ASSERT_NO_FATAL_FAILURE(object(73, "SMARTPHONE", "+392222", "", 5));
    ASSERT_NO_FATAL_FAILURE(object(74, "NOTIFY_SMS", "lonely", "", -1));
    ASSERT_NO_FATAL_FAILURE(object(75, "SMARTPHONE", "+393333", "", 9));
    ASSERT_NO_FATAL_FAILURE(object(76, "NOTIFY_SMS", "nobody", "", -1));
    ASSERT_NO_FATAL_FAILURE(relations("(70, 71, '', '', '', 1, ''), (70, 72, '', '', '', 2, ''), "
                                      "(70, 73, '', '', '', 3, ''), (74, 75, '', '', '', 1, '')"));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    FakeGateway gateway;
    ASSERT_NO_FATAL_FAILURE(gateway.start(ghvra_smstoolcommand_socket_file, "Response Status: SMST-003\n\n"));

    // One answer, the first send's; a warning for the lamp.
    EXPECT_EQ(roe("70", "SENDSMS"), 3);
    ASSERT_TRUE(gateway.received(2));
    EXPECT_EQ(gateway.requests(),
              (std::vector<std::string>{
                  "Request: SENDSMSTOOLDATAGRAM\nSectionName: SMSTOOL1\nTo: +391111\nMsg: Door open\n\n",
                  "Request: SENDSMSTOOLDATAGRAM\nSectionName: SMSTOOL1\nTo: +392222\nMsg: Door open\n\n"}));
    EXPECT_TRUE(hvratest::wait_for_syslog(
        "Notify releted object 72 is not of SmartPhone type 'EIBGROUP', ignoring notify send onto this object"));
    EXPECT_TRUE(wait_until([&] { return track_values() == std::vector<std::string>{"Door open"}; }));

    // A phone whose section is not there, and no phone at all: 16, nothing sent.
    gateway.clear();
    EXPECT_EQ(roe("74", "SENDSMS"), 16);
    EXPECT_EQ(roe("76", "SENDSMS"), 16);
    EXPECT_TRUE(gateway.requests().empty());
    EXPECT_TRUE(hvratest::wait_for_syslog("error processing object id 75: no Communication_Section defined with id '9'"));
}

TEST_F(Notifications, SmsCommands) {
    ASSERT_NO_FATAL_FAILURE(object(80, "SMARTPHONE", "+391111", "", -1, 1));
    ASSERT_NO_FATAL_FAILURE(object(81, "SMARTPHONE", "+392222", "", -1));
    ASSERT_NO_FATAL_FAILURE(relations("(80, 90, 'OFF', 'SETVALUE', '0', 1, ''), (80, 91, 'ON', 'SETVALUE', '$VAL', 2, ''), "
                                      "(80, 92, 'on', 'SETVALUE', '1', 3, ''), (80, 93, 'ON', 'RAISE', 'x', 4, '')"));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    const std::string header = "From: 391111[CRLF]Sent: 24-01-01 10:00[CRLF][CRLF]";
    const struct {
        std::string id;
        std::string payload;
        int code;
        std::vector<std::string> fired;
    } cases[] = {
        // Word by word, each in the relations' order; "$VAL" goes as written.
        {"80", header + "ON.OFF", 0,
         {"91|SETVALUE|$VAL|NO-OPTIONALS|NO-HASHCODE|SERVICE", "93|RAISE|x|NO-OPTIONALS|NO-HASHCODE|SERVICE",
          "90|SETVALUE|0|NO-OPTIONALS|NO-HASHCODE|SERVICE"}},
        // A word in other letters is another word.
        {"80", header + "oN", 0, {}},
        {"80", header + "on", 0, {"92|SETVALUE|1|NO-OPTIONALS|NO-HASHCODE|SERVICE"}},
        // No empty line after the headers: nothing fires, the answer stands.
        {"80", "From: 391111[CRLF]ON", 0, {}},
        {"81", header + "ON", 16, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        proxy_.clear();
        EXPECT_EQ(roe(c.id, "COMMAND", c.payload), c.code);
        // The servant's last step is its track record, or the format error.
        if (c.id == "80" && c.payload.find("[CRLF][CRLF]") != std::string::npos) {
            EXPECT_TRUE(wait_until([&] { return track_values() == std::vector<std::string>{c.payload}; }));
        }
        EXPECT_TRUE(wait_until([&] { return fired() == c.fired; })) << testing::PrintToString(fired());
    }
    EXPECT_TRUE(hvratest::wait_for_syslog("incoming sms not in SMSTOOL format, ignore current command via sms"));
    EXPECT_TRUE(track_values().empty());
}

// ---- Video notifications --------------------------------------------------------------------

TEST_F(Notifications, VideoNotifyAndPushSetting) {
    ASSERT_NO_FATAL_FAILURE(object(100, "NOTIFY_VIDEO", "Camera 1 motion", "ALARM", -1));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    const struct {
        std::vector<const char*> settings;
        const char* script_exit;
        int code;
        bool pushed;
    } cases[] = {
        {{"1"}, "", 0, true},
        {{"1"}, "3", 9, true},
        {{"0"}, "", 0, false},
        {{}, "", 0, false},
        {{"1", "1"}, "", 0, false},
        {{"yes"}, "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.settings));
        ASSERT_EQ(sql("DELETE FROM HVRA_WEB_CONFIGURATION WHERE NAME = 'push_send_video_notifications';"), "");
        for (const char* value : c.settings)
            ASSERT_EQ(sql(std::string("INSERT INTO HVRA_WEB_CONFIGURATION (NAME, VALUE) VALUES "
                                      "('push_send_video_notifications', '") +
                          value + "');"),
                      "");
        hvratest::write_file("/var/run/runscript.exit", c.script_exit);
        hvratest::write_file("/var/run/runscript.calls", "");
        proxy_.clear();
        EXPECT_EQ(roe("100", "INSERT", "55", "CAMERA"), c.code);
        const auto inserted = sent(fsmreq::FUNCTION_INSERTVIDEONOTIFY);
        ASSERT_EQ(inserted.size(), 1u);
        EXPECT_EQ(inserted[0].rfind("NOTIFY_VIDEO|ALARM|Camera 1 motion|", 0), 0u) << inserted[0];
        EXPECT_EQ(inserted[0].substr(inserted[0].size() - 10), "|55|CAMERA");
        EXPECT_EQ(hvratest::read_file("/var/run/runscript.calls"),
                  c.pushed ? "<--script><../../push/scripts/push.send><--id><100><&>\n" : "");
    }
    // The notification itself is stored by the core.
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRA_LOG WHERE TYPE = 'NOTIFY_VIDEO';",
                           std::to_string(std::size(cases)) + "\n"));
}

// ---- Browser clients and users ----------------------------------------------------------------

TEST_F(Notifications, BrowserRedirects) {
    ASSERT_NO_FATAL_FAILURE(object(110, "CLIENTBROWSER", "192.168.1.20", "", -1));
    ASSERT_NO_FATAL_FAILURE(object(111, "CLIENTBROWSER", "192.168.1.21", "", -1));
    ASSERT_NO_FATAL_FAILURE(object(112, "CLIENTBROWSER", "192.168.1.22", "", -1));
    ASSERT_NO_FATAL_FAILURE(object(113, "USER", "secret", "", -1));
    ASSERT_NO_FATAL_FAILURE(
        relations("(113, 111, '', '', '', 1, 'USER_RELATION'), (113, 112, '', '', '', 2, 'USER_RELATION')"));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    const struct {
        std::string url;
        std::string stored_url;
    } cases[] = {
        {"/page?a=1,b=2", "\"/page?a=1,b=2\""},
        {"x\"}, \"y\\z", "\"x\\\"}, \\\"y\\\\z\""},
        {"caffè", "\"caffè\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(roe("110", "REDIRECT", c.url), 0);
        EXPECT_TRUE(eventually_redirect(110, c.stored_url));
    }
    // A user's browsers each take the record.
    EXPECT_EQ(roe("113", "REDIRECT", "/home"), 0);
    EXPECT_TRUE(eventually_redirect(111, "\"/home\""));
    EXPECT_TRUE(eventually_redirect(112, "\"/home\""));
}

// ---- Calls ----------------------------------------------------------------------------------

TEST_F(Notifications, VoipCalls) {
    ASSERT_NO_FATAL_FAILURE(object(120, "USER", "pw", "", -1, 0, "", "", "alice", "ext_number=201"));
    ASSERT_NO_FATAL_FAILURE(object(121, "USER", "pw", "", -1, 0, "", "", "bob", "other=1"));
    ASSERT_NO_FATAL_FAILURE(object(122, "CLIENTBROWSER", "192.168.1.20", "", -1, 0, "", "", "tablet", "ext_number=202"));
    ASSERT_NO_FATAL_FAILURE(object(123, "PBXELEMENT", "200", "SIP", -1));
    ASSERT_NO_FATAL_FAILURE(object(124, "EIBGROUP", "1/1/1", "", -1));
    ASSERT_NO_FATAL_FAILURE(object(125, "CLIENTBROWSER", "192.168.1.21", "", -1));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    const struct {
        const char* id;
        const char* payload;
        int code;
        const char* call;  // the PBX script's arguments, or none
    } cases[] = {
        {"120", "$125.ID", 0, "<-op><calloriginate><-c><Local/201><-e><192168121>"},
        {"120", "$121.ID", 0, "<-op><calloriginate><-c><Local/201><-e><bob>"},
        {"120", "$123", 0, "<-op><calloriginate><-c><Local/201><-e><200>"},
        {"120", "3001", 0, "<-op><calloriginate><-c><Local/201><-e><3001>"},
        {"122", "$120.ID", 0, "<-op><calloriginate><-c><Local/202><-e><alice>"},
        {"123", "$122.ID", 0, "<-op><calloriginate><-c><SIP/200><-e><192168120>"},
        {"121", "3001", 15, nullptr},
        {"120", "$124.ID", 12, nullptr},
        {"120", "$999.ID", 16, nullptr},
        {"120", "$me", 12, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.payload);
        hvratest::write_file("/var/run/hvracliaction.calls", "");
        EXPECT_EQ(roe(c.id, "VOIPCALL", c.payload), c.code);
        EXPECT_EQ(hvratest::read_file("/var/run/hvracliaction.calls"), c.call ? std::string(c.call) + "\n" : "");
    }
}

TEST_F(Notifications, PbxElementState) {
    ASSERT_NO_FATAL_FAILURE(object(130, "PBXELEMENT", "200", "SIP", -1));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    EXPECT_EQ(roe("130", "SETVALUE", "RINGING"), 0);
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 130;", "RINGING\n"));
}

// ---- System commands ------------------------------------------------------------------------

TEST_F(Notifications, SystemCommands) {
    const std::string too_long = "echo " + std::string(507, 'x') + " > /tmp/long-ran";
    ASSERT_NO_FATAL_FAILURE(object(140, "SYSCMD", "echo ran > /tmp/syscmd-ran", "", -1, 1));
    ASSERT_NO_FATAL_FAILURE(object(141, "SYSCMD", "exit 2", "", -1, 1));
    ASSERT_NO_FATAL_FAILURE(object(142, "SYSCMD", "kill -TERM $$", "", -1, 1));
    ASSERT_NO_FATAL_FAILURE(object(143, "SYSCMD", too_long, "", -1, 1));
    ASSERT_NO_FATAL_FAILURE(object(144, "SYSCMD", "exit 2", "", -1, 0));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    const struct {
        const char* id;
        int code;
        std::vector<std::string> track;
    } cases[] = {
        {"140", 0, {"Success"}},
        {"141", 9, {"Error for exit status 2"}},
        {"142", 9, {"Error for exit signal 15"}},
        {"143", 12, {}},
        {"144", 9, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        proxy_.clear();
        // Nothing of the request reaches the shell.
        EXPECT_EQ(roe(c.id, "RUN", "$(touch /tmp/payload-ran)"), c.code);
        EXPECT_TRUE(wait_until([&] { return track_values() == c.track; })) << testing::PrintToString(track_values());
    }
    EXPECT_EQ(hvratest::read_file("/tmp/syscmd-ran"), "ran\n");
    EXPECT_FALSE(hvratest::path_exists("/tmp/long-ran"));
    EXPECT_FALSE(hvratest::path_exists("/tmp/payload-ran"));
    EXPECT_TRUE(hvratest::wait_for_syslog("error processing object id 141: system command 'exit 2' exit with status='2'"));
}

}  // namespace
