// The Solvo audio gateway as a process, against the real main manager and
// core (a recording proxy in front of the core keeps what reaches it), knxd
// on a dummy bus (its monitor shows what the speaker sent) and a bus-monitor
// stream played by the test: the request words on the command socket, a
// silent client, a speaker that takes nothing more, and frames of the stream
// becoming object values and the merged value of a source object.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "SolvoAUDIOGatewayutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "gateway_clients.h"
#include "knxd_bus.h"
#include "model_fixture.h"
#include "notify_stream_script.h"
#include "panel_test_kit.h"
#include "recording_proxy.h"
#include "sockets.h"

using namespace std::chrono_literals;
using hvratest::Process;

namespace {

constexpr int kAudioProcessId = 14;
const std::string kAudioRecord = "/tmp/core-requests";
const std::string kAudioAnswers = "/tmp/core-answers";
constexpr const char* kNameService = "/tmp/RWmvxs/hvrad/nameservice.conf";
const std::string kOk = "Response Status: SAUG-0000\n\n";

// One audio section of process 14 on knxd and the stream's port; the loop's
// wait of a second. Objects: the zone's on/off (1/5/0) and channel (1/6/0),
// its source fed by both (SOLVO_OBJOBJ_RELATION), the memory control's two
// fields (1/4/1) and a memory-changed row of memory 3 on that address, two
// audio index objects (channel 1 an FM radio, channel 2 an RCA input).
const std::string kPlant =
    "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
    "(51, 'SOLVOAUDIOEIBD', 'audio', 'SOLVOAUDIO', 1, 14);"
    "INSERT INTO HVRA_SOLVOAUDIO_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
    "('HVRA_SOLVOAUDIO_EIBD_LOCATIONURL', 'local:/tmp/eib', 51), "
    "('HVRA_SOLVOAUDIO_EIBD_LOCATIONIP', '127.0.0.1', 51), ('HVRA_SOLVOAUDIO_EIBD_LOCATIONPORT', '45221', 51);"
    "INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_SOLVOAUDIOLISTENERS_TIMEOUT', '1');"
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, VALUES_TYPE, COMMUNICATIONSECTION_ID, TRACK_FLAG) "
    "VALUES (7001, 'on/off', 'SOLVOOBJ', '0', '', 51, 0), (7002, 'channel', 'SOLVOOBJ', '1', '', 51, 0), "
    "(7003, 'source', 'SOLVOOBJ', '0', '', 51, 0), (7004, 'memory', 'SOLVOOBJ', '0', '', 51, 0), "
    "(7005, 'action', 'SOLVOOBJ', '0', '', 51, 0), (7006, 'memory 3 changed', 'SOLVOOBJ', '0', '', 51, 0), "
    "(7010, 'FM', 'SOLVOIDX', '1', 'CH_RadioFM', -1, 0), (7011, 'RCA', 'SOLVOIDX', '2', 'CH_RCAInput', -1, 0);"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ORDER_NUM, RELATION_WEB_TIPOLOGY) VALUES "
    "(7001, 7003, 1, 'SOLVO_OBJOBJ_RELATION'), (7002, 7003, 2, 'SOLVO_OBJOBJ_RELATION');"
    "INSERT INTO HVRAD_SOLVO_OBJECTS (ARRAY_INDEX, INDEX_ID, OBJECT_ID, DPT, DPT_FIELD, SHIFT_IN_PAYLOAD, "
    "BITS_IN_PAYLOAD, GROUPADDRESS) VALUES (0, 1, 7001, 'DPTOnOff', 'value', 0, 1, '0D00'), "
    "(1, 1, 7002, 'DPTChannel', 'Channel', 0, 8, '0E00'), (2, 1, 7004, 'DPTMemoryControl', 'memory', 0, 4, '0C01'), "
    "(3, 1, 7005, 'DPTMemoryControl', 'action', 4, 4, '0C01');"
    "INSERT INTO HVRAD_SOLVO_GROUPADDRESSES (FUNCTIONALBLOCK_ID, GROUPOBJECT_ID, PROPERTY_ID, OBJECT_ID, "
    "GROUPADDRESS, DEVICEADDRESS, OI, PID, STARTINDEX, NOE, DPT, DPT_LEN, CURRENT_VALUE, DPT_FIELD, "
    "SHIFT_IN_PAYLOAD, BITS_IN_PAYLOAD, ACCESS_MODE, INDEX_ID) VALUES "
    "(1, 1, -1, 7001, '0D00', '1104', '', '', '', '', 'DPTOnOff', '1', '0', 'value', 0, 1, 'RW', 1),"
    "(1, 2, -1, 7002, '0E00', '1104', '', '', '', '', 'DPTChannel', '8', '1', 'Channel', 0, 8, 'RW', 1),"
    "(2, 3, -1, 7004, '0C01', '1105', '', '', '', '', 'DPTMemoryControl', '8', '0', 'memory', 0, 4, 'RW', 1),"
    "(2, 4, -1, 7005, '0C01', '1105', '', '', '', '', 'DPTMemoryControl', '8', '0', 'action', 4, 4, 'RW', 1);"
    "INSERT INTO HVRA_SOLVOAUDIOGATEWAY_RADIOFM_MEMORYCHANGED (ID, NAME, MEMORY_NUMBER, GROUPADDRESS, INDEX_ID) "
    "VALUES (7006, 'Memory three', 3, '0C01', 1);";

