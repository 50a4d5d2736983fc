// What the agent sends and reads: the signing primitive, both request bodies
// byte for byte with their signature texts, the counters, the answers, the
// decryption of the VPN halves and the status-file scan.
#include <gtest/gtest.h>

#include <string>

#include "qhnnet_codec.h"

namespace {

TEST(QhnnetHmac, KnownVector) {
    // RFC 4231, test case 2.
    EXPECT_EQ(computeHmac256("what do ya want for nothing?", "Jefe"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(QhnnetKeys, DerivedPerSerialAndConstant) {
    const ServiceConstants constants{"0123456789a", "bcdef012345", "6789abcdef0"};
    const DeviceKeys keys = deriveKeys("ABC123", "base", constants);
    EXPECT_EQ(keys.deviceKEY, computeHmac256("ABC123:6:0123456789a", "base"));
    EXPECT_EQ(keys.deviceSALT1, computeHmac256("ABC123#6#bcdef012345#base#1", "base"));
    EXPECT_EQ(keys.deviceSALT2, computeHmac256("ABC123$6$6789abcdef0$base$2", "base"));
    EXPECT_NE(deriveKeys("ABC124", "base", constants).deviceKEY, keys.deviceKEY);
}

TEST(QhnnetBodies, EnrolmentBytes) {
    EXPECT_EQ(enrolmentBody("02:11:22:33:44:55", "dvl-ABC123", "QX-1", 1555400000).compact_text(),
              R"({"mac":"02:11:22:33:44:55","s":"dvl-ABC123","exp":0,"exp_https":0,"inp":0,"inp_https":443,)"
              R"("ip":"0.0.0.0","m":"QX-1","ts":1555400000,"vpn":"0.0.0.0","fwv":"1.8.16.1904160918",)"
              R"("exp_aux1":0,"exp_aux2":0,"exp_aux3":0,"exp_aux4":0,"exp_aux5":0,"exp_aux6":0,"exp_aux7":0,)"
              R"("exp_aux8":0,"inp_aux1":0,"inp_aux2":0,"inp_aux3":0,"inp_aux4":0,"inp_aux5":0,"inp_aux6":0,)"
              R"("inp_aux7":0,"inp_aux8":0})");
    const DeviceKeys keys{"k", "salt-one", "salt-two"};
    EXPECT_EQ(enrolmentMessage("ABC", keys, "QX-1", 17), "ABC|salt-one|QX-1|salt-two|17");
}

TEST(QhnnetBodies, HeartbeatBytesAndSignedText) {
    HeartbeatValues values{"ABC", "QX \"1\"", "192.168.1.10", "10.8.0.6", 1555400000, {}};
    values.counters = {"12", "34", "4096", "000"};
    const JsonValue body = heartbeatBody(values);
    EXPECT_EQ(body.compact_text(),
              R"({"s":"ABC","exp":0,"exp_https":0,"inp":0,"inp_https":443,"ip":"192.168.1.10","m":"QX \"1\"",)"
              R"("ts":1555400000,"vpn":"10.8.0.6","fwv":"1.8.16.1904160918","exp_aux1":0,"exp_aux2":0,)"
              R"("exp_aux3":0,"exp_aux4":0,"exp_aux5":0,"exp_aux6":0,"exp_aux7":0,"exp_aux8":0,"inp_aux1":22,)"
              R"("inp_aux2":0,"inp_aux3":0,"inp_aux4":0,"inp_aux5":0,"inp_aux6":0,"inp_aux7":0,"inp_aux8":0,)"
              R"("rx_eth":12,"tx_eth":34,"rx_vpn":4096,"tx_vpn":0})");
    // 28 texts; the model as it stands, unquoted; the counters unsigned.
    EXPECT_EQ(heartbeatMessage("op", "tok", body),
              "op~ABC~0~0~0~443~192.168.1.10~QX \"1\"~1555400000~10.8.0.6~1.8.16.1904160918~tok"
              "~0~0~0~0~0~0~0~0~22~0~0~0~0~0~0~0");
    EXPECT_NE(heartbeatMessage("op2", "tok", body), heartbeatMessage("op", "tok", body));
    EXPECT_NE(heartbeatMessage("op", "tok2", body), heartbeatMessage("op", "tok", body));
}

TEST(QhnnetBodies, ForwardingRule) {
    EXPECT_EQ(forwardingRuleBody("10.8.0.6", 443, "ABC", "vpn.test").compact_text(),
              R"({"DEVICE_ADDRESS":"10.8.0.6","DEVICE_PORT":443,"GATEWAY_PORT":64999,"RULE_NAME":"ABC",)"
              R"("SERVER_NAME":"vpn.test"})");
}

TEST(QhnnetBodies, CounterValues) {
    const struct {
        const char* text;
        long long value;
    } cases[] = {
        {"4096", 4096}, {"000", 0},  {"0", 0},        {"", 0},   {"-5", 0},
        {"12,3", 0},    {"1e5", 0},  {"7,\"x\":1", 0}, {" 7", 0}, {"99999999999999999999", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(counterValue(c.text), c.value) << c.text;
}

TEST(QhnnetAnswers, Enrolment) {
    const EnrolmentAnswer good = readEnrolmentAnswer(R"({"token":"t","opkey":"o","other":1})");
    EXPECT_TRUE(good.parsed);
    EXPECT_EQ(good.token, "t");
    EXPECT_EQ(good.opkey, "o");
    const EnrolmentAnswer numbers = readEnrolmentAnswer(R"({"token":5})");
    EXPECT_TRUE(numbers.parsed);
    EXPECT_EQ(numbers.token, std::nullopt) << "only a text is a token";
    EXPECT_EQ(numbers.opkey, std::nullopt);
    for (const char* text : {"", "PANIC", "[1]", "\"t\"", "{\"token\":"}) {
        const EnrolmentAnswer bad = readEnrolmentAnswer(text);
        EXPECT_FALSE(bad.parsed) << text;
        EXPECT_FALSE(bad.error.empty()) << text;
    }
}

TEST(QhnnetAnswers, VpnConfigAndHeartbeat) {
    const VpnConfigAnswer full = readVpnConfigAnswer(R"({"message":"m","server":"vpn.test"})");
    EXPECT_EQ(full.message, "m");
    EXPECT_EQ(full.server, "vpn.test");
    EXPECT_EQ(readVpnConfigAnswer(R"({"message":"m"})").server, std::nullopt);
    EXPECT_EQ(readVpnConfigAnswer(R"({"server":null})").server, std::nullopt);
    EXPECT_FALSE(readVpnConfigAnswer("oops").parsed);
    EXPECT_EQ(heartbeatAnswerError(R"({"ok":true})"), "");
    EXPECT_EQ(heartbeatAnswerError("[]"), "");
    EXPECT_NE(heartbeatAnswerError("<html>"), "");
}

TEST(QhnnetDecrypt, AesCfbFromBase64) {
    // NIST SP 800-38A, CFB128-AES128, first block.
    const std::string key("\x2b\x7e\x15\x16\x28\xae\xd2\xa6\xab\xf7\x15\x88\x09\xcf\x4f\x3c", 16);
    const std::string iv("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16);
    EXPECT_EQ(decrypt(key, "Oz/ZLrctrSAzNEn46Dz7Sg==", iv),
              std::string("\x6b\xc1\xbe\xe2\x2e\x40\x9f\x96\xe9\x3d\x7e\x11\x73\x93\x17\x2a", 16));
    // Stream mode: a part of the block decrypts to the same first bytes.
    EXPECT_EQ(decrypt(key, "Oz/Z", iv), "\x6b\xc1\xbe");
    EXPECT_EQ(decrypt(key, "", iv), "");
    EXPECT_EQ(decrypt(key, "not base64!", iv), "");
    const std::string salt = "0123456789abcdef" + std::string(32, 'x') + "fedcba9876543210";
    EXPECT_EQ(saltKey(salt), "0123456789abcdef");
    EXPECT_EQ(saltIv(salt), "fedcba9876543210");
}

TEST(QhnnetNetStat, FirstLineWithTheLabel) {
    const std::string status =
        "OpenVPN STATISTICS\nUpdated,2019-04-16 09:18:00\nTUN/TAP read bytes,4096\nTUN/TAP write bytes,77\r\n"
        "TCP/UDP read bytes,10,extra\nTUN/TAP read bytes,1\nEND";
    const struct {
        const char* label;
        NetStatScan::State state;
        const char* value;
    } cases[] = {
        {"TUN/TAP read", NetStatScan::State::Found, "4096"},
        {"TUN/TAP write", NetStatScan::State::Found, "77"},
        {"TCP/UDP read", NetStatScan::State::Found, "10"},
        {"TCP/UDP write", NetStatScan::State::Searching, ""},
        {"END", NetStatScan::State::Searching, ""},  // the label, but no comma
    };
    for (const auto& c : cases) {
        NetStatScan whole(c.label);
        whole.feed(status);
        EXPECT_EQ(whole.finish(), c.state) << c.label;
        EXPECT_EQ(whole.value(), c.value) << c.label;
        NetStatScan bytewise(c.label);
        for (char byte : status) bytewise.feed(std::string_view(&byte, 1));
        EXPECT_EQ(bytewise.finish(), c.state) << c.label;
        EXPECT_EQ(bytewise.value(), c.value) << c.label;
    }
    NetStatScan last("TUN/TAP read");
    last.feed("x\nTUN/TAP read bytes,9");
    EXPECT_EQ(last.finish(), NetStatScan::State::Found) << "the last line needs no line feed";
    EXPECT_EQ(last.value(), "9");
}

TEST(QhnnetNetStat, OverlongLineIsAReadError) {
    NetStatScan scan("TUN/TAP read");
    EXPECT_EQ(scan.feed(std::string(64 * 1024, 'a')), NetStatScan::State::Searching);
    EXPECT_EQ(scan.feed("a"), NetStatScan::State::Failed);
    EXPECT_FALSE(scan.error().empty());
    NetStatScan fits("TUN/TAP read");
    fits.feed(std::string(64 * 1024, 'a') + "\nTUN/TAP read bytes,3\n");
    EXPECT_EQ(fits.state(), NetStatScan::State::Found);
}

}  // namespace
