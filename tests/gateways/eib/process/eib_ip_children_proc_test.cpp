// The EIB gateway's IP children against a simulated KNX IP gateway of each
// maker on the sandbox's loopback: the gateway runs on a seeded database
// with a real main manager and a real core behind a recording proxy, and
// hvracmd drives it as an installer would. Commands become the expected
// bytes at the group's address and port (defaults and set properties, the
// time-to-live they leave with, the pace of a burst); telegrams the
// simulator sends reach the core as RECEIVEEIBUSDATAGRAM, refused ones reach
// nothing; invalid properties end the children with their lines and the
// gateway restarts them within its limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "EIBGatewayutil.h"
#include "EIButil.h"
#include "eib_gateway_fixture.h"
#include "emulation.h"
#include "fsmcore_requests.h"
#include "knx_ip_gateway_sim.h"
#include "knx_telegrams.h"

using namespace std::chrono_literals;
using hvratest::KnxIpGatewaySim;
using hvratest::KnxTelegram;
using hvratest::Process;

namespace {

// ABBIGS and SIEMENSIPR with every default; one of each maker with every
// property set; group objects on three of them.
const char* kIpChildrenSeed =
    "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
    "(1, 'ABBIGS', 'a', 'EIB', 1), (2, 'SIEMENSIPR', 'b', 'EIB', 1), (3, 'abbigs-set', 'c', 'EIB', 1), "
    "(4, 'SIEMENSIPR-set', 'd', 'EIB', 1);"
    "INSERT INTO HVRA_EIB_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
    "('HVRA_EIBGROUPS_ADDRESSLEVEL_NOTATION', '3-Level', 1), ('X', '1', 2), "
    "('HVRA_EIB_IGS_MULTICASTADDRESS', '239.10.0.1', 3), ('HVRA_EIB_IGS_MULTICASTPORT', '52000', 3), "
    "('HVRA_EIB_IGS_MULTICASTTTL', '4', 3), ('HVRA_EIB_IGS_LOOPBACKENABLE', '1', 3), "
    "('HVRA_EIB_IGS_SOURCE_ADDRESS_ZONE', '2', 3), ('HVRA_EIB_IGS_SOURCE_ADDRESS_LINE', '3', 3), "
    "('HVRA_EIB_IGS_SOURCE_ADDRESS_DEVICE', '77', 3), ('HVRA_EIBGROUPS_ADDRESSLEVEL_NOTATION', '2-Level', 3), "
    "('HVRA_EIB_IPR_MULTICASTADDRESS', '239.10.0.2', 4), ('HVRA_EIB_IPR_MULTICASTPORT', '3700', 4), "
    "('HVRA_EIB_IPR_MULTICASTTTL', '2', 4), ('HVRA_EIB_IPR_SOURCE_ADDRESS_ZONE', '15', 4), "
    "('HVRA_EIB_IPR_SOURCE_ADDRESS_LINE', '15', 4), ('HVRA_EIB_IPR_SOURCE_ADDRESS_DEVICE', '255', 4);"
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, VALUES_TYPE, MSP, COMMUNICATIONSECTION_ID) VALUES "
    "(901, 'light', 'EIBGROUP', 'EIS_1_Switching', '1/2/3', 1), (902, 'level', 'EIBGROUP', 'EIS_5_Value', '1/2/4', 2), "
    "(903, 'floor', 'EIBGROUP', '6', '3/1029', 3);";

// Only ABBIGS, with every default.
const char* kSeedOneSection =
    "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
    "(1, 'ABBIGS', 'a', 'EIB', 1);"
    "INSERT INTO HVRA_EIB_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES ('X', '1', 1);";