class SolvoAudioLoop : public coretest::ModelFixture {
protected:
    void TearDown() override {
        gateway_.stop();
        stream_.stop();
        proxy_ = {};
        bus_.stop();
        ModelFixture::TearDown();
    }
    // The stream sends `frames` one by one, each once the test lets it (go(n)).
    void start(const std::vector<std::string>& frames = {}) {
        ASSERT_EQ(sql(kPlant), "");
        ASSERT_NO_FATAL_FAILURE(bus_.start());
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
        proxy_ = hvratest::RecordingProxy::start(ghvra_fsmcommand_socket_file, kAudioRecord, kAudioAnswers);
        stream_ = Process::start_body("stream server",
                                      [frames] { return hvratest::scripted_stream(frames, false, 45221); });
        ASSERT_TRUE(stream_.ready(hvratest::prints("stream server listens")));
        std::filesystem::create_directories("/tmp/RWmvxs/hvrad");
        hvratest::write_file(kNameService, "EIB_LOG_LEVEL=0 EIB_HW_ADDRESS=11FE\n");
        gateway_ = Process::start_body("Solvo audio gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_SolvoAUDIOGateway(getppid(), kAudioProcessId);
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] SolvoAUDIOGateway service loop started pid=")));
    }
    static void go(size_t n) { hvratest::write_file(hvratest::stream_go_file(n), ""); }
    static hvratest::SocketExchange raw(const std::string& text) {
        return hvratest::exchange(ghvra_solvoaudiocommand_socket_file, text, 10s);
    }
    std::vector<std::string> reports() const { return proxy_.joined("RECEIVESOLVOAUDIODATAGRAMGA"); }

    hvratest::KnxdBus bus_;
    Process stream_;
    Process gateway_;
    hvratest::RecordingProxy proxy_;
};

std::string command_text(const std::string& word, const std::string& section, const std::vector<std::string>& tags) {
    std::string text = "Request: " + word + "\nSectionName: " + section + "\n";
    for (const std::string& t : tags) text += t + "\n";
    return text + "\n";
}

