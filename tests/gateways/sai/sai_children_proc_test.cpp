// The SAI children, each alone on a pipe of the test's: the speaker and the
// property managers against a real knxd on a dummy bus, whose monitor shows
// the telegram each line became; the listener against a scripted bus-monitor
// stream (exact frames). Every failure ends a child with status 1 and its
// line; a PIN travelling both ways is in no log line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "SAIModules.h"
#include "knxd_bus.h"
#include "logging.h"
#include "notify_stream_script.h"
#include "testsupport.h"

using namespace std::chrono_literals;
using hvratest::Process;

namespace {


using ApduBytes = std::vector<uint8_t>;
using Body = void (*)(int, t_saigateway);

// The same number stands as text in kToKnxd, because the listener takes its port from the
// gateway's properties while the scripted server takes it from here. Change both together, and the
// 'three failed connects' case, whose expected line quotes the port.
constexpr int kStreamPort = 45231;
// A three-level group address packs 5, 3 and 8 bits: 1 << 11 | 2 << 8 | 3 is 0x0A03.
constexpr uint16_t kChildGroup123 = 0x0A03;    // 1/2/3
// An individual address packs 4, 4 and 8 bits: 1 << 12 | 1 << 8 | 20 is 0x1114.
constexpr uint16_t kChildDevice1120 = 0x1114;  // 1.1.20

// Builds a gateway record by hand. PropertiesNum serves both as the count and as the next free
// index, so it has to rise after each entry is stored.
t_saigateway section(const std::vector<std::pair<std::string, std::string>>& properties) {
    t_saigateway s;
    s.Section_Id = 51;
    s.Name = "SAIEIBD";
    for (const auto& [name, value] : properties) {
        s.Properties[static_cast<size_t>(s.PropertiesNum)] = {name, value};
        ++s.PropertiesNum;
    }
    return s;
}

// One record serves both directions: the URL is for the children that send to the bus, the IP and
// port for the listener. The properties a child does not use are left for the others.
const t_saigateway kToKnxd = section({{"HVRA_SAI_EIBD_LOCATIONURL", "local:/tmp/eib"},
                                      {"HVRA_SAI_EIBD_LOCATIONIP", "127.0.0.1"},
                                      {"HVRA_SAI_EIBD_LOCATIONPORT", "45231"}});

// A child run as its gateway runs it, with the test holding the other end of its pipe.
struct Child {
    Process process;
    // Declared after process and so destroyed before it: the pipe closes first, and a child
    // blocked reading it sees end of file before its Process goes away.
    UniqueFd end;
};

// The listener writes to its gateway and the other children read from it, so the listener flag
// decides which pipe end goes to the child and which stays with the test. With the wrong flag,
// both sides would hold an end they cannot use.
Child start(const char* name, Body body, const t_saigateway& gateway, bool listener = false) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    const int childs = listener ? ends[1] : ends[0];
    const int tests = listener ? ends[0] : ends[1];
    // Captures by value, so the body works on its own copy of the gateway record and of the two
    // descriptors.
    Process p = Process::start_body(name, [=]() -> int {
        // O_CLOEXEC acts on exec alone, so the child has to drop its inherited copy of the test's
        // end by hand. A speaker that kept the write end open itself would never read end of file.
        close(tests);
        // Set inside the child, so the tests can look for its log lines in the captured output
        // while the test process keeps its own log settings.
        gverbose = 1;
        ghvra_log_level = 3;
        body(childs, gateway);
        // A body that returns ends its process with status 1, just as one that exits with 1 itself
        // does; the failure test accepts both.
        return 1;
    });
    // Closed after the child has started, since the child needs its copy. If the test kept this
    // one, a read from a dead listener's pipe would never reach end of file, and a write to a dead
    // speaker's pipe would not fail.
    close(childs);
    return {std::move(p), UniqueFd(tests)};
}