// One invalid property a section; only ABBIGS is named so that its restarts count.
const char* kSeedInvalid =
    "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
    "(1, 'ABBIGS-port', 'a', 'EIB', 1), (2, 'SIEMENSIPR-ttl', 'b', 'EIB', 1), (3, 'abbigs-loop', 'c', 'EIB', 1), "
    "(4, 'SIEMENSIPR-device', 'd', 'EIB', 1), (5, 'ABBIGS', 'e', 'EIB', 1);"
    "INSERT INTO HVRA_EIB_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
    "('HVRA_EIB_IGS_MULTICASTPORT', '80', 1), ('HVRA_EIB_IPR_MULTICASTTTL', '16', 2), "
    "('HVRA_EIB_IGS_LOOPBACKENABLE', '2', 3), ('HVRA_EIB_IPR_SOURCE_ADDRESS_DEVICE', '300', 4), "
    "('HVRA_EIB_IGS_SOURCE_ADDRESS_ZONE', '1x', 5);";

std::string hex(const std::vector<uint8_t>& bytes) { return convert_eibdatagramtohexstring(bytes); }

std::vector<uint8_t> bytes(const std::string& spaced) {
    std::string digits;
    for (const char c : spaced)
        if (c != ' ') digits += c;
    return convert_hexstringtoeibdatagram(digits);
}

class EibIpChildren : public eibtest::EibGatewayFixture {
protected:
    // Every IP child opens a socket that sends to its multicast group.
    void SetUp() override {
        if (hvratest::under_emulation()) GTEST_SKIP() << hvratest::kNoMulticastIf;
        eibtest::EibGatewayFixture::SetUp();
    }

    // The gateway on `seed`, serving once `children` children have opened their sockets.
    void start_gateway(const char* seed, size_t children) {
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core(seed));
        start_gateway_process();
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] EIBGateway service loop started pid=")));
        ASSERT_TRUE(hvratest::wait_until([&] { return count("[hvrad] Connected to IP Multicast socket") >= children; }));
    }

    // The gateway's children, by the pipe end they hold: a speaker reads its pipe.
    std::vector<pid_t> children(bool speakers) const {
        std::vector<pid_t> out;
        for (const auto& p : hvratest::process_table()) {
            if (p.ppid != gateway_.pid()) continue;
            if (pipe_end(p.pid, speakers ? O_RDONLY : O_WRONLY)) out.push_back(p.pid);
        }
        return out;
    }
};

