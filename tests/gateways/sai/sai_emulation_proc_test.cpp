// The SAI gateway's device answers through the SAI test driver (stand-in
// children on the suite's pipes), and its reports to a scripted core: the
// gateway state, the partialization and PIN reports, a new own address (the
// source-address script and the resource monitor's stand-ins), and events of
// type 7 and 51 with the alarm e-mail's template enabled and disabled,
// against a real main manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "SAIGatewayutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "main_manager_fixture.h"
#include "recording_proxy.h"
#include "request_codec.h"
#include "sai_gateway_driver.h"
#include "sai_plant.h"

using namespace managertest;
using hvratest::Process;
using hvratest::Sent;
using hvratest::Sents;

namespace sai_emulation {

constexpr int kSaiProcessId = 14;
const std::string kCoreRecord = "/tmp/core-requests";
const std::string kCoreAnswers = "/tmp/core-answers";

std::string section(const std::string& name) {
    return "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
           "(51, '" + name + "', 'sai', 'SAI', 1, 14);"
           "INSERT INTO HVRA_SAI_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
           "('HVRA_SAI_EIBD_LOCATIONURL', 'local:/tmp/eib', 51);";
}

class SaiEmulation : public MainManagerFixture {
protected:
    void TearDown() override {
        gateway_.stop();
        core_ = {};
        MainManagerFixture::TearDown();
    }
    void start_core(int code = 0) {
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kCoreRecord, kCoreAnswers);
        hvratest::RecordingProxy::script(kCoreAnswers, {fsmcodec::plain_reply(code, {})});
    }
    void start_driver(const std::string& seed) {
        ASSERT_EQ(sql(seed), "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        start_core();
        gateway_ = Process::start_body("SAI driver", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            hvratest::run_sai_driver(kSaiProcessId);
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] SAIGateway service loop started pid="))) << gateway_.output();
    }
    std::string answer(const std::string& function, const std::string& args) const {
        return hvratest::sai_answer(ghvra_saicommand_socket_file, function, args);
    }
    // Runs `work` in a process of its own (the reports need no gateway); its console.
    static std::string run(std::function<int()> work) {
        Process p = Process::start_body("SAI reports", [work] {
            gverbose = 1;
            ghvra_log_level = 3;
            return work();
        });
        const int status = p.wait(std::chrono::seconds(20));
        EXPECT_TRUE(hvratest::exited_with(status, 0)) << hvratest::describe_status(status) << p.output();
        return p.output();
    }

    Process gateway_;
    hvratest::RecordingProxy core_;
};

// Each answer is one whole line on its child's pipe; an unknown descriptor
// type writes nothing.
TEST_F(SaiEmulation, AnswersToTheChildren) {
    ASSERT_NO_FATAL_FAILURE(start_driver(section("SAIEIBD")));
    ASSERT_TRUE(gateway_.ready(hvratest::prints("SAIPropertyWriteManager for section 'SAIEIBD' is not built yet")));
    const struct {
        const char* function;
        const char* args;
        const char* child;
        std::string line;  // none: nothing written, the result -1
    } cases[] = {
        {"physicaladdress", "", "SAISpeaker", "PHYSICALADDRESSRESPONSE|0/0/0"},
        {"devicedescriptor", "00;1.1.20", "SAISpeaker", "DEVICEDESCRIPTORRESPONSE|00|1.1.20|002C01A401"},
        {"devicedescriptor", "02;1.1.20", "SAISpeaker",
         "DEVICEDESCRIPTORRESPONSE|02|1.1.20|002C01A4013F0000000000000000"},
        {"devicedescriptor", "01;1.1.20", "SAISpeaker", ""},
        {"propertyresponse", "1.1.250;1.1.20;1;206;1;1;01", "SAIPropertyWriteManager",
         "PROPRESPONSE|1.1.250|1.1.20|1|206|1|1|01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + c.args);
        const std::string result = answer(c.function, c.args);
        if (c.line.empty()) {
            EXPECT_EQ(result, "-1");
            continue;
        }
        EXPECT_EQ(result, std::to_string(c.line.size() + 1));
        EXPECT_TRUE(gateway_.ready(
            hvratest::prints("[hvrad] " + std::string(c.child) + " for section 'SAIEIBD' drops '" + c.line)));
    }
    EXPECT_FALSE(gateway_.printed("|01|1.1.20|"));
    EXPECT_TRUE(gateway_.printed(
        "SAIGatewayutil->send_devicedescriptorresponse_datagram error: device descriptor '01' unknown"));
}

// A section the SAI children do not serve is not running: nothing is
// written and each answer gives 0.
TEST_F(SaiEmulation, NoRunningSection) {
    ASSERT_NO_FATAL_FAILURE(start_driver(section("KNXSAI")));
    EXPECT_EQ(answer("physicaladdress", ""), "0");
    EXPECT_EQ(answer("devicedescriptor", "02;1.1.20"), "0");
    EXPECT_EQ(answer("propertyresponse", "1.1.250;1.1.20;1;206;1;1;01"), "0");
    EXPECT_FALSE(gateway_.printed("drops '"));
}

// The state, partialization and PIN reports as the core receives them; the
// state is kept even when the core refuses it.
TEST_F(SaiEmulation, ReportsToTheCore) {
    ASSERT_NO_FATAL_FAILURE(start_manager());
    start_core(13);
    const std::string console = run([] {
        if (save_fsmstate(3) != 13 || sai_fsmstate() != 3) return 1;
        sai_notify_partialization_status(40, 1, 41, 2);
        sai_notify_partializations_status("110000000", 1);
        return 0;
    });
    EXPECT_EQ(core_.taken(), (Sents{{"UPDATESAIFSMSTATUSVALUE", {"3"}},
                                    {"RECEIVESAIPARTIALIZATIONCHANGE", {"40", "1", "41", "2"}},
                                    {"CHECKSAIGETUSERGRANTSREQUESTS", {"SAIPIN", "110000000", "1"}}}));
    EXPECT_NE(console.find("SAIGatewayutil->save_fsmstate error updating FSM status to '3'"), std::string::npos)
        << console;
}

// A new own address: the core keeps it, then the KNX daemon takes it as
// its source address through the script, and the monitor restarts it.
TEST_F(SaiEmulation, AddressAssignment) {
    hvratest::install_standin("hvrasetsourceaddress.sh", "/usr/local/bin/hvrasetsourceaddress.sh");
    Process monitor = hvratest::start_resource_monitor();
    ASSERT_TRUE(monitor.ready(hvratest::resource_monitor_ready()));
    ASSERT_NO_FATAL_FAILURE(start_manager());
    start_core();
    run([] { return assign_physicaladdress(0x11FB); });
    EXPECT_EQ(core_.taken(), (Sents{{"UPDATESAIWEBSERVERADDRESSVALUE", {"11FB"}},
                                    {"UPDATEEIBDSOURCEADDRESSVALUE", {"1", "251", "1"}}}));
    EXPECT_EQ(hvratest::read_file("/var/run/hvrasetsourceaddress.calls"),
              "<hvrasetsourceaddress.sh></tmp/RWmvxs/hvrad/nameservice.conf><11FB><1>\n");
    EXPECT_TRUE(hvratest::wait_until([] { return hvratest::read_file("/var/run/resourcemonitor.signals") == "10\n"; }));
}

// Event 7 is reported alone. Event 51 also sends the alarm e-mail when the
// intrusion template is enabled: its body read afresh, extended by the
// message, sent, and restored; disabled, no mail.
TEST_F(SaiEmulation, EventsAndTheAlarmMail) {
    ASSERT_EQ(sql("INSERT INTO HVRA_SAIGATEWAY_SAIEMAILNOTIFICATIONS VALUES (70, 'guard@example.org', 'Alarm', "
                  "'Intruder''s alert', 1);"
                  "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, ENABLE_FLAG) VALUES (70, 'Mail', 'NOTIFICATION', '', "
                  "1);"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    start_core();
    const auto event = [](int type) {
        return [type] {
            SaiPlantImage& p = sai_plant_image();
            t_saiemailnotification mail;
            mail.IsValid = 1;
            mail.Notify_Id = 70;
            mail.Body = "as loaded";
            mail.Category = kSaiIntrusionAlarmCategory;
            p.emailnotifications = {mail};
            p.emailnotifications_num = 1;
            return sai_notify_event(1700000000, type, -1, "4602", 0x11FA, 0x1101) == 0 ? 0 : 1;
        };
    };
    const auto reported = [](const std::string& message, const std::string& type) {
        return Sent{"RECEIVESAIEVENTNOTIFICATION",
                    {"1700000000", "-1", "-1", "-", "-1", "-1", "-", "-1", "11FA",
                     "_HVRA_DBCONSTANT_SAI_WEBSERVER_NAME", message, type, "SAI"}};
    };
    const std::string m51 = "_HVRA_DBCONSTANT_EVENT_SAI_CLASS_51";

    run(event(7));
    EXPECT_EQ(core_.taken(), (Sents{reported("_HVRA_DBCONSTANT_EVENT_SAI_CLASS_07", "7")}));

    run(event(51));
    EXPECT_EQ(core_.taken(),
              (Sents{reported(m51, "51"),
                     {"UPDATESAIEMAILNOTIFICATIONBODY", {"70", "Intruder's alert[BR]" + m51}},
                     {"SERVICE_RUNONELEMENT", {"70", "SENDMAIL", "NO-VALUE", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}},
                     {"UPDATESAIEMAILNOTIFICATIONBODY", {"70", "Intruder's alert"}}}));

    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET ENABLE_FLAG = 0 WHERE ID = 70;"), "");
    const std::string console = run(event(51));
    EXPECT_EQ(core_.taken(), (Sents{reported(m51, "51")}));
    EXPECT_NE(console.find("SAIGatewayutil->sai_notify_event error sai email notification body is disabled"),
              std::string::npos)
        << console;
}

}  // namespace sai_emulation