TEST_F(SolvoAudioLoop, CommandRequestsByTable) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(gateway_.printed("[hvrad] Loaded 4 SolvoAUDIO Objects, 3 GroupAddresses (0.00%), 0 DeviceAddresses "
                                 "(0.00%)"));
    struct Telegram {
        uint16_t destination;
        std::vector<uint8_t> apdu;  // empty: only the destination is compared
    };
    struct CommandCase {
        const char* what;
        std::string text;
        std::string reply;
        std::optional<Telegram> telegram;
    };
    const CommandCase cases[] = {
        {"a read by hexadecimal destination",
         command_text("SENDSOLVOAUDIOGROUPVALUEREADDATAGRAM", "SOLVOAUDIOEIBD", {"Destination: 0A03"}), kOk,
         Telegram{0x0A03, {0x00, 0x00}}},
        {"a write as received",
         command_text("SENDSOLVOAUDIOGROUPVALUEWRITEDATAGRAM", "SOLVOAUDIOEIBD",
                 {"Destination: 1/2/3", "DPT: DPTQuessaScene", "Payload: 65"}),
         kOk, Telegram{0x0A03, {}}},
        {"an object by index, a section name with a suffix",
         command_text("SENDSOLVOAUDIOOBJECTVALUEDATAGRAM", "SOLVOAUDIOEIBD-kitchen",
                 {"Index: 1", "ObjectId: 7002", "Payload: 2"}),
         kOk, Telegram{0x0E00, {0x00, 0x80, 0x02}}},
        {"an alignment", command_text("ALIGNSOLVOAUDIOOBJECTVALUE", "NO-VALUE", {"ObjectId: 7002", "Payload: 2"}), kOk,
         std::nullopt},
        {"an alignment of no id", command_text("ALIGNSOLVOAUDIOOBJECTVALUE", "NO-VALUE", {"ObjectId: abc", "Payload: 2"}),
         "Response Status: SAUG-2315\n\n", std::nullopt},
        {"a section name too short",
         command_text("SENDSOLVOAUDIOGROUPVALUEREADDATAGRAM", "SOLVOAUDIO", {"Destination: 1/2/3"}),
         "Response Status: SAUG-2310\n\n", std::nullopt},
        {"an index at the count",
         command_text("SENDSOLVOAUDIOOBJECTVALUEDATAGRAM", "SOLVOAUDIOEIBD", {"Index: 4", "ObjectId: 7002", "Payload: 2"}),
         "Response Status: SAUG-2315\n\n", std::nullopt},
        {"a missing tag: no answer", command_text("SENDSOLVOAUDIOGROUPVALUEWRITEDATAGRAM", "SOLVOAUDIOEIBD",
                                             {"Destination: 1/2/3", "Payload: 65"}),
         "", std::nullopt},
        {"an unknown word: no answer", command_text("SENDSOLVOAUDIOSOMETHING", "SOLVOAUDIOEIBD", {}), "", std::nullopt},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = bus_.frames().size();
        const hvratest::SocketExchange got = raw(c.text);
        EXPECT_EQ(got.reply, c.reply);
        EXPECT_TRUE(got.closed) << "one request per connection";
        if (!c.telegram) continue;
        const auto frames = bus_.wait_for_frames(before + 1);
        ASSERT_EQ(frames.size(), before + 1);
        EXPECT_EQ(frames.back().destination, c.telegram->destination);
        EXPECT_TRUE(frames.back().group);
        if (!c.telegram->apdu.empty()) {
            EXPECT_EQ(frames.back().apdu, c.telegram->apdu);
        }
    }
    // The refusals and the alignment sent nothing: one more read shows up alone.
    const size_t before = bus_.frames().size();
    EXPECT_EQ(solvoaudiogateway_local_request(ghvra_solvoaudiocommand_socket_file,
                                              "SENDSOLVOAUDIOGROUPVALUEREADDATAGRAM", "SOLVOAUDIOEIBD", "1/6/0", "", ""),
              0);
    EXPECT_EQ(bus_.wait_for_frames(before + 1).size(), before + 1);
    EXPECT_TRUE(gateway_.printed("SolvoAUDIOGatewayutil->perform_SolvoAUDIOGateway error: unsupported function "
                                 "'SENDSOLVOAUDIOSOMETHING'"));
    EXPECT_TRUE(gateway_.printed("SolvoAUDIOGatewayutil->perform_SolvoAUDIOGateway: not a local well formed request"));
}

// A client that sends nothing neither holds the loop nor stays connected.
TEST_F(SolvoAudioLoop, SilentClientIsDropped) {
    ASSERT_NO_FATAL_FAILURE(start());
    const UniqueFd silent(make_localtcpclient_socket(ghvra_solvoaudiocommand_socket_file));
    ASSERT_TRUE(silent);
    EXPECT_EQ(raw(command_text("ALIGNSOLVOAUDIOOBJECTVALUE", "NO-VALUE", {"ObjectId: 7002", "Payload: 2"})).reply, kOk);
    pollfd p{silent.get(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 15000), 1) << "the silent client is still connected";
    char byte;
    EXPECT_EQ(recv(silent.get(), &byte, 1, 0), 0) << "closed without an answer";
}

