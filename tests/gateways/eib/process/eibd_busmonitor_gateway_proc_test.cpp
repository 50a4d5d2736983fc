// The EIBD bus monitor gateway with its listener child, the real core, main
// and track database managers, and a recording proxy in front of the core:
// frames from a scripted notify server on the notify port become one row of
// the bus data log each, with the EIS type their payload length gives and
// the payload decoded by it; lines its listener would never write are
// dropped with their lines; the listener's restarts are limited for the
// section named exactly "EIBDBUSMONITOREIBD" only. End to end, a group
// write through a real knxd on a dummy bus reaches the log through the EIBD
// gateway's notify stream.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "DBManagerTrack.h"
#include "dbsettings_core.h"
#include "EIBDBusMonitorGatewayutil.h"
#include "EIBDBusMonitorutil.h"
#include "EIBDGatewayutil.h"
#include "EIButil.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "gateway_pipes.h"
#include "knxd_bus.h"
#include "model_fixture.h"
#include "recording_proxy.h"
#include "sockets.h"

using namespace std::chrono_literals;
using hvratest::Process;
using hvratest::wait_until;

namespace {

constexpr int kMonitorProcessId = 8;
constexpr int kBusMonitorEibdProcessId = 7;
constexpr int kBusMonitorNotifyPort = 45221;
constexpr const char* kRecord = "/tmp/busmonitor-requests";

// A standard frame from 1.1.1 with its check octet, as hexadecimal text:
// to group 1/0/1 or to device 1.1.2, the 10-bit service code, the data bytes
// after the service byte (none: the value sits in its low six bits).
std::string frame(bool group, uint16_t service, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes = {0xBC, 0x11, 0x01, static_cast<uint8_t>(group ? 0x08 : 0x11),
                                  static_cast<uint8_t>(group ? 0x01 : 0x02),
                                  static_cast<uint8_t>((group ? 0x80 : 0x00) | 0x60 | (data.size() + 1)),
                                  static_cast<uint8_t>(service >> 8), static_cast<uint8_t>(service & 0xFF)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t x = 0;
    for (const uint8_t b : bytes) x ^= b;
    bytes.push_back(static_cast<uint8_t>(~x));
    return convert_eibdatagramtohexstring(bytes);
}

std::string seed(const std::string& name, const std::string& properties) {
    return "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
           "(2, '" + name + "', 'bus data log', 'EIBDBUSMONITOR', 1, 8), "
           "(3, 'EIBDBUSMONITOREIBD', 'another process', 'EIBDBUSMONITOR', 1, 9);"
           "INSERT INTO HVRA_EIBDBUSMONITOR_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES " + properties +
           ", ('X', '1', 3);";
}
const std::string kDefaults = "('HVRA_EIBDBUSMONITOR_COMMENT', 'defaults', 2)";

// Plays the EIBD gateway's notify port: takes one client and hands it
// `sends`, each in a send of its own, then holds the connection.
int notify_server(const std::vector<std::string>& sends) {
    const UniqueFd server(make_internet_socket(kBusMonitorNotifyPort, 4, "127.0.0.1"));
    if (!server) return 1;
    std::printf("notify server listens\n");
    std::fflush(stdout);
    const UniqueFd client(accept(server.get(), nullptr, nullptr));
    if (!client) return 1;
    for (const std::string& s : sends)
        if (send(client.get(), s.data(), s.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(s.size())) return 1;
    for (;;) pause();
}

class BusMonitorGateway : public coretest::TrackedModelFixture {
protected:
    void TearDown() override {
        gateway_.stop();
        eibd_.stop();
        proxy_ = {};
        TrackedModelFixture::TearDown();
    }

    void start_log() {
        ASSERT_NO_FATAL_FAILURE(start_track_manager());
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
        proxy_ = hvratest::RecordingProxy::start(ghvra_fsmcommand_socket_file, kRecord);
    }
    void start_gateway(bool wait_loop = true) {
        gateway_ = Process::start_body("bus monitor gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_EIBDBusMonitorGateway(getppid(), kMonitorProcessId);
        });
        if (wait_loop) {
            ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] EIBDBusMonitorGateway service loop started pid=")));
        }
    }
    size_t count(const std::string& fragment) const {
        const std::string out = gateway_.output();
        size_t n = 0;
        for (size_t at = out.find(fragment); at != std::string::npos; at = out.find(fragment, at + 1)) ++n;
        return n;
    }
    // The log's rows once the track manager has flushed them, without the
    // time stamp, in the order of their whole frame; the stamps apart.
    std::vector<std::string> rows(std::vector<long>* stamps = nullptr) const {
        EXPECT_EQ(dbmanager_track_flush_request(ghvra_database_trk_internet_port, "DB-FLUSH", "0", 0), 0);
        const std::string all = sql("SELECT SOURCEADDRESS, DESTADDRESS, FRAMETYPE, DATALENGTH, PAYLOADRAW, "
                                    "COMPLETEDATAGRAM, EISTYPERAW, PAYLOADENCODED FROM HVRAD_BUSDATALOG "
                                    "ORDER BY COMPLETEDATAGRAM;",
                                    kWorkingTrackDb);
        if (stamps != nullptr) {
            const std::string times = sql("SELECT TIMESTAMP FROM HVRAD_BUSDATALOG;", kWorkingTrackDb);
            for (size_t at = 0, eol; (eol = times.find('\n', at)) != std::string::npos; at = eol + 1)
                stamps->push_back(std::stol(times.substr(at, eol - at)));
        }
        std::vector<std::string> out;
        for (size_t at = 0, eol; (eol = all.find('\n', at)) != std::string::npos; at = eol + 1)
            out.push_back(all.substr(at, eol - at));
        return out;
    }

    Process gateway_;
    Process server_;
    Process eibd_;
    hvratest::RecordingProxy proxy_;
};

struct BusMonitorCase {
    std::string frame;
    std::vector<std::string> params;  // RECEIVEEIBDBUSMONITORDATAGRAM's twelve
};

// The request of a group write of payload `raw` to 1/0/1 with its EIS type and decoded value.
BusMonitorCase group_write(const std::string& frame_hex, const std::string& length, const std::string& raw,
                 const std::string& coded_type, const std::string& value, const std::string& short_type) {
    return {frame_hex,
            {"1.1.1", "1/0/1", "GROUPVALUEWRITE", length, raw, frame_hex, coded_type, value, "0", "6", "LOW",
             short_type}};
}

TEST_F(BusMonitorGateway, EachFrameBecomesOneRowWithItsEisTypeAndDecodedPayload) {
    const std::vector<uint8_t> neil = {'O', '\'', 'N', 'e', 'i', 'l', 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<BusMonitorCase> cases = {
        group_write(frame(true, 0x081, {}), "   6", "01", "EIS_1_Switching", "1", "1"),
        group_write(frame(true, 0x080, {0xC8}), "   8", "C8", "EIS_2_DimmingValue", " 78", "2V"),
        group_write(frame(true, 0x080, {0x0C, 0x1A}), "  16", "0C1A", "EIS_5_Value", "21.00", "5"),
        group_write(frame(true, 0x080, {0x2C, 0x1E, 0x2D}), "  24", "2C1E2D", "EIS_3_Time", "12:30:45", "3"),
        // No EIS type has 40 bits: the length stands for the type, the hex for the value.
        group_write(frame(true, 0x080, {1, 2, 3, 4, 5}), "  40", "0102030405", "  40", "0102030405", "  40"),
        group_write(frame(true, 0x080, neil), " 112", "4F274E65696C0000000000000000", "EIS_15_CharacterString",
                    "4F 27 4E 65 69 6C 00 00 00 00 00 00 00 00 ", "15"),
    };
    // Skipped by the decoder: a memory read of four bytes.
    const std::string memory_read = frame(false, 0x204, {0x00, 0x10});
    // Two frames in one send, one frame over two, the skipped one between.
    const std::vector<std::string> sends = {cases[0].frame + cases[1].frame, cases[2].frame.substr(0, 7),
                                            cases[2].frame.substr(7) + memory_read, cases[3].frame,
                                            cases[4].frame, cases[5].frame};
    server_ = Process::start_body("notify server", [sends] { return notify_server(sends); });
    ASSERT_TRUE(server_.ready(hvratest::prints("notify server listens")));
    ASSERT_EQ(sql(seed("EIBDBUSMONITOREIBD", kDefaults)), "");
    ASSERT_NO_FATAL_FAILURE(start_log());
    const long before = static_cast<long>(time(nullptr));
    ASSERT_NO_FATAL_FAILURE(start_gateway());

    ASSERT_TRUE(wait_until([&] { return proxy_.count(fsmreq::INSERT_BUSDATALOGGINGMESSAGE) == cases.size(); }))
        << proxy_.names().size();
    const long after = static_cast<long>(time(nullptr));
    std::map<std::string, std::vector<std::string>> sent;
    for (const auto& r : proxy_.named(fsmreq::RECEIVEEIBDBUSMONITORDATAGRAM)) sent[r.params.at(5)] = r.params;
    ASSERT_EQ(sent.size(), cases.size());
    std::vector<std::string> expected_rows;
    for (const BusMonitorCase& c : cases) {
        EXPECT_EQ(sent[c.frame], c.params) << c.frame;
        const auto& p = c.params;
        expected_rows.push_back(p[0] + "|" + p[1] + "|" + p[2] + "|" + p[3] + "|" + p[4] + "|" + p[5] + "|" + p[11] +
                                "|" + p[7]);
    }
    std::sort(expected_rows.begin(), expected_rows.end(), [](const std::string& a, const std::string& b) {
        return a.substr(a.find("|BC")) < b.substr(b.find("|BC"));
    });
    std::vector<long> stamps;
    EXPECT_EQ(rows(&stamps), expected_rows);
    for (const long s : stamps) {
        EXPECT_GE(s, before);
        EXPECT_LE(s, after);
    }
    EXPECT_TRUE(gateway_.printed("incoming frame type 516 unsupported, skip"));
    EXPECT_TRUE(gateway_.printed(
        "No eibdbusmonitor_eibd_location_port property defined for this gateway: using default 45221"));
    EXPECT_TRUE(gateway_.printed("No eibdbusmonitor_eibd_location_ip property defined for this gateway: using default "
                                 "127.0.0.1"));
    EXPECT_TRUE(gateway_.printed("[hvrad] EIBDBUSMONITOR listener service loop started pid="));
    EXPECT_FALSE(gateway_.printed("error notifying incoming datagram to fsmcore"));
}

TEST_F(BusMonitorGateway, LinesItsListenerWouldNeverWriteAreDroppedWithTheirLines) {
    server_ = Process::start_body("notify server", [] { return notify_server({}); });
    ASSERT_TRUE(server_.ready(hvratest::prints("notify server listens")));
    ASSERT_EQ(sql(seed("EIBDBUSMONITOREIBD", "('HVRA_EIBDBUSMONITOR_EIBD_LOCATIONIP', '127.0.0.1', 2), "
                                             "('HVRA_EIBDBUSMONITOR_EIBD_LOCATIONPORT', '45221', 2)")),
              "");
    ASSERT_NO_FATAL_FAILURE(start_log());
    ASSERT_NO_FATAL_FAILURE(start_gateway());
    ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] EIBDBUSMONITOR listener service loop started pid=")));
    const UniqueFd pipe = hvratest::into_gateway_pipe(gateway_.pid());
    ASSERT_TRUE(pipe);
    const std::string good = "RECDGRAM|1.1.1|1/0/1|GROUPVALUEWRITE|   8|C8|X|0|6|LOW\n";
    const std::string lines = "RECDGRAM|1.1.1|1/0/1|GROUPVALUEWRITE|   8|C8|X|0|6\n"
                              "RECDGRAM|1.1.1|1/0/1|GROUPVALUEWRITE|8x|C8|X|0|6|LOW\n"
                              "SENDGRAM|1.1.1|1/0/1|GROUPVALUEWRITE|   8|C8|X|0|6|LOW\n" +
                              good;
    ASSERT_EQ(write(pipe.get(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ASSERT_TRUE(wait_until([&] { return proxy_.count(fsmreq::INSERT_BUSDATALOGGINGMESSAGE) == 1; }));
    const auto received = proxy_.named(fsmreq::RECEIVEEIBDBUSMONITORDATAGRAM);
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].params[kBmEisTypeCoded], "EIS_2_DimmingValue");
    const std::string head = "EIBDBusMonitorGatewayutil->perform_EIBDBusMonitorGateway ";
    EXPECT_EQ(count(head + "strtok failed parsing 'Priority' tag"), 1U);
    EXPECT_EQ(count(head + "error calling convert_hexstringtodatalength, ignoring notify"), 1U);
    EXPECT_EQ(count(head + "unknown Request 'SENDGRAM' from eiblisteners, ignoring notify"), 1U);
    EXPECT_EQ(rows(), std::vector<std::string>{"1.1.1|1/0/1|GROUPVALUEWRITE|   8|C8|X|2V| 78"});
}

// With nothing at the notify port, or a port it refuses, the listener ends
// at once; only the section named exactly "EIBDBUSMONITOREIBD" counts.
TEST_F(BusMonitorGateway, TheListenerOfTheExactNameIsRestartedFiveTimesThenAfterWaits) {
    const std::string unreachable =
        "EIBDBusMonitorModules->perform_module_eibdbusmonitorlistener_eibd eibdbusmonitor_eibd_connect failed for "
        "eibd busmonitor service ip '127.0.0.1', port '45221'";
    const std::string bad_port =
        "EIBDBusMonitorModules->perform_module_eibdbusmonitorlistener_eibd error: invalid numeric argument for "
        "eibdbusmonitor_eibd_location_port '1023', or a system port is used";
    const struct {
        std::string properties;
        const std::string& line;
    } cases[] = {{kDefaults, unreachable}, {"('HVRA_EIBDBUSMONITOR_EIBD_LOCATIONPORT', '1023', 2)", bad_port}};
    ASSERT_NO_FATAL_FAILURE(start_manager());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(sql("DELETE FROM HVRAD_COMMUNICATION_SECTION; DELETE FROM HVRA_EIBDBUSMONITOR_CONFIGURATION;" +
                      seed("EIBDBUSMONITOREIBD", c.properties)),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_gateway());
        // The limit holds once the fifth restart is made, so its line may
        // come before that last listener ends; after it ends nothing starts.
        const auto no_live_listener = [&] {
            for (const auto& p : hvratest::process_table())
                if (p.ppid == gateway_.pid() && p.state != 'Z') return false;
            return true;
        };
        ASSERT_TRUE(wait_until([&] {
            return gateway_.printed("EIBDBusMonitorGatewayutil->eibdbusmonitorsuitecheck with error: loop counter "
                                    "for EIBD connections limit reached, stop the cyclical startup of communication "
                                    "sections to avoid out of memory...") &&
                   count(c.line) == 6 && no_live_listener();
        }, 30s)) << count(c.line);
        // The first listener and five restarts; past the limit the listener
        // is started again after a wait, never left down. (How long after the
        // sixth end the wait above saw it is the machine's: under an
        // emulator, more than the first wait, so no window "at once" is
        // asked of it here; the skeleton's own tests time the waits.)
        EXPECT_TRUE(wait_until([&] { return count(c.line) > 6; }, 30s)) << count(c.line);
        EXPECT_EQ(count("[hvrad] EIBDBUSMONITOR listener service loop started"), 0U);
        EXPECT_TRUE(gateway_.running());
        gateway_.stop();
    }
}

TEST_F(BusMonitorGateway, AListenerOfAnotherNameIsRestartedEveryTime) {
    ASSERT_NO_FATAL_FAILURE(start_manager());
    for (const char* name : {"eibdbusmonitoreibd", "EIBDBUSMONITOREIBD-2"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(sql("DELETE FROM HVRAD_COMMUNICATION_SECTION; DELETE FROM HVRA_EIBDBUSMONITOR_CONFIGURATION;" +
                      seed(name, kDefaults)),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_gateway());
        EXPECT_TRUE(wait_until([&] { return count("eibdbusmonitor_eibd_connect failed for eibd busmonitor") >= 7; },
                               30s));
        EXPECT_FALSE(gateway_.printed("limit reached"));
        gateway_.stop();
    }
}

TEST_F(BusMonitorGateway, WithoutASectionOfItsProcessItEndsWithItsLine) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
                  "(2, 'EIBDBUSMONITOREIBD', 'EIBDBUSMONITOR', 1, 9);"
                  "INSERT INTO HVRA_EIBDBUSMONITOR_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES ('X', '1', 2);"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    ASSERT_NO_FATAL_FAILURE(start_gateway(false));
    const int status = gateway_.wait();
    EXPECT_TRUE(hvratest::exited_with(status, 1)) << hvratest::describe_status(status);
    EXPECT_TRUE(gateway_.printed("EIBDBusMonitorGatewayutil->perform_EIBDBusMonitorGateway error: no EIBDBusMonitor "
                                 "communication way defined"));
}

// A group write on the bus, through knxd's bus monitor, the EIBD gateway's
// notify stream, this gateway and the core, into the track database.
TEST_F(BusMonitorGateway, AGroupWriteOnTheBusBecomesItsRowInTheTrackDatabase) {
    ASSERT_TRUE(hvratest::installed("knxtool", "knxd-tools"));
    hvratest::KnxdBus knxd;
    ASSERT_NO_FATAL_FAILURE(knxd.start());
    ASSERT_EQ(sql(seed("EIBDBUSMONITOREIBD", kDefaults) +
                  "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) "
                  "VALUES (1, 'EIBDTPUART', 'bus monitor', 'EIBD', 1, 7);"
                  "INSERT INTO HVRA_EIBD_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                  "('HVRA_EIBD_EIBDTPUART_LOCATIONURL', 'local:/tmp/eib', 1);"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_log());
    eibd_ = Process::start_body("EIBD gateway", []() -> int {
        setpgid(0, 0);
        gverbose = 1;
        ghvra_log_level = 3;
        perform_EIBDGateway(getppid(), kBusMonitorEibdProcessId);
    });
    ASSERT_TRUE(eibd_.ready(hvratest::prints("[hvrad] EIBDGateway service loop started pid=")));
    ASSERT_NO_FATAL_FAILURE(start_gateway());
    ASSERT_TRUE(eibd_.ready(hvratest::prints("saving client informations")));

    // The EIBD gateway's bus-monitor child may open its monitor a moment
    // later: writes go until one is logged.
    for (int i = 0; i < 50 && proxy_.count(fsmreq::INSERT_BUSDATALOGGINGMESSAGE) == 0; ++i) {
        Process knxtool = Process::start_program("knxtool", {"knxtool", "groupswrite", hvratest::kKnxdLocalUrl,
                                                             "1/0/1", "1"});
        ASSERT_EQ(knxtool.wait(), 0);
        wait_until([&] { return proxy_.count(fsmreq::INSERT_BUSDATALOGGINGMESSAGE) > 0; }, 300ms);
    }
    ASSERT_GT(proxy_.count(fsmreq::INSERT_BUSDATALOGGINGMESSAGE), 0U);
    // Each write knxtool put on the bus, as its row.
    std::vector<std::string> on_bus;
    for (const hvratest::BusFrame& f : knxd.frames())
        on_bus.push_back(convert_eibphysicaladdresstohexstring(f.source) + "|1/0/1|GROUPVALUEWRITE|   6|01|" +
                         convert_eibdatagramtohexstring(f.raw) + "|1|1");
    const std::vector<std::string> logged = rows();
    ASSERT_FALSE(logged.empty());
    for (const std::string& r : logged) EXPECT_NE(std::find(on_bus.begin(), on_bus.end(), r), on_bus.end()) << r;
}

}  // namespace
