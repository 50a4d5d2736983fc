// The thermostats' serial link: the daemon with a pseudo-terminal as
// KNXSTAT_SERIALPORT, the test playing the thermostat devices on its master
// side. Each message opens, sets up, writes and closes the line; after each
// call a marker call (21 °C to thermostat 2) follows, so that the bytes
// before the marker's are what the call wrote.
#include <fcntl.h>
#include <termios.h>

#include "hai_settings.h"
#include "haipaneld_test_kit.h"
#include "pseudo_terminal.h"

using namespace haipaneld_test;
using hvratest::HaiPanelSim;
using hvratest::prints;

namespace hai_serial {

constexpr long kCelsius = 31, kHigh = 32, kFahrenheit = 33;
constexpr int kTemperature = 103, kHumidity = 109;

std::string rows() {
    return container_rows(kCelsius, "hvraHaiThermostat", "2", "1", "", haitags::kThermostat) +
           container_rows(kHigh, "hvraHaiThermostat", "256", "1", "", haitags::kThermostat) +
           container_rows(kFahrenheit, "hvraHaiThermostat", "3", "1", "DEGREEE_SCALE=F", haitags::kThermostat);
}

std::string bytes(std::initializer_list<uint8_t> list) { return std::string(list.begin(), list.end()); }

class SerialLink : public Daemon {
protected:
    void start_with(const std::string& serial) {
        ASSERT_NO_FATAL_FAILURE(runner(panel_settings(panel.port(), serial), rows()));
        start();
        ASSERT_TRUE(daemon.ready(prints("0, ")));
        ASSERT_TRUE(hvratest::wait_until([&] { return panel_log_has("HAI Central"); }));
    }
    int roe(long container, int tag, const std::string& value) {
        return call("SERVICE_RUNONELEMENT", {std::to_string(kPanel), "SETVALUE", value, "NO-OPTIONALS", "NO-HASHCODE",
                                             std::to_string(value_id(container, tag))});
    }
    // What the master side got, until `count` bytes are in; the line hangs
    // up between messages, so reads are retried rather than waited out.
    std::string wait_bytes(size_t count) {
        std::string got;
        hvratest::wait_until([&] {
            char buf[64];
            ssize_t n;
            while ((n = read(line.master(), buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
            return got.size() >= count;
        });
        return got;
    }

    HaiPanelSim panel{omnilink_test::kPrivateKey, omnilink_test::kSessionId};
    hvratest::PseudoTerminal line;
};

const std::string kMarker = bytes({0x1C, 0x02, 0x01, 0xE1, 0x7A, 0x00, 0x00, 0x86});


TEST_F(SerialLink, MessagesOnTheLine) {
    fcntl(line.master(), F_SETFL, fcntl(line.master(), F_GETFL) | O_NONBLOCK);
    ASSERT_NO_FATAL_FAILURE(
        start_with("|KNXSTAT_SERIALPORT=" + line.device_path() + "|KNXSTAT_SERIALSPEED=19200"));

    const struct {
        const char* what;
        long container;
        int tag;
        const char* value;
        std::string written;
    } cases[] = {
        {"21 °C to thermostat 2", kCelsius, kTemperature, "21", kMarker},
        {"humidity 45", kCelsius, kHumidity, "45", bytes({0x1C, 0x02, 0x07, 0xE1, 0x2D, 0x00, 0x00, 0xCD})},
        {"humidity beyond 100", kCelsius, kHumidity, "150", bytes({0x1C, 0x02, 0x07, 0xE1, 0x64, 0x00, 0x00, 0x96})},
        {"a temperature beyond 50 °C", kCelsius, kTemperature, "200",
         bytes({0x1C, 0x02, 0x01, 0xE1, 0xB4, 0x00, 0x00, 0x4C})},
        {"70 °F to thermostat 3", kFahrenheit, kTemperature, "70",
         bytes({0x1C, 0x03, 0x01, 0xE1, 0x7A, 0x00, 0x00, 0x85})},
        {"thermostat 256 has no device", kHigh, kTemperature, "21", ""},
        {"a word is no humidity", kCelsius, kHumidity, "abc", ""},
        {"a decimal humidity", kCelsius, kHumidity, "45.5", ""},
        {"the empty temperature", kCelsius, kTemperature, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(roe(c.container, c.tag, c.value), 0);
        ASSERT_EQ(roe(kCelsius, kTemperature, "21"), 0);
        EXPECT_EQ(wait_bytes(c.written.size() + kMarker.size()), c.written + kMarker);
    }

    // The line as the last message left it: 19200 baud, 8N1, raw, no flow
    // control, a read giving up after half a second.
    termios t{};
    ASSERT_TRUE(line.slave_settings(t));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 5);
    EXPECT_TRUE(hvratest::wait_for_syslog("Opened SERIAL PORT AT " + line.device_path() + ", with speed code " +
                                          std::to_string(B19200)));
}

// A speed the thermostat line does not take is told where the settings are
// read, and stays unset; a rate it takes is not told.
TEST(ThermostatSpeed, AnUnknownRateIsToldWhereTheSettingsAreRead) {
    for (const char* given : {"57600", "09600", "9600"})
        EXPECT_EQ(read_hai_settings(std::string("KNXSTAT_SERIALSPEED=") + given).serialspeed,
                  std::string(given) == "9600" ? static_cast<int>(B9600) : -1)
            << given;
    ASSERT_TRUE(hvratest::syslog_caught_up());
    for (const char* told : {"57600", "09600"})
        EXPECT_TRUE(hvratest::syslog_contains(std::string("KNXSTAT_SERIALSPEED <") + told +
                                              "> is no rate of the thermostat line, its speed stays unset"))
            << told;
    EXPECT_FALSE(hvratest::syslog_contains("KNXSTAT_SERIALSPEED <9600>"));
}

// A device path that does not open: the line says so and the call ends.
TEST_F(SerialLink, PortThatWillNotOpen) {
    ASSERT_NO_FATAL_FAILURE(start_with("|KNXSTAT_SERIALPORT=/dev/ttyHAI9"));
    ASSERT_EQ(roe(kCelsius, kTemperature, "21"), 0);
    EXPECT_TRUE(hvratest::wait_for_syslog("Unable to OPEN SERIAL PORT AT /dev/ttyHAI9, with speed code -1"));
}

// Without KNXSTAT_SERIALPORT the serial command objects do nothing: the
// call is seen, no port is opened and the terminal gets nothing.
TEST_F(SerialLink, NoPort) {
    fcntl(line.master(), F_SETFL, fcntl(line.master(), F_GETFL) | O_NONBLOCK);
    ASSERT_NO_FATAL_FAILURE(start_with(""));
    for (int tag : {kTemperature, kHumidity}) ASSERT_EQ(roe(kCelsius, tag, "21"), 0);
    const std::string seen = "ROE Su oggetto Thermostat con ID " + std::to_string(value_id(kCelsius, kHumidity));
    ASSERT_TRUE(hvratest::wait_for_syslog(seen));
    for (const auto& l : hvratest::syslog_lines()) EXPECT_EQ(l.find("SERIAL PORT"), std::string::npos) << l;
    char byte;
    EXPECT_LT(read(line.master(), &byte, 1), 1);
}

}  // namespace hai_serial