TEST_F(EibIpChildren, CommandsLeaveAsTheMakersDatagrams) {
    ASSERT_NO_FATAL_FAILURE(start_gateway(kIpChildrenSeed, 8));
    KnxIpGatewaySim abb, siemens, abb_set, siemens_set;
    ASSERT_TRUE(abb.join("239.192.39.238", 51000));
    ASSERT_TRUE(siemens.join("224.0.23.12", 3671));
    ASSERT_TRUE(abb_set.join("239.10.0.1", 52000));
    ASSERT_TRUE(siemens_set.join("239.10.0.2", 3700));
    struct Case {
        std::string function;
        std::string parameters;
        KnxIpGatewaySim* group;
        std::string datagram;
        int ttl = 1;
    };
    const std::string set = "SENDEIBUSSETDATAGRAM";
    const std::string get = "SENDEIBUSGETDATAGRAM";
    const Case cases[] = {
        // Defaults: the sender 1.1.151 (ABB) and 1.1.2 (Siemens), time-to-live 1.
        {set, "ABBIGS|1/2/3|EIS_1_Switching|1", &abb, "10 06 00 0F 02 01 29 BC 11 97 0A 03 D1 00 81"},
        {get, "ABBIGS|1/2/3|EIS_5_Value|0", &abb, "10 06 00 0F 02 01 29 BC 11 97 0A 03 D2 00 00"},
        {set, "ABBIGS|1/2/4|5|21", &abb, "10 06 00 11 02 01 29 BC 11 97 0A 04 D3 00 80 0C 1A"},
        {set, "SIEMENSIPR|1/2/3|1|1", &siemens, "06 10 05 30 00 11 29 00 BC D0 11 02 0A 03 01 00 81"},
        {get, "SIEMENSIPR|1/2/4|EIS_5_Value|0", &siemens, "06 10 05 30 00 11 29 00 BC D0 11 02 0A 04 02 00 00"},
        // Every property set: group, port, time-to-live and sender.
        {set, "abbigs-set|1/2/3|EIS_5_Value|21", &abb_set, "10 06 00 11 02 01 29 BC 23 4D 0A 03 D3 00 80 0C 1A", 4},
        {set, "SIEMENSIPR-set|1/2/3|1|0", &siemens_set, "06 10 05 30 00 11 29 00 BC D0 FF FF 0A 03 01 00 80", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function + " " + c.parameters);
        c.group->forget();
        EXPECT_EQ(hvracmd(c.function, c.parameters), 0);
        const auto& got = c.group->receive(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(hex(got[0].bytes), hex(bytes(c.datagram)));
        EXPECT_EQ(got[0].ttl, c.ttl);
    }
    EXPECT_TRUE(gateway_.printed("No eib_multicast_address property defined for this gateway: using default "
                                 "239.192.39.238"));
    EXPECT_TRUE(gateway_.printed("No eib_multicast_port property defined for this gateway: using default 3671"));
    EXPECT_TRUE(gateway_.printed("No source physical address device property defined for this gateway: using "
                                 "default 151"));
    EXPECT_TRUE(gateway_.printed("No source physical address device property defined for this gateway: using "
                                 "default 2"));
    EXPECT_TRUE(gateway_.printed("No packet_timetolive property defined for this gateway: using default 1"));
    EXPECT_TRUE(gateway_.printed("No eib_loopbackenable property defined for this gateway: using default False"));
    EXPECT_TRUE(gateway_.printed("[hvrad] Connected to IP Multicast socket on address '239.10.0.1', port '52000' for "
                                 "outgoing with time-to-live <4> and loopback-enable <1>"));
    EXPECT_FALSE(gateway_.printed("has exited, trying to reactivate it"));
}

TEST_F(EibIpChildren, ABurstLeavesInOrderFiftyMillisecondsApart) {
    ASSERT_NO_FATAL_FAILURE(start_gateway(kSeedOneSection, 2));
    KnxIpGatewaySim abb;
    ASSERT_TRUE(abb.join("239.192.39.238", 51000));
    // Two commands, one right after the other.
    EXPECT_EQ(hvracmd("SENDEIBUSSETDATAGRAM", "ABBIGS|1/2/3|1|1"), 0);
    EXPECT_EQ(hvracmd("SENDEIBUSSETDATAGRAM", "ABBIGS|1/2/3|1|0"), 0);
    // Two lines in one write to the speaker's pipe.
    const std::vector<pid_t> speakers = children(true);
    ASSERT_EQ(speakers.size(), 1u);
    const UniqueFd into = pipe_end(speakers[0], O_RDONLY, O_WRONLY);
    ASSERT_TRUE(into);
    const std::string two = "SETVALUE|1/2/5|1|1\nGETVALUE|1/2/6|1|0\n";
    ASSERT_EQ(write(into.get(), two.data(), two.size()), static_cast<ssize_t>(two.size()));
    const auto& got = abb.receive(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(hex(got[0].bytes), "1006000F020129BC11970A03D10081");
    EXPECT_EQ(hex(got[1].bytes), "1006000F020129BC11970A03D10080");
    EXPECT_EQ(hex(got[2].bytes), "1006000F020129BC11970A05D10081");
    EXPECT_EQ(hex(got[3].bytes), "1006000F020129BC11970A06D10000");
    for (size_t i = 1; i < got.size(); ++i) EXPECT_GE(got[i].at - got[i - 1].at, 50ms) << i;

    // A line longer than the speaker's buffer is dropped whole, with its
    // line; the speaker goes on with the next one.
    const std::string endless(70000, 'x');
    for (size_t at = 0; at < endless.size(); at += 4096) {
        const std::string piece = endless.substr(at, 4096);
        ASSERT_EQ(write(into.get(), piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
    const std::string after = "|tail of the long line\nSETVALUE|1/2/7|1|1\n";
    ASSERT_EQ(write(into.get(), after.data(), after.size()), static_cast<ssize_t>(after.size()));
    ASSERT_EQ(abb.receive(5).size(), 5u);
    EXPECT_EQ(hex(abb.receive(5)[4].bytes), "1006000F020129BC11970A07D10081");
    EXPECT_TRUE(gateway_.printed("EIBModules->perform_module_eibspeaker_ip_ABB error: a line longer than the "
                                 "65536-byte pipe buffer, dropping it"));
    EXPECT_EQ(children(true), speakers);
    // A request the speaker does not know, a destination it cannot build a
    // datagram for: a line each, nothing sent, and on to the next.
    const std::string unknown = "PUTVALUE|1/2/3|1|1\nSETVALUE|1/2/x|1|1\nSETVALUE|1/2/3|1|1\n";
    ASSERT_EQ(write(into.get(), unknown.data(), unknown.size()), static_cast<ssize_t>(unknown.size()));
    ASSERT_EQ(abb.receive(6).size(), 6u);
    EXPECT_EQ(hex(abb.receive(6)[5].bytes), "1006000F020129BC11970A03D10081");
    EXPECT_TRUE(abb.settle(200ms).size() == 6u);
    EXPECT_TRUE(gateway_.printed("EIButil->buildABBeibsetdatagram error converting destination group address into "
                                 "numeric value"));
    EXPECT_TRUE(gateway_.printed("EIBModules->perform_module_eibspeaker_ip_ABB unknown tag Request 'PUTVALUE' for "
                                 "building an igs datagram, continuing on the next request"));
    EXPECT_FALSE(gateway_.printed("has exited, trying to reactivate it"));
}

TEST_F(EibIpChildren, TelegramsReachTheCore) {
    ASSERT_NO_FATAL_FAILURE(start_gateway(kIpChildrenSeed, 8));
    KnxIpGatewaySim abb, siemens, abb_set;
    ASSERT_TRUE(abb.join("239.192.39.238", 51000));
    ASSERT_TRUE(siemens.join("224.0.23.12", 3671));
    ASSERT_TRUE(abb_set.join("239.10.0.1", 52000));
    const auto received = [&] { return proxy_.named(fsmreq::RECEIVEEIBUSDATAGRAM); };
    const uint16_t g123 = (1 << 11) | (2 << 8) | 3;
    const uint16_t g124 = (1 << 11) | (2 << 8) | 4;

    // Refused kinds first, each with its line: none reaches the core.
    struct Refused {
        KnxIpGatewaySim* to;
        std::vector<uint8_t> datagram;
        std::string line;
    };
    KnxTelegram read_request{.group = g123, .apci = 0x00};
    KnxTelegram alarm{.control = 0xB8, .group = g123, .apci = 0x81};
    KnxTelegram physical{.group = g123, .npci = 0x61, .apci = 0x81};
    KnxTelegram connect{.group = g124, .tpci = 0x80, .apci = 0x81};
    KnxTelegram no_length{.group = g124, .npci = 0x10, .apci = 0x81};
    const Refused refused[] = {
        {&abb, hvratest::abb_datagram(read_request), "because Application_Field is 0 = PDU [ T_READ_VALUE_REQ ]"},
        {&abb, hvratest::abb_datagram(alarm), "priority (8)"},
        {&abb, hvratest::abb_datagram(physical), "Destination_Address_Flag bit is set to 0 (Physical address)"},
        {&abb, {0x10, 0x06, 0x00}, "datagram of 3 bytes is shorter than a group telegram of 15 bytes"},
        {&abb, {}, "EIBModules->perform_module_eiblistener_ip_ABB the peer has performed an unexpected shutdown"},
        {&siemens, hvratest::siemens_datagram(connect), "Transport_Control_Field is different from 0"},
        {&siemens, hvratest::siemens_datagram(no_length), "does not match its data length field 0"},
        {&siemens, bytes("06 10 05 30 00 13 29 00 BC D0 11 05 0A 04 03 00 80 0C"),
         "datagram of 18 bytes is shorter than the 2 data bytes it announces"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(hex(r.datagram));
        ASSERT_TRUE(r.to->send(r.datagram));
        EXPECT_TRUE(printed_soon(r.line));
    }

    // Then the good ones: a value in the APCI byte, data bytes, a response, a 2-level section.
    KnxTelegram on{.group = g123, .apci = 0x81};
    KnxTelegram level{.group = g124, .apci = 0x80, .data = {0x0C, 0x1A}};
    KnxTelegram off_response{.group = g123, .apci = 0x40};
    KnxTelegram floor{.group = static_cast<uint16_t>((3 << 11) | 1029), .apci = 0x80, .data = {0x7F}};
    ASSERT_TRUE(abb.send(hvratest::abb_datagram(on)));
    ASSERT_TRUE(hvratest::wait_until([&] { return received().size() == 1; }));
    ASSERT_TRUE(siemens.send(hvratest::siemens_datagram(level)));
    ASSERT_TRUE(hvratest::wait_until([&] { return received().size() == 2; }));
    ASSERT_TRUE(abb.send(hvratest::abb_datagram(off_response)));
    ASSERT_TRUE(hvratest::wait_until([&] { return received().size() == 3; }));
    ASSERT_TRUE(abb_set.send(hvratest::abb_datagram(floor)));
    ASSERT_TRUE(hvratest::wait_until([&] { return received().size() == 4; }));
    const auto r = received();
    EXPECT_EQ(r[0].params, (std::vector<std::string>{"1/2/3", "901", "1"}));
    EXPECT_EQ(r[1].params, (std::vector<std::string>{"1/2/4", "902", *decode_payload(7, "0C1A")}));
    EXPECT_EQ(r[2].params, (std::vector<std::string>{"1/2/3", "901", "0"}));
    EXPECT_EQ(r[3].params, (std::vector<std::string>{"3/1029", "903", "127"}));
    EXPECT_TRUE(gateway_.printed("EIBModules->perform_module_eiblistener_ip_ABB Decoded datagram from EIB/KNX "
                                 "'RECDGRAM|SOURCEPHYSICALADDRESS_UNKNOWN|1/2/3|MULTICASTGROUP|0|01\n'"));
    EXPECT_TRUE(gateway_.printed("RECDGRAM|SOURCEPHYSICALADDRESS_UNKNOWN|1/2/4|MULTICASTGROUP|2|0C1A"));
    // The listeners lived through the refused ones.
    EXPECT_FALSE(gateway_.printed("has exited, trying to reactivate it"));
}

TEST_F(EibIpChildren, InvalidPropertiesEndTheChildrenWithinTheRestartLimit) {
    ASSERT_NO_FATAL_FAILURE(start_gateway(kSeedInvalid, 0));
    const std::string abb_listener = "EIBModules->perform_module_eiblistener_ip_ABB error: invalid numeric argument for ";
    const std::string abb_speaker = "EIBModules->perform_module_eibspeaker_ip_ABB error: invalid numeric argument for ";
    const std::string siemens_listener =
        "EIBModules->perform_module_eiblistener_ip_SIEMENS error: invalid numeric argument for ";
    const std::string siemens_speaker =
        "EIBModules->perform_module_eibspeaker_ip_SIEMENS error: invalid numeric argument for ";
    const std::string lines[] = {
        abb_listener + "eib_multicast_port '80', or a system port is used",
        abb_speaker + "eib_multicast_port '80'",
        siemens_speaker + "packet_timetolive '16'",
        abb_listener + "eib_loopbackenable '2'",
        abb_speaker + "eib_loopbackenable '2'",
        siemens_listener + "source physical address device '300'",
        siemens_speaker + "source physical address device '300'",
        abb_listener + "source physical address zone '1x'",
        abb_speaker + "source physical address zone '1x'",
    };
    for (const std::string& line : lines) EXPECT_TRUE(printed_soon(line)) << line;
    // The restarts of the section named exactly ABBIGS count, up to the limit.
    EXPECT_TRUE(printed_soon("has exited, trying to reactivate it..."));
    EXPECT_TRUE(printed_soon("EIBGatewayutil->eibsuitecheck with error: loop counter for ABB connections limit "
                             "reached, stop the cyclical startup of communication sections to avoid out of memory..."));
    // The time-to-live is the speaker's own: the Siemens listener runs on.
    EXPECT_FALSE(gateway_.printed(siemens_listener + "packet_timetolive"));
    EXPECT_TRUE(gateway_.printed("[hvrad] Connected to IP Multicast socket on address '224.0.23.12', port '3671' for "
                                 "incoming"));
}

}  // namespace

namespace {

// knxd's KNXnet/IP routing server as a second, real peer of the Siemens
// layout: a command leaves the speaker and shows on knxd's bus monitor; a
// group write put on knxd's bus comes back over the group to the listener
// and reaches the core.
TEST_F(EibIpChildren, KnxdRoutesSiemensTelegramsBothWays) {
    ASSERT_TRUE(hvratest::installed("knxd", "knxd"));
    ASSERT_TRUE(hvratest::installed("knxtool", "knxd-tools"));
    // knxd takes its own address from the route to the group: give the route a source.
    Process route = Process::start_program("ip", {"ip", "route", "replace", "224.0.0.0/4", "dev", "lo", "src",
                                                  "127.0.0.1"});
    ASSERT_TRUE(hvratest::exited_with(route.wait(), 0));
    Process knxd = Process::start_program(
        "knxd", {"knxd", "-e", "1.1.250", "-E", "1.1.251:5", "-u", "/tmp/knxd", "-R", "-S", "-b", "dummy"});
    ASSERT_TRUE(knxd.ready(hvratest::when("its socket", [] { return hvratest::path_exists("/tmp/knxd"); })));
    Process monitor = Process::start_program("knx bus monitor", {"knxtool", "vbusmonitor1", "local:/tmp/knxd"});
    // The monitor watches once a frame of ours shows on it.
    ASSERT_TRUE(hvratest::wait_until([&] {
        Process write = Process::start_program("knxtool", {"knxtool", "groupswrite", "local:/tmp/knxd", "0/0/1", "1"});
        write.wait();
        return monitor.printed("to 0/0/1");
    }));

    const char* seed =
        "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
        "(1, 'SIEMENSIPR', 'a', 'EIB', 1);"
        "INSERT INTO HVRA_EIB_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES ('X', '1', 1);"
        "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, VALUES_TYPE, MSP, COMMUNICATIONSECTION_ID) VALUES "
        "(901, 'light', 'EIBGROUP', 'EIS_1_Switching', '1/2/3', 1), (902, 'level', 'EIBGROUP', '5', '1/2/4', 1);";
    ASSERT_NO_FATAL_FAILURE(start_gateway(seed, 2));

    EXPECT_EQ(hvracmd("SENDEIBUSSETDATAGRAM", "SIEMENSIPR|1/2/3|1|1"), 0);
    EXPECT_TRUE(hvratest::wait_until([&] { return monitor.printed("L_Busmon: BC 11 02 0A 03 D1 00 81"); }))
        << monitor.output();
    EXPECT_EQ(hvracmd("SENDEIBUSSETDATAGRAM", "SIEMENSIPR|1/2/4|5|21"), 0);
    EXPECT_TRUE(hvratest::wait_until([&] { return monitor.printed("L_Busmon: BC 11 02 0A 04 D3 00 80 0C 1A"); }))
        << monitor.output();

    const auto value_reached = [&](const std::string& address, const std::string& value) {
        for (const auto& r : proxy_.named(fsmreq::RECEIVEEIBUSDATAGRAM))
            if (r.params.size() == 3 && r.params[0] == address && r.params[2] == value) return true;
        return false;
    };
    Process off = Process::start_program("knxtool", {"knxtool", "groupswrite", "local:/tmp/knxd", "1/2/3", "0"});
    EXPECT_TRUE(hvratest::exited_with(off.wait(), 0));
    EXPECT_TRUE(hvratest::wait_until([&] { return value_reached("1/2/3", "0"); }));
    Process level = Process::start_program("knxtool", {"knxtool", "groupwrite", "local:/tmp/knxd", "1/2/4", "0c", "1a"});
    EXPECT_TRUE(hvratest::exited_with(level.wait(), 0));
    EXPECT_TRUE(hvratest::wait_until([&] { return value_reached("1/2/4", *decode_payload(7, "0C1A")); }));
}

}  // namespace
