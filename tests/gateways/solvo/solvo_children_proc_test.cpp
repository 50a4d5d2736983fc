// The four Solvo children, each alone on a pipe of the test's: the listener
// against a scripted bus-monitor stream (exact frames in chosen segments),
// the speaker and both managers against a real knxd on a dummy bus, whose
// monitor shows the telegram each line became. Every failure ends a child
// with status 1 and its line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "SolvoAUDIOModules.h"
#include "SolvoModules.h"
#include "deadline_io.h"
#include "knxd_bus.h"
#include "logging.h"
#include "notify_stream_script.h"
#include "sockets.h"
#include "testsupport.h"

using namespace std::chrono_literals;
using hvratest::Process;

namespace {

using Bytes = std::vector<uint8_t>;
using Body = void (*)(int, t_solvogateway);

constexpr int kStreamPort = 45221;

t_solvogateway section(const std::vector<std::pair<std::string, std::string>>& properties) {
    t_solvogateway s;
    s.Section_Id = 41;
    s.Name = "SOLVOEIBD";
    for (const auto& [name, value] : properties) {
        s.Properties[static_cast<size_t>(s.PropertiesNum)] = {name, value};
        ++s.PropertiesNum;
    }
    return s;
}

const t_solvogateway kToKnxd = section({{"HVRA_SOLVO_EIBD_LOCATIONURL", "local:/tmp/eib"},
                                        {"HVRA_SOLVO_EIBD_LOCATIONIP", "127.0.0.1"},
                                        {"HVRA_SOLVO_EIBD_LOCATIONPORT", "45221"}});

// A child run as its gateway runs it, with the test holding the other end of its pipe.
struct Child {
    Process process;
    UniqueFd end;
};

Child start(const char* name, Body body, const t_solvogateway& gateway, bool listener = false) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    const int childs = listener ? ends[1] : ends[0];
    const int tests = listener ? ends[0] : ends[1];
    Process p = Process::start_body(name, [=]() -> int {
        close(tests);
        gverbose = 1;
        ghvra_log_level = 3;
        body(childs, gateway);
        return 1;
    });
    close(childs);
    return {std::move(p), UniqueFd(tests)};
}

std::string hex(const Bytes& bytes) { return hvratest::spaced_hex(bytes); }

std::string frame(bool group, uint16_t destination, uint16_t service, const Bytes& data) {
    return hvratest::stream_frame(group, destination, service, data);
}
std::string extended_frame(size_t data_bytes) { return hvratest::extended_stream_frame(data_bytes); }
std::string go_file(size_t n) { return hvratest::stream_go_file(n); }
int stream_server(const std::vector<std::string>& sends, bool close_after, int port = kStreamPort) {
    return hvratest::scripted_stream(sends, close_after, port);
}
std::vector<std::string> read_lines(int fd, size_t wanted) { return hvratest::read_pipe_lines(fd, wanted); }
size_t count(const std::string& text, const std::string& fragment) { return hvratest::occurrences_of(text, fragment); }