// Each line kind reaches the bus as its telegram; a line over two writes is
// sent once, after the second; two lines in one write are both sent, in order.
TEST(SaiChildren, EachLineBecomesItsTelegram) {
    // Started before the children that send to it and, being declared first, destroyed after them.
    hvratest::KnxdBus bus;
    ASSERT_NO_FATAL_FAILURE(bus.start());
    // Each child lives through the whole table, so a row also shows that its child went on reading
    // after the rows before it.
    Child speaker = start("SAI speaker", perform_module_saispeaker_eibd, kToKnxd);
    Child prm = start("SAI property reads", perform_module_saipropertyreadmanager_eibd, kToKnxd);
    Child pwm = start("SAI property writes", perform_module_saipropertywritemanager_eibd, kToKnxd);
    struct Telegram {
        bool group;
        uint16_t destination;
        // The transport and application control bytes come first, then the data.
        ApduBytes apdu;
    };
    struct Case {
        Child* child;
        std::vector<std::string> writes;  // each a write of its own
        std::vector<Telegram> telegrams;
    };
    // 0x0080 is the group write code. The two payload bytes follow it because they do not fit in
    // the six low bits of the second control byte.
    const Telegram status{true, kChildGroup123, {0x00, 0x80, 0x12, 0x34}};
    const Telegram read{true, kChildGroup123, {0x00, 0x00}};
    // The property rows pack the element count into the top 4 bits and the start address into the
    // low 12: count 1 from start 6 gives 0x10 0x06, after object 0x01 and property 206, which is
    // 0xCE. A descriptor type sits in the low bits of the second control byte, so type 02 turns
    // 0x40 into 0x42.
    const Case cases[] = {
        {&speaker, {"SETVALUE|1/2/3|DPTSAIStatusResponse|1234\n"}, {status}},
        {&speaker, {"getvalue|1/2/3\n"}, {read}},
        {&speaker, {"PHYSICALADDRESSRESPONSE|0/0/0\n"}, {{true, 0, {0x01, 0x40}}}},
        {&speaker, {"DEVICEDESCRIPTORRESPONSE|00|1.1.20|07050000\n"},
         {{false, kChildDevice1120, {0x03, 0x40, 0x07, 0x05, 0x00, 0x00}}}},
        {&speaker, {"DEVICEDESCRIPTORRESPONSE|02|1.1.20|101112131415161718191A1B1C1D\n"},
         {{false, kChildDevice1120, {0x03, 0x42, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B,
                                0x1C, 0x1D}}}},
        {&speaker, {"SETVALUE|1/2/3|DPTSAISta", "tusResponse|1234\n"}, {status}},
        {&speaker, {"GETVALUE|1/2/3\nSETVALUE|1/2/3|DPTSAIStatusResponse|1234\n"}, {read, status}},
        {&prm, {"PROPREAD|1.1.250|1.1.20|1|206|1|1\n"}, {{false, kChildDevice1120, {0x03, 0xD5, 0x01, 0xCE, 0x10, 0x01}}}},
        {&pwm, {"PROPRESPONSE|1.1.250|1.1.20|1|206|6|1|0011223344\n"},
         {{false, kChildDevice1120, {0x03, 0xD6, 0x01, 0xCE, 0x10, 0x06, 0x00, 0x11, 0x22, 0x33, 0x44}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writes.front());
        // The monitor's list grows over the whole test, so each case counts from here and finds
        // its own telegrams at before + i.
        const size_t before = bus.frames().size();
        for (size_t i = 0; i < c.writes.size(); ++i) {
            ASSERT_TRUE(write_whole(c.child->end.get(), c.writes[i]));
            if (i + 1 < c.writes.size()) {
                // The first half is taken (the child waits in its next read) and nothing was sent.
                ASSERT_TRUE(hvratest::wait_until([&] {
                    // State 'S' is a sleeping process. A child that has died is missing from the
                    // table or shows another state, so the wait runs out instead of passing.
                    for (const auto& p : hvratest::process_table())
                        if (p.pid == c.child->process.pid()) return p.state == 'S';
                    return false;
                }));
                EXPECT_EQ(bus.frames().size(), before);
            }
        }
        const auto frames = bus.wait_for_frames(before + c.telegrams.size());
        // An assertion rather than an expectation, because the loop below indexes frames up to
        // this size.
        ASSERT_EQ(frames.size(), before + c.telegrams.size());
        for (size_t i = 0; i < c.telegrams.size(); ++i) {
            const auto& seen = frames[before + i];
            EXPECT_EQ(seen.group, c.telegrams[i].group);
            EXPECT_EQ(seen.destination, c.telegrams[i].destination);
            EXPECT_EQ(hvratest::spaced_hex(seen.apdu), hvratest::spaced_hex(c.telegrams[i].apdu));
        }
    }
    // The three children must outlive every line: a line that is taken does not end its loop.
    for (Child* c : {&speaker, &prm, &pwm}) EXPECT_TRUE(c->process.running()) << c->process.output();
    EXPECT_TRUE(speaker.process.printed("[hvrad] SAI speaker service loop started pid="));
    EXPECT_TRUE(prm.process.printed("[hvrad] SAI PROPERTY READ speaker service loop started pid="));
    EXPECT_TRUE(pwm.process.printed("[hvrad] SAI PROPERTY WRITE speaker service loop started pid="));
    // The source address is checked in this log line because Telegram has no field for it.
    EXPECT_TRUE(pwm.process.printed("SAIModules->perform_module_saipropertywritemanager_eibd Sending datagram to "
                                    "SAI/KNX bus: Source->'1.1.250', Destination->'1.1.20', ObjectIndex->'1', "
                                    "PropertyID->'206', StartAddress->'6', ElementCount->'1', Payload->'0011223344'"));
    // Two rows ask for a value: the one in lower case, which shows that the request word's case
    // does not matter, and the one with two lines in a single write.
    EXPECT_EQ(hvratest::occurrences_of(speaker.process.output(), "Sending GroupValueRead datagram to SAI/KNX bus: "
                                                                 "GroupAddress->'1/2/3'"),
              2u);
}

// A line a child cannot take, or a link it cannot open, ends it with status 1.
TEST(SaiChildren, FailuresEndTheChildWithStatusOne) {
    // These prefixes name the function that logged the line, so a matching text from another
    // child's code would not satisfy a case.
    const std::string speaker = "SAIModules->perform_module_saispeaker_eibd ";
    const std::string prm = "SAIModules->perform_module_saipropertyreadmanager_eibd ";
    const std::string pwm = "SAIModules->perform_module_saipropertywritemanager_eibd ";
    const std::string fpm = "SAIModules->perform_module_saifunctionpropertymanager_eibd ";
    // Nothing listens at this URL. The lines sent with it are well formed, so the failure comes
    // from sending and not from parsing.
    const t_saigateway no_daemon = section({{"HVRA_SAI_EIBD_LOCATIONURL", "local:/tmp/no-eib"}});
    struct Case {
        const char* what;
        Body body;
        t_saigateway gateway;
        std::string line;  // written to the child's pipe; "" none (a line taker's pipe is closed)
        std::vector<std::string> shown;
    };
    // No bus is started in this test. The rows with kToKnxd and a malformed line therefore expect
    // the parsing error itself, which has to come before any trouble with the connection.
    const Case cases[] = {
        {"no payload", perform_module_saispeaker_eibd, kToKnxd, "SETVALUE|1/2/3|DPTSAIStatusResponse\n",
         {speaker + "strtok failed parsing 'Payload' tag"}},
        {"unknown word", perform_module_saispeaker_eibd, kToKnxd, "SENDVALUE|1/2/3\n",
         {speaker + "unknown tag Request 'SENDVALUE' for sending an eibd datagram"}},
        {"descriptor without its destination", perform_module_saispeaker_eibd, kToKnxd,
         "DEVICEDESCRIPTORRESPONSE|00\n", {speaker + "read failed parsing 'DestinationAddress' tag"}},
        {"no daemon for an address response", perform_module_saispeaker_eibd, no_daemon,
         "PHYSICALADDRESSRESPONSE|0/0/0\n",
         {speaker + "sai_tpuart_sendphysicaladdressresponsedatagram failed"}},
        {"no address at all for the speaker", perform_module_saispeaker_eibd, section({{"HVRA_SAI_X", "1"}}), "",
         {"No sai_eibd_location_url property defined for this gateway: using default local:/tmp/eib",
          speaker + "read failed with error"}},
        {"property read without its count", perform_module_saipropertyreadmanager_eibd, kToKnxd,
         "PROPREAD|1.1.250|1.1.20|1|206|1\n", {prm + "strtok failed parsing 'ElementCount' tag"}},
        {"property response without its payload", perform_module_saipropertywritemanager_eibd, kToKnxd,
         "PROPRESPONSE|1.1.250|1.1.20|1|206|6|1\n", {pwm + "strtok failed parsing 'Payload' tag"}},
        {"property response without a daemon", perform_module_saipropertywritemanager_eibd, no_daemon,
         "PROPRESPONSE|1.1.250|1.1.20|1|206|6|1|00\n", {pwm + "eibdd_tpuart_sendpropertyresponsedatagram failed"}},
        {"a speaker's word at the function-property manager", perform_module_saifunctionpropertymanager_eibd,
         kToKnxd, "SETVALUE|1/2/3|DPTSAIStatusResponse|1234\n", {fpm + "unknown tag Request 'SETVALUE'"}},
        {"three failed connects", perform_module_sailistener_eibd, kToKnxd, "",
         {"SAIModules->perform_module_sailistener_eibd sai_eibd_connect failed for eibd busmonitor service ip "
          "'127.0.0.1', port '45231'"}},
        {"system port", perform_module_sailistener_eibd, section({{"HVRA_SAI_EIBD_LOCATIONPORT", "80"}}), "",
         {"error: invalid numeric argument for sai_eibd_location_port '80', or a system port is used"}},
        {"default port", perform_module_sailistener_eibd, section({{"HVRA_SAI_X", "1"}}), "",
         {"No sai_eibd_location_port property defined for this gateway: using default 45211", "port '45211'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The body's address tells the listener apart, since it needs the pipe the other way round
        // and is given no line.
        const bool listener = c.body == perform_module_sailistener_eibd;
        Child child = start(c.what, c.body, c.gateway, listener);
        if (!c.line.empty()) {
            // The test's end stays open after this write, so the child ends because of the line
            // and not because its pipe closed.
            ASSERT_TRUE(write_whole(child.end.get(), c.line));
        } else if (!listener) {
            child.end.reset();  // the gateway is gone
        }
        // The wait comes first so that the child's output is complete when the expected lines are
        // looked up.
        EXPECT_TRUE(hvratest::exited_with(child.process.wait(), 1)) << child.process.output();
        for (const std::string& s : c.shown) EXPECT_TRUE(child.process.printed(s)) << child.process.output();
    }
}

// A PIN check: the speaker sends the DPTSAIEnable telegram, the stream brings
// it back to the listener; its digits reach the pipes and no log line.
TEST(SaiChildren, APinIsInNoLogLine) {
    const std::string payload = "04090807060504";
    // The same seven bytes as payload, here as numbers for the telegram; the two must be changed
    // together.
    const ApduBytes pin = {0x04, 0x09, 0x08, 0x07, 0x06, 0x05, 0x04};
    hvratest::KnxdBus bus;
    ASSERT_NO_FATAL_FAILURE(bus.start());
    Child speaker = start("SAI speaker", perform_module_saispeaker_eibd, kToKnxd);
    ASSERT_TRUE(write_whole(speaker.end.get(), "SETVALUE|1/2/3|DPTSAIEnable|" + payload + "\n"));
    const auto frames = bus.wait_for_frames(1);
    ASSERT_EQ(frames.size(), 1u);
    ApduBytes apdu = {0x00, 0x80};
    apdu.insert(apdu.end(), pin.begin(), pin.end());
    EXPECT_EQ(hvratest::spaced_hex(frames[0].apdu), hvratest::spaced_hex(apdu));

    // The source 0x1114 comes out of the listener as 1.1.20, and 0x080 is the group write code.
    const std::string back = hvratest::stream_frame(true, kChildGroup123, 0x080, pin, 0x1114);
    // A second frame with an ordinary payload shows that hiding the PIN does not hide every
    // payload.
    const std::string other = hvratest::stream_frame(true, kChildGroup123, 0x080, {0x12, 0x34}, 0x1114);
    Process server = Process::start_body("stream server", [=] {
        return hvratest::scripted_stream({back + other}, false, kStreamPort);
    });
    // The listener gives up after failed connects, so the server has to be listening before it
    // starts.
    ASSERT_TRUE(server.ready(hvratest::prints("stream server listens")));
    Child listener = start("SAI listener", perform_module_sailistener_eibd, kToKnxd, true);
    // The number before the payload is its length in bits: seven bytes give 56, two give 16. Here
    // the digits must appear, since the gateway needs them.
    EXPECT_EQ(hvratest::read_pipe_lines(listener.end.get(), 2),
              (std::vector<std::string>{"RECDGRAM|1.1.20| 1/2/  3|MULTICASTGROUP|  56|" + payload + "\n",
                                        "RECDGRAM|1.1.20| 1/2/  3|MULTICASTGROUP|  16|1234\n"}));
    // The pipe lines can arrive before the log lines. Without waiting for both, the searches for
    // missing digits below could pass on output not yet written.
    ASSERT_TRUE(hvratest::wait_until([&] {
        return hvratest::occurrences_of(listener.process.output(), "Decoded datagram from SAI") == 2;
    }));
    EXPECT_TRUE(speaker.process.printed("DPT->'DPTSAIEnable', Payload->'Not-Printed'"));
    EXPECT_TRUE(listener.process.printed("Received datagram 'Not-Printed'"));
    EXPECT_TRUE(listener.process.printed("Decoded datagram from SAI 'Not-Printed'"));
    EXPECT_TRUE(listener.process.printed("Decoded datagram from SAI 'RECDGRAM|1.1.20| 1/2/  3|MULTICASTGROUP|  16|1234"))
        << "another payload is shown";
    // The payload without its first byte, so a log line that shows just the remaining digits is
    // caught too.
    const std::string digits = "090807060504";
    EXPECT_EQ(speaker.process.output().find(digits), std::string::npos) << speaker.process.output();
    EXPECT_EQ(listener.process.output().find(digits), std::string::npos) << listener.process.output();
    // The system log is searched as well, since a line kept off the console could still reach it.
    for (const std::string& line : hvratest::syslog_lines()) EXPECT_EQ(line.find(digits), std::string::npos) << line;
}

}  // namespace