// A speaker that takes nothing more: its pipe fills and the next line is refused.
TEST_F(SolvoAudioLoop, SpeakerThatTakesNothingIs2309) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The speaker names itself as it starts (what it waits in cannot tell
    // it apart under an emulator, whose system calls /proc shows instead).
    const std::string started = "[hvrad] SOLVOAUDIOSpeakerEIBD started with pid ";
    ASSERT_TRUE(hvratest::wait_until([&] { return gateway_.printed(started); }));
    const std::string output = gateway_.output();
    const pid_t speaker = static_cast<pid_t>(std::stol(output.substr(output.find(started) + started.size())));
    ASSERT_GT(speaker, 0);
    ASSERT_EQ(kill(speaker, SIGSTOP), 0);
    const std::string read = command_text("SENDSOLVOAUDIOGROUPVALUEREADDATAGRAM", "SOLVOAUDIOEIBD", {"Destination: 1/2/3"});
    std::string reply;
    int served = 0;
    // A pipe holds 64 KiB: some four thousand lines of 15 bytes.
    while (served < 20000 && (reply = raw(read).reply) == kOk) ++served;
    EXPECT_EQ(reply, "Response Status: SAUG-2309\n\n") << "after " << served << " lines";
    EXPECT_GT(served, 100);
    EXPECT_TRUE(gateway_.printed("SolvoAUDIOGatewayutil->perform_SolvoAUDIOGateway error: write failed with error"));
    kill(speaker, SIGCONT);
}

// Frames of the stream: the on/off's value reaches its object and, through
// the merge, the source; the memory control reaches its two fields and the
// memory it changed.
TEST_F(SolvoAudioLoop, FramesBecomeValuesAndTheSourceFollows) {
    const std::string on = hvratest::stream_frame(true, 0x0D00, 0x0081, {}, 0x1104);
    const std::string memory3_changed = hvratest::stream_frame(true, 0x0C01, 0x0080, {0x13}, 0x1105);
    ASSERT_NO_FATAL_FAILURE(start({on, on, memory3_changed}));
    ASSERT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 7001;", "1\n")) << gateway_.output();
    // The first merge may have read the on/off before its new value was
    // written; the same frame again merges what the table now holds.
    go(1);
    ASSERT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 7003;", "5\n")) << gateway_.output();
    // Each frame's merge goes to the one object the on/off feeds.
    ASSERT_TRUE(hvratest::wait_until([&] { return proxy_.count("RECEIVESOLVOAUDIOMERGE") == 2; }));
    EXPECT_EQ(proxy_.joined("RECEIVESOLVOAUDIOMERGE"), (std::vector<std::string>{"7003|7001|1", "7003|7001|1"}));
    go(2);
    ASSERT_TRUE(hvratest::wait_until([&] { return reports().size() >= 5; })) << gateway_.output();
    EXPECT_EQ(reports(), (std::vector<std::string>{"7001|1", "7001|1", "7004|3", "7005|1", "7006|1"}));
    ASSERT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 7006;", "1\n"));
}

// A core that refuses only the value report, twice: the loop's next passes
// (a second apart) send it again with no new frame, until the core took it
// and holds the value; then no more.
TEST_F(SolvoAudioLoop, ARefusedValueIsSentAgainUntilTheCoreHoldsIt) {
    const std::string on = hvratest::stream_frame(true, 0x0D00, 0x0081, {}, 0x1104);
    hvratest::RecordingProxy::script_for(kAudioAnswers, "RECEIVESOLVOAUDIODATAGRAMGA",
                                         {fsmcodec::plain_reply(13, {}), fsmcodec::plain_reply(13, {})});
    ASSERT_NO_FATAL_FAILURE(start({on}));
    ASSERT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 7001;", "1\n")) << gateway_.output();
    EXPECT_EQ(reports(), (std::vector<std::string>(3, "7001|1")));
    // Taken: the passes after it send nothing; the merge that followed it is the sign.
    ASSERT_TRUE(hvratest::wait_until([&] { return proxy_.count("RECEIVESOLVOAUDIOMERGE") >= 1; }));
    EXPECT_EQ(reports().size(), 3u);
    const std::string out = gateway_.output();
    const std::string refused = "error notifying incoming datagram to fsmcore (group address";
    const size_t first = out.find(refused);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(refused, first + 1), std::string::npos) << "one line per change of the core's answer";
}

}  // namespace