TEST(SolvoListener, FramesOfTheStreamBecomeLines) {
    const std::string a = frame(true, 0x0801, 0x081, {});
    const std::string b = frame(false, 0x1102, 0x3D6, {0x01, 0x0B, 0x10, 0x01, 0x12});
    const std::string c = frame(true, 0x0802, 0x080, {0x0C, 0x1A});
    const std::string read = frame(true, 0x0801, 0x000, {});
    const std::string last = frame(false, 0x1102, 0x2C9, {0x03, 0x34, 0x07});
    const std::vector<std::string> sends = {
        a + b,                         // two in one segment
        c.substr(0, 7), c.substr(7),   // one over two
        read,                          // skipped: a group read
        extended_frame(40),            // 50 bytes: over the 40 a frame may have
        extended_frame(30) + last,     // 40 bytes: passed on to the parser, which reads it as a standard frame
    };
    Process server = Process::start_body("stream server", [sends] { return stream_server(sends, false); });
    ASSERT_TRUE(server.ready(hvratest::prints("stream server listens")));
    Child listener = start("Solvo listener", perform_module_solvolistener_eibd, kToKnxd, true);
    for (size_t i = 1; i < sends.size(); ++i) {
        ASSERT_TRUE(hvratest::wait_until([&] { return count(listener.process.output(), "Received datagram") == i; }))
            << listener.process.output();
        hvratest::write_file(go_file(i), "");
    }
    const auto lines = read_lines(listener.end.get(), 4);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "RECDGRAM|1.1.1| 1/0/  1|MULTICASTGROUP|   6|01\n",
                         "RECDGRAM|1.1.1|1.1.2|UNICASTPROPERTY|  40|010B100112\n",
                         "RECDGRAM|1.1.1| 1/0/  2|MULTICASTGROUP|  16|0C1A\n",
                         "RECDGRAM|1.1.1|1.1.2|UNICASTFUNCTION|  24|033407\n",
                     }));
    EXPECT_TRUE(listener.process.running());
    EXPECT_TRUE(listener.process.printed("[hvrad] SOLVO listener service loop started pid="));
    EXPECT_TRUE(listener.process.printed("incoming frame of type APCI_GroupValue_Read, skip"));
    EXPECT_TRUE(listener.process.printed(
        "SolvoModules->perform_module_solvolistener_eibd frame of 50 bytes, more than the 40 a frame may have, dropped"));
    EXPECT_TRUE(listener.process.printed("incoming frame type 768 unsupported, skip"));
    EXPECT_EQ(count(listener.process.output(), "Received datagram"), sends.size()) << "one receive per send";
}

