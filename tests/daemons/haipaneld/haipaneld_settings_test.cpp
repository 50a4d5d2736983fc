// The panel runner's settings as the controller reads them from OPTIONALP:
// one row per rule of a key, the key's case, the user code's and the port's
// bounds, the key's length rule, the thermostat port and its speeds.
#include <gtest/gtest.h>
#include <termios.h>

#include <optional>
#include <string>

#include "hai_settings.h"

namespace {
const std::string k47 = "00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff";
const omnilink::Key kRead = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
const omnilink::Key kZero{};
}  // namespace

TEST(HaipaneldSettings, Keys) {
    const struct {
        const char* what;
        std::string optionalp;
        int usercode;
        int port;
        bool address;
        omnilink::Key key;
        const char* serialport;  // nullptr: none
        int speed;
    } cases[] = {
        {"nothing set", "", 1, 0, true, kZero, nullptr, -1},
        {"user code 0", "USERCODE=0", 1, 0, true, kZero, nullptr, -1},
        {"user code 300", "USERCODE=300", 255, 0, true, kZero, nullptr, -1},
        {"user code in lower case key", "usercode=42", 42, 0, true, kZero, nullptr, -1},
        {"port 1024", "IP_PORT=1024", 1, 0, true, kZero, nullptr, -1},
        {"port 1025", "IP_PORT=1025", 1, 1025, true, kZero, nullptr, -1},
        {"port no number", "IP_PORT=http", 1, 0, true, kZero, nullptr, -1},
        {"a key of 47 characters", "AUTH_KEY=" + k47, 1, 0, true, kRead, nullptr, -1},
        {"a key of 46 characters", "AUTH_KEY=" + k47.substr(0, 46), 1, 0, true, kZero, nullptr, -1},
        {"a dotted address", "IP_ADDRESS=10.1.2.3", 1, 0, true, kZero, nullptr, -1},
        {"no dotted address", "IP_ADDRESS=panel.lan", 1, 0, false, kZero, nullptr, -1},
        {"thermostat port and speed", "KNXSTAT_SERIALPORT=/dev/ttyS1|KNXSTAT_SERIALSPEED=9600", 1, 0, true, kZero,
         "/dev/ttyS1", B9600},
        {"speeds at both ends", "KNXSTAT_SERIALPORT=/dev/ttyS1|KNXSTAT_SERIALSPEED=38400", 1, 0, true, kZero,
         "/dev/ttyS1", B38400},
        {"a speed not in the table", "KNXSTAT_SERIALPORT=/dev/ttyS1|KNXSTAT_SERIALSPEED=57600", 1, 0, true, kZero,
         "/dev/ttyS1", -1},
        // The system knows 134 and 1800, the table does not; a speed is its text whole.
        {"a system rate not in the table", "KNXSTAT_SERIALSPEED=1800", 1, 0, true, kZero, nullptr, -1},
        {"a speed with a leading zero", "KNXSTAT_SERIALSPEED=09600", 1, 0, true, kZero, nullptr, -1},
        {"a speed with a blank after it", "KNXSTAT_SERIALSPEED=9600 ", 1, 0, true, kZero, nullptr, -1},
        {"NOUSE", "KNXSTAT_SERIALPORT=NOUSE|KNXSTAT_SERIALSPEED=110", 1, 0, true, kZero, nullptr, B110},
        {"a path outside /dev", "KNXSTAT_SERIALPORT=/etc/passwd", 1, 0, true, kZero, nullptr, -1},
        {"a later pair wins", "USERCODE=5|USERCODE=6", 6, 0, true, kZero, nullptr, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HaiSettings s = read_hai_settings(c.optionalp);
        EXPECT_EQ(s.usercode, c.usercode);
        EXPECT_EQ(s.haiipport, c.port);
        EXPECT_EQ(s.haiaddressvalid, c.address);
        EXPECT_EQ(s.haiauthkey, c.key);
        EXPECT_EQ(s.serialport, c.serialport ? std::optional<std::string>(c.serialport) : std::nullopt);
        EXPECT_EQ(s.serialspeed, c.speed);
    }
    const HaiSettings address = read_hai_settings("IP_ADDRESS=10.1.2.3");
    EXPECT_EQ(address.haiipaddress, (std::array<uint8_t, 4>{10, 1, 2, 3}));
}
