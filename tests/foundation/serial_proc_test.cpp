// The serial helpers on pseudo-terminal pairs: our side opens the slave as a
// gateway opens its device node, the test plays the device on the master.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pseudo_terminal.h"
#include "serial.h"
#include "testsupport.h"
#include "unique_fd.h"
#include "logging.h"

using namespace hvratest;

namespace {

// Expects a single write to take all the bytes, which holds for the few bytes sent here. ASSERT
// macros need a function returning void, hence no result to check.
void write_all(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads until `count` bytes came or the peer stays silent for 10 s.
std::string read_some(int fd, size_t count) {
    std::string got;
    while (got.size() < count) {
        pollfd p{fd, POLLIN, 0};
        // A timeout gives 0 and an error -1; both end the loop, and the caller sees a result
        // shorter than it asked for.
        if (poll(&p, 1, 10000) <= 0) break;
        char buf[256];
        // Never asks for more than is still missing, so bytes beyond `count` stay queued for a
        // later read.
        const ssize_t n = read(fd, buf, std::min(sizeof(buf), count - got.size()));
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// One read() once data is there: shows how much a canonical read hands over.
std::string read_once(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return {};
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof(buf));
    // End of file and a read error both come back as an empty string.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Compares field by field instead of the whole struct, so padding bytes cannot make equal settings
// look different.
bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b) &&
           std::memcmp(a.c_cc, b.c_cc, sizeof(a.c_cc)) == 0;
}

// Opens a fresh pseudo-terminal for each test, with the logging globals fixed at known values
// because several tests compare console output.
class SerialPort : public testing::Test {
protected:
    void SetUp() override {
        ghvra_log_level = 1;
        gverbose = 0;
        port_.reset(open_serial_port(line_.device_path().c_str(), O_RDWR));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on
        // an open port.
        ASSERT_TRUE(port_.valid()) << strerror(errno);
    }
    void TearDown() override {
        ghvra_log_level = saved_level_;
        gverbose = saved_verbose_;
    }
    // Declared before port_, so it is destroyed after it: the slave is closed while the pair still
    // exists.
    PseudoTerminal line_;
    UniqueFd port_;  // the slave, opened through open_serial_port
    const int saved_level_ = ghvra_log_level;
    const int saved_verbose_ = gverbose;
};

TEST_F(SerialPort, HighRatesAreApplied) {
    // The first element names its type so that the list can be deduced; the plain braces after it
    // are converted to that pair type.
    for (const auto& [baud, speed] : {std::pair{57600, B57600}, {115200, B115200}, {230400, B230400}}) {
        ASSERT_EQ(serial_port_setup(port_.get(), read_serial_line({.baud = baud})), 0) << baud;
        termios now{};
        ASSERT_EQ(tcgetattr(port_.get(), &now), 0);
        EXPECT_EQ(cfgetospeed(&now), speed) << baud;
        EXPECT_EQ(cfgetispeed(&now), speed) << baud;
    }
}

TEST_F(SerialPort, RefusedSettingLogsItsTextAndKeepsTheDevice) {
    // A known starting point unlike the refused rows: they ask for other rates, and below also for
    // flow control and cooked modes. Any part applied before the refusal would show up as a
    // difference.
    ASSERT_EQ(serial_port_setup(port_.get(), read_serial_line({.baud = 19200})), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(port_.get(), &before), 0);
    const struct {
        int baud, databits, stopbits;
        char parity;
        const char* text;
    } cases[] = {
        {250000, 8, 1, 'N', "utility->serial_port_setup error unsupported baud rate"},
        {460800, 8, 1, 'N', "utility->serial_port_setup error unsupported baud rate"},
        {9600, 9, 1, 'N', "utility->serial_port_setup error unsupported data size"},
        {9600, 8, 1, 'M', "utility->serial_port_setup error unsupported parity"},
        {9600, 8, 3, 'E', "utility->serial_port_setup error unsupported stop bits"},
    };
    for (const auto& c : cases) {
        int rc = 0;
        SerialLineRead read = read_serial_line({.baud = c.baud,
                                                .databits = c.databits,
                                                .stopbits = c.stopbits,
                                                .parity = c.parity,
                                                .hwcontrol = 1,
                                                .swcontrol = 1});
        // Changed on the refused result too. serial_port_setup gets the whole read, and must act
        // on its refusal without applying the line inside it.
        read.line.raw_input = read.line.raw_output = false;
        const std::string console = capture_stdout([&] { rc = serial_port_setup(port_.get(), read); });
        EXPECT_EQ(rc, -1) << c.text;
        EXPECT_NE(console.find(c.text), std::string::npos) << console;
        termios after{};
        ASSERT_EQ(tcgetattr(port_.get(), &after), 0);
        EXPECT_TRUE(same_settings(before, after)) << c.text;
    }
}

// Whatever the device was left with: a fresh line, or one on which another
// program dropped CRs and turned NLs into CRs.
TEST_F(SerialPort, RawModePassesLineAndFlowBytesBothWays) {
    // The flags are added to whatever the line has at that moment, so the second round starts from
    // the settings the first one applied, plus the two that would alter CR and NL.
    for (const tcflag_t left : {tcflag_t{0}, tcflag_t{IGNCR | INLCR}}) {
        SCOPED_TRACE(left);
        termios before{};
        ASSERT_EQ(tcgetattr(port_.get(), &before), 0);
        before.c_iflag |= left;
        ASSERT_EQ(tcsetattr(port_.get(), TCSANOW, &before), 0);
        ASSERT_EQ(serial_port_setup(port_.get(), SerialLineRecord{.speed = B9600}), 0);
        // NL, CR, XON, XOFF, NL: the bytes a terminal likes to translate or swallow. With NL to
        // CR-NL output the first byte would already come out as two, and with software flow
        // control XON and XOFF would vanish from the input.
        const std::string bytes("\x0a\x0d\x11\x13\x0a", 5);
        write_all(port_.get(), bytes);
        EXPECT_EQ(read_some(line_.master(), bytes.size()), bytes);
        write_all(line_.master(), bytes);
        EXPECT_EQ(read_some(port_.get(), bytes.size()), bytes);
    }
}

TEST_F(SerialPort, CookedInputReadsWholeLines) {
    ASSERT_EQ(serial_port_setup(port_.get(), SerialLineRecord{.speed = B9600, .raw_input = false}), 0);
    // No newline yet, so canonical input holds these two bytes back and joins them with the next
    // write.
    write_all(line_.master(), "ab");
    write_all(line_.master(), "cd\nef\n");
    // Both lines are queued and the buffer has room for them, yet a canonical read stops at the
    // first newline. The second line is left for the next call.
    EXPECT_EQ(read_once(port_.get()), "abcd\n");
    EXPECT_EQ(read_once(port_.get()), "ef\n");
}

TEST_F(SerialPort, ModemStatus) {
    // A pseudo-terminal has no modem lines to read: all of them report low.
    int rc = -2;
    const std::string lines = capture_stdout([&] { rc = serial_port_modemstatus(port_.get()); });
    EXPECT_EQ(rc, 0);
    for (const char* line : {"CTS 0\n", "RNG 0\n", "DSR 0\n", "CAR 0\n", "DTR 0\n", "RTS 0\n"})
        EXPECT_NE(lines.find(line), std::string::npos) << lines;

    // /dev/null opens like a device node but has no terminal settings, so reading them fails.
    const UniqueFd not_a_terminal(open("/dev/null", O_RDWR | O_CLOEXEC));
    const std::string console = capture_stdout([&] { rc = serial_port_modemstatus(not_a_terminal.get()); });
    EXPECT_EQ(rc, -1);
    // Stops at the opening quote of the error text, and includes the descriptor number because the
    // message names the device by it.
    const std::string expected =
        "utility->serial_port_setup error: tcgetattr failed while getting current options "
        "on serial device '" +
        std::to_string(not_a_terminal.get()) + "' with error '";
    EXPECT_NE(console.find(expected), std::string::npos) << console;
    // After the failure no line states may be printed, since none were read.
    EXPECT_EQ(console.find("CTS"), std::string::npos);
}

// The settings must be readable before they can be changed. A descriptor that is no terminal
// therefore fails at that first step, with -1 and a logged reason.
TEST_F(SerialPort, SetupOnSomethingElseThanATerminalFails) {
    const UniqueFd not_a_terminal(open("/dev/null", O_RDWR | O_CLOEXEC));
    int rc = 0;
    const std::string console =
        capture_stdout([&] { rc = serial_port_setup(not_a_terminal.get(), SerialLineRecord{.speed = B9600}); });
    EXPECT_EQ(rc, -1);
    EXPECT_NE(console.find("utility->serial_port_setup error: tcgetattr failed while getting current options on "
                           "serial device"),
              std::string::npos)
        << console;
}

TEST_F(SerialPort, OpenNeverTakesTheDeviceAsControllingTerminal) {
    // A gateway that leads its own session must not get the device's hang-ups
    // as signals: without O_NOCTTY the first terminal it opens becomes its own.
    const std::string name = line_.device_path();
    // The child reports through its exit code: 0 when no controlling terminal was gained, 1 when
    // /dev/tty could be opened, 2 when the port did not open, 3 when setsid failed. It has to be a
    // separate process because setsid would detach the test program itself.
    Process child = Process::fork_function([name] {
        if (setsid() < 0) return 3;
        const UniqueFd port(open_serial_port(name.c_str(), O_RDWR));
        if (!port) return 2;
        // /dev/tty stands for the controlling terminal of the process, so opening it fails exactly
        // when there is none.
        return open("/dev/tty", O_RDWR) < 0 ? 0 : 1;
    });
    EXPECT_TRUE(exited_with(child.wait(), 0)) << child.output();
}

// Runs without the fixture, as it needs no terminal pair, and so saves and restores the log level
// by hand. The checks are all EXPECT, which lets the last line run even after a failure.
TEST(SerialOpen, MissingNodeGivesErrnoAndNoLogLine) {
    const int saved_level = ghvra_log_level;
    ghvra_log_level = 3;
    int rc = 0;
    int saved = 0;
    const std::string console = capture_stdout([&] {
        rc = open_serial_port("/dev/ttyHVRA-none", O_RDWR);
        // Read straight after the call, before ending the capture can overwrite errno.
        saved = errno;
    });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(saved, ENOENT);
    EXPECT_EQ(console, "");
    EXPECT_EQ(close_serial_port(open("/dev/null", O_RDONLY | O_CLOEXEC)), 0);
    ghvra_log_level = saved_level;
}

}  // namespace