// A line a child cannot take, or a link it cannot open, ends it with status 1.
TEST(SolvoChildren, FailuresEndTheChildWithStatusOne) {
    const std::string speaker = "SolvoModules->perform_module_solvospeaker_eibd ";
    const std::string prm = "SolvoModules->perform_module_solvopropertyreadmanager_eibd ";
    const std::string fpm = "SolvoModules->perform_module_solvofunctionpropertymanager_eibd ";
    const std::string listener = "SolvoModules->perform_module_solvolistener_eibd ";
    const t_solvogateway no_daemon = section({{"HVRA_SOLVO_EIBD_LOCATIONURL", "local:/tmp/no-eib"}});
    struct Case {
        const char* what;
        Body body;
        t_solvogateway gateway;
        std::string line;    // written to the child's pipe; "" none
        bool close = false;  // the test closes its end
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"unknown word", perform_module_solvospeaker_eibd, kToKnxd, "SENDVALUE|1/0/1\n", false,
         {speaker + "unknown tag Request 'SENDVALUE' for sending an eibd datagram"}},
        {"no type", perform_module_solvospeaker_eibd, kToKnxd, "SETVALUE|1/0/1\n", false,
         {speaker + "read failed parsing 'DPT' tag"}},
        {"no request", perform_module_solvospeaker_eibd, kToKnxd, "|1/0/1\n", false,
         {speaker + "read failed parsing 'Request' tag"}},
        {"type no row has", perform_module_solvospeaker_eibd, kToKnxd, "SETVALUE|1/0/1|NoSuchType|01\n", false,
         {"call failed to solvo_encode_payload with parameters num 'solvotype' <1999>, string 'payload' <01>",
          speaker + "solvod_tpuart_sendgroupwritedatagram failed"}},
        {"no daemon for a read", perform_module_solvospeaker_eibd, no_daemon, "GETVALUE|1/0/1\n", false,
         {speaker + "eibdd_tpuart_sendsolvosyncread failed"}},
        {"the gateway is gone", perform_module_solvospeaker_eibd, kToKnxd, "", true,
         {speaker + "read failed with error"}},
        {"property read without its count", perform_module_solvopropertyreadmanager_eibd, kToKnxd,
         "PROPREAD|1.1.250|1.1.5|1|12|1\n", false, {prm + "strtok failed parsing 'ElementCount' tag"}},
        {"property read without a daemon", perform_module_solvopropertyreadmanager_eibd, no_daemon,
         "PROPREAD|1.1.250|1.1.5|1|12|1|1\n", false, {prm + "eibdd_tpuart_sendpropertyreaddatagram failed"}},
        {"function property of 15 bytes", perform_module_solvofunctionpropertymanager_eibd, kToKnxd,
         "FUNCPROPCOMMAND|1.1.250|1.1.5|3|52|15|000102030405060708090A0B0C0D0E\n", false,
         {fpm + "solvo_tpuart_sendfunctionpropertydatagram failed"}},
        {"a speaker's word at a manager", perform_module_solvofunctionpropertymanager_eibd, kToKnxd,
         "SETVALUE|1/0/1|DPT_Switch|01\n", false, {fpm + "unknown tag Request 'SETVALUE'"}},
        {"system port", perform_module_solvolistener_eibd, section({{"HVRA_SOLVO_EIBD_LOCATIONPORT", "1023"}}), "",
         false,
         {listener + "error: invalid numeric argument for solvo_eibd_location_port '1023', or a system port is used"}},
        {"port no number", perform_module_solvolistener_eibd, section({{"HVRA_SOLVO_EIBD_LOCATIONPORT", "45221x"}}),
         "", false, {"invalid numeric argument for solvo_eibd_location_port '45221x'"}},
        {"three failed connects", perform_module_solvolistener_eibd, kToKnxd, "", false,
         {listener + "solvo_eibd_connect failed for eibd busmonitor service ip '127.0.0.1', port '45221'"}},
        {"default port, nobody there", perform_module_solvolistener_eibd, section({{"HVRA_SOLVO_X", "1"}}), "", false,
         {"No solvo_eibd_location_port property defined for this gateway: using default 45211",
          "No solvo_eibd_location_ip property defined for this gateway: using default 127.0.0.1",
          "port '45211'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool is_listener = c.body == perform_module_solvolistener_eibd;
        Child child = start(c.what, c.body, c.gateway, is_listener);
        if (!c.line.empty()) {
            ASSERT_TRUE(write_whole(child.end.get(), c.line));
        }
        if (c.close) child.end.reset();
        EXPECT_TRUE(hvratest::exited_with(child.process.wait(), 1)) << child.process.output();
        for (const std::string& s : c.shown) EXPECT_TRUE(child.process.printed(s)) << child.process.output();
        if (std::string(c.what) == "three failed connects") {
            EXPECT_EQ(count(child.process.output(), "SOLVOutil->solvo_eibd_connect error opening socket EIBDGateway "
                                                    "clientside for BusMonitor"),
                      3u);
        }
    }
}

TEST(SolvoListener, AStreamThatEndsEndsTheListener) {
    Process server = Process::start_body("stream server", [] { return stream_server({}, true); });
    ASSERT_TRUE(server.ready(hvratest::prints("stream server listens")));
    Child listener = start("Solvo listener", perform_module_solvolistener_eibd, kToKnxd, true);
    EXPECT_TRUE(hvratest::exited_with(listener.process.wait(), 1));
    EXPECT_TRUE(listener.process.printed("SolvoModules->perform_module_solvolistener_eibd recv reading response failed "
                                         "with error 'Success' for BusMonitor (server shutdown)"));
}

// Each line kind reaches the bus as its telegram.
TEST(SolvoChildren, EachLineBecomesItsTelegram) {
    hvratest::KnxdBus bus;
    ASSERT_NO_FATAL_FAILURE(bus.start());
    Child speaker = start("Solvo speaker", perform_module_solvospeaker_eibd, kToKnxd);
    Child prm = start("Solvo property reads", perform_module_solvopropertyreadmanager_eibd, kToKnxd);
    Child fpm = start("Solvo function properties", perform_module_solvofunctionpropertymanager_eibd, kToKnxd);
    constexpr uint16_t kGroup123 = 2563;    // 1/2/3
    constexpr uint16_t kDevice1120 = 4372;  // 1.1.20
    struct Case {
        int child;  // 0 speaker, 1 property reads, 2 function properties
        std::string line;
        bool group;
        uint16_t destination;
        Bytes apdu;
    };
    const Case cases[] = {
        {0, "SETVALUE|1/2/3|DPT_Switch|01\n", true, kGroup123, {0x00, 0x81}},
        {0, "setvalue|1/2/3|DPT_Value_Temp|0C1A\n", true, kGroup123, {0x00, 0x80, 0x0C, 0x1A}},
        {0, "GETVALUE|1/2/3\n", true, kGroup123, {0x00, 0x00}},
        {1, "PROPREAD|1.1.250|1.1.20|0|11|1|1\n", false, kDevice1120, {0x03, 0xD5, 0x00, 0x0B, 0x10, 0x01}},
        {2, "FUNCPROPCOMMAND|1.1.250|1.1.20|3|52|2|0102\n", false, kDevice1120, {0x02, 0xC7, 0x03, 0x34, 0x01, 0x02}},
        {2, "FUNCPROPSTATEREAD|1.1.250|1.1.20|3|52|1|09\n", false, kDevice1120, {0x02, 0xC8, 0x03, 0x34, 0x09}},
    };
    Child* children[] = {&speaker, &prm, &fpm};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t before = bus.frames().size();
        ASSERT_TRUE(write_whole(children[c.child]->end.get(), c.line));
        const auto frames = bus.wait_for_frames(before + 1);
        ASSERT_EQ(frames.size(), before + 1);
        EXPECT_EQ(frames.back().group, c.group);
        EXPECT_EQ(frames.back().destination, c.destination);
        EXPECT_EQ(hex(frames.back().apdu), hex(c.apdu));
    }
    for (Child* c : children) EXPECT_TRUE(c->process.running()) << c->process.output();
    EXPECT_TRUE(speaker.process.printed("[hvrad] SOLVO speaker service loop started pid="));
    EXPECT_TRUE(prm.process.printed("[hvrad] SOLVO PROPERTY READ speaker service loop started pid="));
    EXPECT_TRUE(fpm.process.printed("[hvrad] SOLVO FUNCTION PROPERTY speaker service loop started pid="));
    EXPECT_TRUE(prm.process.printed("Sending datagram to Solvo/KNX bus: Source->'1.1.250', Destination->'1.1.20', "
                                    "ObjectIndex->'0', PropertyID->'11', StartAddress->'1', ElementCount->'1'"));
    EXPECT_TRUE(fpm.process.printed("Sending datagram to Solvo/KNX bus: Source->'1.1.250', Destination->'1.1.20', "
                                    "ObjectIndex->'3', PropertyID->'52', PayloadLength->'2', Payload->'0102'"));
}

