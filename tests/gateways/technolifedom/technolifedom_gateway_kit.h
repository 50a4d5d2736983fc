// What the TECHNOLIFEdom gateway's process tests share: a real main manager
// on a plant of two cards, a scripted core that records every request, the
// gateway started as the supervisor starts it, its command socket, and the
// datagram a speaker line becomes on the bus.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TECHNOLIFEdomGatewayutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "logging.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"
#include "pipe_lines.h"
#include "recording_proxy.h"
#include "request_codec.h"
#include "technolifedom_codec.h"

namespace tldgtest {

inline const std::string kRecord = "/tmp/core-requests";
inline const std::string kAnswers = "/tmp/core-answers";

// Card 3 (digital): an output of use type 4 at port 1, an input of use type 3
// at port 2. Card 5 (analogic): an RGB channel at port 2 with its components
// at ports 3 and 4 (levels 10 and 20), a dimmer at port 5 at level 50, a
// plain output at port 6 with a property at memory address 300. Zone 12 of
// type 2. Every device belongs to section 7.
inline const std::string kPlant =
    "INSERT INTO HVRA_TECHNOLIFEdomGATEWAY_TECHNOLIFEdomMODULETYPES VALUES (1, 'TBDIG8', 8, 8, 0, 0), "
    "(2, 'TBAN', 0, 0, 4, 6);"
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, VALUES_TYPE, MSP, CURRENT_VALUE, MIN_VALUE, MAX_VALUE, "
    "COMMUNICATIONSECTION_ID) VALUES "
    "(100, 'Card three', 'TECHNOLIFEdom_DEVICE', '1', '3', '0', NULL, NULL, 7), "
    "(110, 'Card five', 'TECHNOLIFEdom_DEVICE', '2', '5', '0', NULL, NULL, 7), "
    "(201, 'Out', 'TECHNOLIFEdom_CHANNEL', '401', '1', '0', '0;0', '1;1', -1), "
    "(202, 'In', 'TECHNOLIFEdom_CHANNEL', '300', '2', '0', '0;0', '1;1', -1), "
    "(211, 'RGB', 'TECHNOLIFEdom_CHANNEL', '403', '2', '000000', '0;0', '255;255', -1), "
    "(212, 'Green', 'TECHNOLIFEdom_CHANNEL', '203', '3', '10', '0;0', '255;255', -1), "
    "(213, 'Blue', 'TECHNOLIFEdom_CHANNEL', '203', '4', '20', '0;0', '255;255', -1), "
    "(214, 'Dimmer', 'TECHNOLIFEdom_CHANNEL', '303', '5', '50', '0;0', '255;255', -1), "
    "(216, 'Plain', 'TECHNOLIFEdom_CHANNEL', '103', '6', '0', '0;0', '255;255', -1), "
    "(301, 'Fade', 'TECHNOLIFEdom_PROPERTY', '12C0004', '1', '0', '0;0', '255;255', -1), "
    "(400, 'Ground floor', 'TECHNOLIFEdom_ZONE', '2', '12', NULL, NULL, NULL, 7);"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ORDER_NUM, RELATION_WEB_TIPOLOGY) VALUES "
    "(100, 201, 1, 'TECHNOLIFEdom_DEVICECHANNEL_RELATION'), (100, 202, 2, 'TECHNOLIFEdom_DEVICECHANNEL_RELATION'), "
    "(110, 211, 1, 'TECHNOLIFEdom_DEVICECHANNEL_RELATION'), (110, 212, 2, 'TECHNOLIFEdom_DEVICECHANNEL_RELATION'), "
    "(110, 213, 3, 'TECHNOLIFEdom_DEVICECHANNEL_RELATION'), (110, 214, 4, 'TECHNOLIFEdom_DEVICECHANNEL_RELATION'), "
    "(110, 216, 5, 'TECHNOLIFEdom_DEVICECHANNEL_RELATION'), "
    "(216, 301, 1, 'TECHNOLIFEdom_CHANNELPROPERTY_FADE_RELATION');";

// A section row with its properties ("NAME=VALUE" each).
inline std::string section_rows(int id, const std::string& name, const std::vector<std::string>& properties) {
    std::string sql = "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) "
                      "VALUES (" + std::to_string(id) + ", '" + name + "', '', 'TECHNOLIFEdom', 1, 7);";
    for (const std::string& p : properties) {
        const size_t eq = p.find('=');
        sql += "INSERT INTO HVRA_TECHNOLIFEdom_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES ('" + p.substr(0, eq) +
               "', '" + p.substr(eq + 1) + "', " + std::to_string(id) + ");";
    }
    return sql;
}

inline std::string request(const std::string& device, const std::string& channel, const std::string& property,
                           const std::string& type, const std::string& value, const std::string& tail = "\n\n",
                           const std::string& word = "SENDTECHNOLIFEdomDATAGRAM",
                           const std::string& section = "TECHNOLIFEdomSERIAL1") {
    return "Request: " + word + "\nSectionName: " + section + "\nDeviceID: " + device + "\nChannelID: " + channel +
           "\nPropertyID: " + property + "\nCommandType: " + type + "\nValue: " + value + tail;
}

inline std::string answer(int code) {
    char text[40];
    std::snprintf(text, sizeof text, "Response Status: TLDG-%04d\n\n", code);
    return text;
}

// The datagram the speaker makes of a line (empty when it refuses the line).
inline std::vector<uint8_t> datagram_of(const std::string& line) {
    const std::string text = line.substr(0, line.size() - 1);
    const std::vector<std::string_view> f = pipelines::split_fields(text);
    const tldom::Built built = tldom::build({f[1], f[2], f[3], f[4], f[5], f[6]});
    if (!built.ok()) return {};
    return {built.bytes.begin(), built.bytes.end()};
}

inline std::vector<uint8_t> wire(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

class GatewayFixture : public managertest::MainManagerFixture {
protected:
    void TearDown() override {
        gateway_.stop();
        core_ = {};
        MainManagerFixture::TearDown();
    }
    void start(const std::string& sections) {
        ASSERT_EQ(managertest::sql(kPlant + sections), "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(0, {})});
        gateway_ = hvratest::Process::start_body("TECHNOLIFEdom gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_TECHNOLIFEdomGateway(getppid(), 7);
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] TECHNOLIFEdomGateway service loop started pid=")));
    }
    std::string ask(const std::string& text) const {
        return hvratest::exchange(ghvra_technolifedomcommand_socket_file, text).reply;
    }
    // The reports of one object as "value|type".
    std::vector<std::string> reports_of(const std::string& id) const {
        std::vector<std::string> out;
        for (const auto& r : core_.named("RECEIVETECHNOLIFEdomDATAGRAM"))
            if (!r.params.empty() && r.params[0] == id) out.push_back(r.params[1] + "|" + r.params[2]);
        return out;
    }

    hvratest::Process gateway_;
    hvratest::RecordingProxy core_;
};

}  // namespace tldgtest
