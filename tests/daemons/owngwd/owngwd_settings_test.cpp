// The runner settings as SetParameter applies them, one table of keys with
// accepted and refused values; EXTRA's nested forms; a link notification
// the gateway does not know; link status changes that the gateway's loop
// reads only after the link has gone on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ClassOpenWebNet_Gateway.h"

namespace {

using Gateway = ClassOpenWebNet_Gateway;

std::string setting(const Gateway& g, const std::string& field) {
    const std::map<std::string, std::function<std::string(const Gateway&)>> fields = {
        {"OwnPassword", [](const Gateway& x) { return x.OwnPassword; }},
        {"GatewayTimeout", [](const Gateway& x) { return std::to_string(x.GatewayTimeout); }},
        {"IPAddress", [](const Gateway& x) { return x.IPAddress; }},
        {"IPPort", [](const Gateway& x) { return std::to_string(x.IPPort); }},
        {"F459Port", [](const Gateway& x) { return std::to_string(x.F459Port); }},
        {"WrappedId", [](const Gateway& x) { return std::to_string(x.WrappedId); }},
        {"SerialPort", [](const Gateway& x) { return x.SerialPort; }},
        {"GatewayPort", [](const Gateway& x) { return std::to_string(x.GatewayPort); }},
        {"CommunicationType", [](const Gateway& x) { return std::to_string(x.CommunicationType); }},
        {"CatchSignal", [](const Gateway& x) { return std::to_string(x.CatchSignal); }},
        {"ReadWho25", [](const Gateway& x) { return std::to_string(x.ReadWho25); }},
        {"ScsOffline", [](const Gateway& x) { return std::to_string(x.Line.ScsOffline); }},
    };
    return fields.at(field)(g);
}

TEST(OwngwdSettingsTest, EachKeyTakesItsValuesAndRefusesOthers) {
    struct Case {
        std::string key, value, field, expected;
    };
    const Case cases[] = {
        {"PASSOWN", "12345", "OwnPassword", "12345"},
        {"passown", "0012345", "OwnPassword", "12345"},  // zeros go, five digits stay
        {"PASSOWN", "001234", "OwnPassword", "61937"},   // four digits left: the default
        {"PASSOWN", "1234", "OwnPassword", "61937"},
        {"PASSOWN", "12a456", "OwnPassword", "61937"},
        {"GTWTIMEOUT", "3599", "GatewayTimeout", "3599"},
        {"GTWTIMEOUT", "3600", "GatewayTimeout", "60"},
        {"GTWTIMEOUT", "0", "GatewayTimeout", "60"},
        {"IP_ADDRESS", "10.0.0.9", "IPAddress", "10.0.0.9"},
        {"IP_PORT", "20001", "IPPort", "20001"},
        {"IP_PORT", "", "IPPort", "20000"},
        {"IP_PORT", "-5", "IPPort", "20000"},
        {"F459_PORT", "4000", "F459Port", "4000"},
        {"WRAPPED_ID", "-1", "WrappedId", "-1"},
        {"WRAPPED_ID", "-2", "WrappedId", "-1"},
        {"WRAPPED_ID", "3", "WrappedId", "3"},
        {"SERIAL_PORT", "/dev/ttyUSB0", "SerialPort", "/dev/ttyUSB0"},
        {"SERIAL_PORT", "/tmp/tty", "SerialPort", "/dev/ttyS4"},
        {"GATEWAYPORT", "45600", "GatewayPort", "45600"},
        {"GATEWAYPORT", "0", "GatewayPort", "-1"},
        {"COMMUNICATION", "3", "CommunicationType", "3"},
        {"COMMUNICATION", "4", "CommunicationType", "1"},
        {"CATCHSIGNAL", "1", "CatchSignal", "1"},
        {"READW25", "0", "ReadWho25", "0"},
        {"SCSOFFLINE", "", "ScsOffline", "1"},
        {"NOSUCHKEY", "1", "IPPort", "20000"},
        {"", "1", "IPPort", "20000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + "=" + c.value);
        Gateway g;
        g.SetParameter(c.key, c.value);
        EXPECT_EQ(setting(g, c.field), c.expected);
    }
}

TEST(OwngwdSettingsTest, ExtraAppliesItsItemsAndNests) {
    struct Case {
        std::string value;
        std::string port, type;
    };
    const Case cases[] = {
        {"IP_PORT=20001#COMMUNICATION=2", "20001", "2"},
        {"IP_PORT 20001#COMMUNICATION 2", "20001", "2"},
        {"IP_PORT", "20000", "1"},  // the unquoted form reaches EXTRA cut at its "="
        {"EXTRA={IP_PORT=20002#COMMUNICATION=3}", "20002", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Gateway g;
        g.SetParameter("EXTRA", c.value);
        EXPECT_EQ(g.IPPort, std::stoi(c.port));
        EXPECT_EQ(g.CommunicationType, std::stoi(c.type));
    }
}

TEST(OwngwdSettingsTest, AnUnknownNotificationChangesNothing) {
    Gateway g;
    g.GatewayStatusElement = std::make_unique<SCSClasses::SCSObjectNode>();
    g.GatewayStatusElement->Msp = "2";
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const unsigned char kind8[] = {8, 0, 0, 0};
    ASSERT_EQ(write(ends[1], kind8, sizeof kind8), 4);
    EXPECT_EQ(g.didReceiveCustomGatewayData(nullptr, ends[0]), 0);
    EXPECT_EQ(g.GatewayStatusElement->Msp, "2");
    close(ends[0]);
    close(ends[1]);
}

// The loop reads a status notification some time after the change: on a
// busy box a drop and the reconnect can both be over by then. The status
// objects must still show that the link was down ("7", then "2"), not stay
// at "1" as if nothing had happened, and the loop must still learn that the
// link left status 255 (its four status requests go out again). The
// elements' ids are 0: their values change, nothing goes to a core.
TEST(OwngwdSettingsTest, ADropOverBeforeItsNotificationIsReadIsStillReported) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> changes;  // (3 read / 4 write, status)
        std::string ok, state;
        bool left_open;
    };
    const Case cases[] = {
        // Both sides break, close and open again before the loop looks.
        {"drop and reconnect", {{3, 1}, {4, 1}, {3, 0}, {4, 0}, {3, 4}, {3, 255}, {4, 4}, {4, 255}}, "1", "2", true},
        {"drop only", {{3, 0}, {4, 0}}, "0", "7", true},
        {"one side only", {{3, 0}, {3, 4}, {3, 255}}, "1", "1", true},
        {"nothing new", {}, "1", "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWebNetClass link;
        link.SetCommunicationType(OpenWebNetClass::kIP);
        ASSERT_EQ(link.EnableWrite(true), 1);
        link.SetStatusRead(OpenWebNetClass::kOpen);
        link.SetStatusWrite(OpenWebNetClass::kOpen);
        Gateway g;
        g.GatewayOkElement = std::make_unique<SCSClasses::SCSObjectNode>();
        g.GatewayStatusElement = std::make_unique<SCSClasses::SCSObjectNode>();
        g.FollowLink(link);
        ASSERT_EQ(g.GatewayOkElement->Msp, "1");
        ASSERT_EQ(g.GatewayStatusElement->Msp, "1");
        g.LinkLeftOpen = false;
        for (const auto& [kind, status] : c.changes) {
            if (kind == 3) link.SetStatusRead(status);
            else link.SetStatusWrite(status);
        }
        // One notification per change, all read now.
        for (size_t i = 0; i < std::max<size_t>(c.changes.size(), 1); ++i) g.FollowLink(link);
        EXPECT_EQ(g.GatewayOkElement->Msp, c.ok);
        EXPECT_EQ(g.GatewayStatusElement->Msp, c.state);
        EXPECT_EQ(g.LinkLeftOpen, c.left_open);
    }
}

}  // namespace
