// What the daemon's process tests share: a main manager on the fixture
// database with the panel's runner row, the core's socket played by the
// scripted recording proxy, the panel simulator, the daemon started as the
// core starts it, and its calls made with the core's own client.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fsmcore_client.h"
#include "hai_tag_tables.h"
#include "main_manager_fixture.h"
#include "omnilink_test_kit.h"
#include "process_under_test.h"
#include "recording_proxy.h"
#include "request_codec.h"
#include "testsupport.h"

namespace haipaneld_test {

inline constexpr long kPanel = 700;
inline const std::string kCoreSocket = "/tmp/hvra_variables/sockets/hvra_fsmcore.socket";
inline const std::string kCoreRecord = "/tmp/core-record";
inline const std::string kCoreAnswers = "/tmp/core-answers";
inline const std::string kDaemonLog = "/var/log/HalvoraScripts_haipaneld.log";
inline const std::string kPanelLog = "/var/log/HalvoraScripts_levitonrunnerid_700.log";

// The key as AUTH_KEY writes it: pairs with one separator after each, 47
// characters (the last separator may be missing).
inline std::string key_text(const hvratest::HaiPanelSim::Key& key) {
    std::string out;
    char pair[4];
    for (uint8_t byte : key) {
        snprintf(pair, sizeof pair, "%02x:", byte);
        out += pair;
    }
    out.pop_back();
    return out;
}

// The runner's OPTIONALP for a panel on the loopback at `port`.
inline std::string panel_settings(uint16_t port, const std::string& more = "") {
    return "IP_ADDRESS=127.0.0.1|IP_PORT=" + std::to_string(port) +
           "|AUTH_KEY=" + key_text(omnilink_test::kPrivateKey) + "|DEBUG_MODE=TO_FILE" + more;
}

inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// The value object of `tag` in container `container`.
inline long value_id(long container, int tag) { return container * 1000 + tag; }

// A container of the panel's tree (related to the panel object 700) with one
// value object per tag of `tags`, each starting at CURRENT_VALUE '0'.
inline std::string container_rows(long id, const std::string& phpclass, const std::string& msp,
                                  const std::string& values_type, const std::string& optionalp,
                                  const map_int_of_string& tags) {
    const std::string c = std::to_string(id);
    std::string rows = "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, MSP, PHPCLASS, VALUES_TYPE, OPTIONALP) VALUES (" + c +
                       ", 'VIRTUAL', " + quoted(phpclass + " " + msp) + ", " + quoted(msp) + ", " + quoted(phpclass) +
                       ", " + quoted(values_type) + ", " + quoted(optionalp) + ");" +
                       "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY) VALUES (" +
                       c + ", 700, 'LEVITON_CENTRAL_CONTAINER_RELATION');";
    for (const auto& [tag, text] : tags) {
        const std::string v = std::to_string(value_id(id, tag));
        rows += "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, CURRENT_VALUE) VALUES (" + v + ", 'VIRTUAL', " +
                quoted(text) + ", '0');" +
                "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY, OPTIONAL) "
                "VALUES (" +
                c + ", " + v + ", 'LEVITON_CONTAINER_OBJECT_RELATION', " +
                quoted("tag_complex_element='" + text + "'") + ");";
    }
    return rows;
}

class Daemon : public managertest::MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        core = hvratest::RecordingProxy::start_scripted(kCoreSocket, kCoreRecord, kCoreAnswers);
        hvratest::RecordingProxy::script(kCoreAnswers, {fsmcodec::plain_reply(0, {})});
    }
    void TearDown() override {
        if (::testing::Test::HasFailure()) {
            printf("--- %s\n%s--- %s\n%s", kDaemonLog.c_str(), hvratest::read_file(kDaemonLog).c_str(),
                   kPanelLog.c_str(), hvratest::read_file(kPanelLog).c_str());
        }
        daemon.stop();
        MainManagerFixture::TearDown();
    }
    // The runner row; then the manager starts.
    void runner(const std::string& optionalp, const std::string& more_sql = "") {
        ASSERT_EQ(managertest::sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, OPTIONALP) VALUES (700, 'SCRIPT', "
                                   "'panel', " +
                                   quoted(optionalp) + ");" + more_sql),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
    }
    // Started as the core starts a loop-mode runner.
    void start(std::vector<std::string> args = {"--id", "700", "--input", "1", "--caller", "700", "--loop",
                                                "--timer", "0"}) {
        args.insert(args.begin(), hvratest::built("daemons/haipaneld/haipaneld"));
        daemon = hvratest::Process::start_program("haipaneld", args);
    }
    // The same with its standard output a pipe that the core read the first
    // line from and closed.
    void start_with_stdout_closed() {
        daemon = hvratest::Process::start_runner(
            "haipaneld", {hvratest::built("daemons/haipaneld/haipaneld"), "--id", "700", "--input", "1", "--caller",
                          "700", "--loop", "--timer", "0"});
    }
    // The port of the ready line "0, PORT".
    int port() const {
        const std::string out = daemon.output();
        const size_t at = out.find("0, ");
        return at == std::string::npos ? -1 : std::stoi(out.substr(at + 3));
    }
    // A call as the core forwards one; the reply's parameters, -1 on failure.
    int call(const std::string& name, const std::vector<std::string>& values) const {
        std::vector<hvrad_fsmparam> slots(values.size());
        for (size_t i = 0; i < values.size(); ++i) slots[i].assign(values[i]);
        int count = 0;
        std::vector<std::string> out;
        return gtwtech_requeststatic(port(), name, slots, &count, &out, "5");
    }
    bool panel_log_has(const std::string& fragment) const {
        return hvratest::read_file(kPanelLog).find(fragment) != std::string::npos;
    }

    hvratest::RecordingProxy core;
    hvratest::Process daemon;
};

}  // namespace haipaneld_test