// The managers space their telegrams: only the least time is checked, a
// loaded machine may take longer.
TEST(SolvoChildren, ManagersPaceTheirTelegrams) {
    hvratest::KnxdBus bus;
    ASSERT_NO_FATAL_FAILURE(bus.start());
    Child prm = start("Solvo property reads", perform_module_solvopropertyreadmanager_eibd, kToKnxd);
    Child fpm = start("Solvo function properties", perform_module_solvofunctionpropertymanager_eibd, kToKnxd);
    struct Case {
        Child* child;
        std::string lines;
        size_t frames;
        std::chrono::milliseconds least;
    };
    const Case cases[] = {
        // 50, 500, 500 and 50 milliseconds before the four reads.
        {&prm,
         "PROPREAD|1.1.250|1.1.20|0|11|1|1\nPROPREAD|1.1.250|1.1.20|0|12|1|1\nPROPREAD|1.1.250|1.1.20|0|13|1|1\n"
         "PROPREAD|1.1.250|1.1.21|0|11|1|1\n",
         4, 1100ms},
        // 50 milliseconds after each line: two of them before the third is sent.
        {&fpm,
         "FUNCPROPCOMMAND|1.1.250|1.1.20|3|52|1|01\nFUNCPROPCOMMAND|1.1.250|1.1.20|3|52|1|02\n"
         "FUNCPROPSTATEREAD|1.1.250|1.1.20|3|52|1|03\n",
         3, 100ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const size_t before = bus.frames().size();
        const auto start_time = std::chrono::steady_clock::now();
        ASSERT_TRUE(write_whole(c.child->end.get(), c.lines));
        ASSERT_EQ(bus.wait_for_frames(before + c.frames).size(), before + c.frames);
        EXPECT_GE(std::chrono::steady_clock::now() - start_time, c.least);
    }
}

// ---- The audio line's children ------------------------------------------------------------------

const t_solvoaudiogateway kAudioToKnxd = section({{"HVRA_SOLVOAUDIO_EIBD_LOCATIONURL", "local:/tmp/eib"},
                                                  {"HVRA_SOLVOAUDIO_EIBD_LOCATIONIP", "127.0.0.1"},
                                                  {"HVRA_SOLVOAUDIO_EIBD_LOCATIONPORT", "45221"}});

// Without a port the audio listener takes 45211, after its warning, and
// writes its lines unpadded: the 6 bits of a payload carried in the command
// byte as "6".
TEST(SolvoAudioListener, FramesBecomeUnpaddedLinesOnTheDefaultPort) {
    const std::vector<std::string> sends = {frame(true, 0x0801, 0x0BF, {}) +
                                                frame(false, 0x1102, 0x3D6, {0x01, 0x0B, 0x10, 0x01, 0x12}) +
                                                frame(true, 0x0802, 0x080, {0x22, 0x2E}) + frame(true, 0x0801, 0x000, {})};
    Process server = Process::start_body("stream server", [sends] {
        return stream_server(sends, false, kSolvoDefaultBusMonitorPort);
    });
    ASSERT_TRUE(server.ready(hvratest::prints("stream server listens")));
    Child listener = start("audio listener", perform_module_solvoaudiolistener_eibd,
                           section({{"HVRA_SOLVOAUDIO_EIBD_LOCATIONIP", "127.0.0.1"}}), true);
    EXPECT_EQ(read_lines(listener.end.get(), 3), (std::vector<std::string>{
                                                      "RECDGRAM|1.1.1|1/0/1|MULTICASTGROUP|6|3F\n",
                                                      "RECDGRAM|1.1.1|1.1.2|UNICASTPROPERTY|40|010B100112\n",
                                                      "RECDGRAM|1.1.1|1/0/2|MULTICASTGROUP|16|222E\n",
                                                  }));
    EXPECT_TRUE(hvratest::wait_until([&] {
        return listener.process.printed("SolvoAUDIOutil->buildsolvoaudiostructfromSolvoAUDIOdatagram incoming frame of "
                                        "type APCI_GroupValue_Read, skip");
    })) << listener.process.output();
    EXPECT_TRUE(listener.process.running());
    EXPECT_TRUE(listener.process.printed(
        "No solvoaudio_eibd_location_port property defined for this gateway: using default 45211"));
    EXPECT_TRUE(listener.process.printed("[hvrad] AUDIO listener service loop started pid="));
    EXPECT_TRUE(listener.process.printed("SolvoAUDIOModules->perform_module_solvoaudiolistener_eibd Decoded datagram "
                                         "from SolvoAUDIO 'RECDGRAM|1.1.1|1/0/1|MULTICASTGROUP|6|3F"));
}

// The audio speaker's lines at the bus monitor of a real knxd: the audio
// type table gives the lengths.
TEST(SolvoAudioChildren, SpeakerLinesBecomeTheirTelegrams) {
    hvratest::KnxdBus bus;
    ASSERT_NO_FATAL_FAILURE(bus.start());
    Child speaker = start("audio speaker", perform_module_solvoaudiospeaker_eibd, kAudioToKnxd);
    constexpr uint16_t kGroup123 = 2563;  // 1/2/3
    struct Case {
        std::string line;
        Bytes apdu;
    };
    const Case cases[] = {
        {"SETVALUE|1/2/3|DPTSetFrequency|222E\n", {0x00, 0x80, 0x22, 0x2E}},
        {"SETVALUE|1/2/3|dptonoff|01\n", {0x00, 0x81}},
        {"SETVALUE|1/2/3|1228|15\n", {0x00, 0x80, 0x15}},
        {"GETVALUE|1/2/3\n", {0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t before = bus.frames().size();
        ASSERT_TRUE(write_whole(speaker.end.get(), c.line));
        const auto frames = bus.wait_for_frames(before + 1);
        ASSERT_EQ(frames.size(), before + 1);
        EXPECT_TRUE(frames.back().group);
        EXPECT_EQ(frames.back().destination, kGroup123);
        EXPECT_EQ(hex(frames.back().apdu), hex(c.apdu));
    }
    EXPECT_TRUE(speaker.process.running()) << speaker.process.output();
    EXPECT_TRUE(speaker.process.printed("[hvrad] AUDIO speaker service loop started pid="));
    EXPECT_TRUE(speaker.process.printed("SolvoAUDIOModules->perform_module_solvoaudiospeaker_eibd Sending datagram to "
                                        "SolvoAUDIO/KNX bus: GroupAddress->'1/2/3', DPT->'DPTSetFrequency', "
                                        "Payload->'222E'"));
}

TEST(SolvoAudioChildren, FailuresEndTheChildWithStatusOne) {
    const std::string speaker = "SolvoAUDIOModules->perform_module_solvoaudiospeaker_eibd ";
    const std::string listener = "SolvoAUDIOModules->perform_module_solvoaudiolistener_eibd ";
    const t_solvoaudiogateway no_daemon = section({{"HVRA_SOLVOAUDIO_EIBD_LOCATIONURL", "local:/tmp/no-eib"}});
    struct Case {
        const char* what;
        Body body;
        t_solvoaudiogateway gateway;
        std::string line;
        std::vector<std::string> shown;
        size_t connect_lines = 0;
    };
    const Case cases[] = {
        {"neither SETVALUE nor GETVALUE", perform_module_solvoaudiospeaker_eibd, kAudioToKnxd, "PROPREAD|1.1.250\n",
         {speaker + "unknown tag Request 'PROPREAD' for sending an eibd datagram"}},
        {"no payload", perform_module_solvoaudiospeaker_eibd, kAudioToKnxd, "SETVALUE|1/0/1|DPTOnOff\n",
         {speaker + "strtok failed parsing 'Payload' tag"}},
        {"a bus type the audio table lacks", perform_module_solvoaudiospeaker_eibd, kAudioToKnxd,
         "SETVALUE|1/0/1|DPTFancoil|84\n",
         {"SolvoAUDIOutil->solvoaudio_tpuart_sendgroupwritedatagram error: call failed to solvoaudio_encode_payload "
          "with parameters num 'solvoaudiotype' <1999>, string 'payload' <84>",
          speaker + "solvoaudiod_tpuart_sendgroupwritedatagram failed"}},
        {"a three-level address past 16 bits", perform_module_solvoaudiospeaker_eibd, kAudioToKnxd,
         "SETVALUE|32/0/0|DPTOnOff|01\n",
         {"call failed to convert_hexstringtosolvoaudiogroupaddress with parameter string 'groupaddress' <32/0/0>"}},
        {"no daemon for a read", perform_module_solvoaudiospeaker_eibd, no_daemon, "GETVALUE|1/0/1\n",
         {speaker + "eibdd_tpuart_sendsolvoaudiosyncread failed"}},
        {"system port", perform_module_solvoaudiolistener_eibd,
         section({{"HVRA_SOLVOAUDIO_EIBD_LOCATIONPORT", "1023"}}), "",
         {listener + "error: invalid numeric argument for solvoaudio_eibd_location_port '1023', or a system port is "
                     "used"}},
        {"three failed connects", perform_module_solvoaudiolistener_eibd, kAudioToKnxd, "",
         {listener + "solvoaudio_eibd_connect failed for eibd busmonitor service ip '127.0.0.1', port '45221'"},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool is_listener = c.body == perform_module_solvoaudiolistener_eibd;
        Child child = start(c.what, c.body, c.gateway, is_listener);
        if (!c.line.empty()) {
            ASSERT_TRUE(write_whole(child.end.get(), c.line));
        }
        EXPECT_TRUE(hvratest::exited_with(child.process.wait(), 1)) << child.process.output();
        for (const std::string& s : c.shown) EXPECT_TRUE(child.process.printed(s)) << child.process.output();
        EXPECT_EQ(count(child.process.output(), "SOLVOAUDIOutil->solvoaudio_eibd_connect error opening socket "
                                                "EIBDGateway clientside for BusMonitor"),
                  c.connect_lines);
    }
}

// The audio link's own answer to a bus-monitor socket that cannot be opened.
TEST(SolvoAudioChildren, MonitorSocketFailureIs2305) {
    int connection = -1;
    const std::string out = hvratest::capture_stdout([&] {
        EXPECT_EQ(solvoaudio_eibd_connect("127.0.0.1", 45222, connection), 2305);
        EXPECT_EQ(solvo_eibd_connect("127.0.0.1", 45222, connection), 2005);
    });
    EXPECT_NE(out.find("SOLVOAUDIOutil->solvoaudio_eibd_connect error opening socket"), std::string::npos) << out;
}

}  // namespace
