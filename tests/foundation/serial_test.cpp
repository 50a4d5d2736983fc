// The line setting serial_port_setup applies for a section's properties (the
// line read once, then built into the terminal's record), checked on a
// termios value without any device.
#include "serial.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

// A device as a serial port usually starts: cooked, echoing, CR to LF, with
// every flag that the setting is expected to switch off already on (and CR
// dropped, NL turned to CR, as another program may leave it).
termios cooked_device() {
    // The starting state is the opposite of what most checks look for, so a flag that the setting
    // forgets to clear stays visible.
    termios t{};
    t.c_iflag = ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | BRKINT | IUCLC | INPCK;
    t.c_oflag = OPOST | ONLCR | OCRNL;
    t.c_cflag = CS5 | PARENB | PARODD | CSTOPB | CRTSCTS;
    t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN | ECHOK | ECHOCTL;
    // Non-zero values, so that losing or resetting the control characters shows up in the
    // comparison of c_cc.
    t.c_cc[VMIN] = 7;
    t.c_cc[VTIME] = 3;
    // Differs from the 9600 most tests ask for, so a rate that was never applied is noticed.
    cfsetispeed(&t, B1200);
    cfsetospeed(&t, B1200);
    return t;
}

// Holds one of two outcomes: a refusal text with zeroed settings, or a null refusal with settings
// that may be read. Callers check the refusal first.
struct LineSetting {
    termios settings{};
    const char* refusal = nullptr;
};

// Goes the two steps of a real setup without a device: read_serial_line checks the numbers, then
// serial_line_termios builds the record on top of cooked_device.
LineSetting setting(int baud, int databits, int stopbits, char parity, int hw = 0, int sw = 0, bool raw_in = true,
                    bool raw_out = true) {
    SerialLineRead read = read_serial_line(
        {.baud = baud, .databits = databits, .stopbits = stopbits, .parity = parity, .hwcontrol = hw, .swcontrol = sw});
    if (read.refusal != nullptr) return {.refusal = read.refusal};
    // The raw modes are not among the values given to read_serial_line, so they are set on its
    // result before the termios value is built.
    read.line.raw_input = raw_in;
    read.line.raw_output = raw_out;
    return {.settings = serial_line_termios(cooked_device(), read.line)};
}

TEST(SerialLineSettings, EveryListedRateIsAppliedBothWays) {
    const struct {
        int baud;
        speed_t speed;
    } rates[] = {{0, B0},         {50, B50},       {75, B75},         {110, B110},      {134, B134},
                 {150, B150},     {200, B200},     {300, B300},       {600, B600},      {1200, B1200},
                 {1800, B1800},   {2400, B2400},   {4800, B4800},     {9600, B9600},    {19200, B19200},
                 {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};
    for (const auto& r : rates) {
        // serial_speed returns an optional. An empty one compares unequal to any speed, so an
        // unknown rate fails here as well.
        EXPECT_TRUE(serial_speed(r.baud) == r.speed) << r.baud;
        const auto s = setting(r.baud, 8, 1, 'N');
        ASSERT_EQ(s.refusal, nullptr) << r.baud;
        EXPECT_EQ(cfgetispeed(&s.settings), r.speed) << r.baud;
        EXPECT_EQ(cfgetospeed(&s.settings), r.speed) << r.baud;
    }
}

// Each row but the last has a single bad value, so its text shows which check refused it. Five and
// six data bits are refused although termios can express them.
TEST(SerialLineSettings, UnsupportedValuesAreRefusedWithTheirText) {
    const struct {
        int baud, databits, stopbits;
        char parity;
        const char* refusal;
    } cases[] = {
        {250000, 8, 1, 'N', "utility->serial_port_setup error unsupported baud rate"},
        {460800, 8, 1, 'N', "utility->serial_port_setup error unsupported baud rate"},
        {-9600, 8, 1, 'N', "utility->serial_port_setup error unsupported baud rate"},
        {9600, 5, 1, 'N', "utility->serial_port_setup error unsupported data size"},
        {9600, 6, 1, 'N', "utility->serial_port_setup error unsupported data size"},
        {9600, 9, 1, 'N', "utility->serial_port_setup error unsupported data size"},
        {9600, 8, 1, 'M', "utility->serial_port_setup error unsupported parity"},
        {9600, 8, 1, 'S', "utility->serial_port_setup error unsupported parity"},
        {9600, 8, 1, '\0', "utility->serial_port_setup error unsupported parity"},
        {9600, 8, 0, 'N', "utility->serial_port_setup error unsupported stop bits"},
        {9600, 8, 3, 'N', "utility->serial_port_setup error unsupported stop bits"},
        // The first refused value names the failure.
        {460800, 9, 3, 'M', "utility->serial_port_setup error unsupported baud rate"},
    };
    for (const auto& c : cases) {
        // Picks the rows in which nothing but the rate is at fault; for the others the rate is a
        // listed one or says nothing about the refusal. 9600 with 9 data bits, for instance, is
        // passed over.
        if (c.databits == 8 && c.stopbits == 1 && c.parity == 'N') {
            EXPECT_FALSE(serial_speed(c.baud).has_value()) << c.baud;
        }
        const auto s = setting(c.baud, c.databits, c.stopbits, c.parity);
        ASSERT_NE(s.refusal, nullptr) << c.baud << ' ' << c.databits << ' ' << c.parity << ' ' << c.stopbits;
        // Compares the characters, since equal literals need not share an address.
        EXPECT_STREQ(s.refusal, c.refusal);
    }
}

// The base value has 5 data bits, odd parity and two stop bits. The row 7, 2, 'E' must therefore
// change the size, clear PARODD and switch INPCK on while CSTOPB remains; lower-case letters count
// the same as upper-case ones.
TEST(SerialLineSettings, FrameBitsFollowDataSizeParityAndStopBits) {
    const struct {
        int databits, stopbits;
        char parity;
        tcflag_t size;
        bool parenb, parodd, inpck, cstopb;
    } cases[] = {
        {8, 1, 'N', CS8, false, true, false, false}, {7, 2, 'E', CS7, true, false, true, true},
        {7, 1, 'e', CS7, true, false, true, false},  {8, 1, 'O', CS8, true, true, true, false},
        {8, 2, 'o', CS8, true, true, true, true},    {8, 1, 'n', CS8, false, true, false, false},
    };
    for (const auto& c : cases) {
        const auto s = setting(9600, c.databits, c.stopbits, c.parity);
        ASSERT_EQ(s.refusal, nullptr) << c.parity;
        const termios& t = s.settings;
        // The size is a field of several bits, so the whole masked field is compared; testing for
        // one bit could not tell all the sizes apart.
        EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.parity;
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parenb) << c.parity;
        // "N" leaves PARODD as the device had it: without PARENB it has no effect.
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parodd) << c.parity;
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.inpck) << c.parity;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb) << c.parity;
    }
}

// A section's flow controls are on only when exactly 1.
TEST(SerialLineSettings, FlagsAreOnOnlyWhenExactlyOne) {
    // The last row gives 2 and -1, which would both count as true in a plain condition, and still
    // expects flow control to be off.
    const struct {
        int hw, sw;
        bool raw_in, raw_out;
        bool crtscts, xonxoff, cooked_input, opost;
    } cases[] = {
        {1, 1, true, true, true, true, false, false},
        {0, 0, false, false, false, false, true, true},
        {2, -1, false, false, false, false, true, true},
    };
    for (const auto& c : cases) {
        const auto s = setting(9600, 8, 1, 'N', c.hw, c.sw, c.raw_in, c.raw_out);
        ASSERT_EQ(s.refusal, nullptr);
        const termios& t = s.settings;
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.crtscts) << c.hw;
        // The three flags go together: all set or none, so one left over from the base value fails
        // the comparison.
        const tcflag_t xonxoff = IXON | IXOFF | IXANY;
        EXPECT_EQ(t.c_iflag & xonxoff, c.xonxoff ? xonxoff : 0) << c.sw;
        const tcflag_t cooked = ICANON | ECHO | ECHOE | ISIG;
        EXPECT_EQ(t.c_lflag & cooked, c.cooked_input ? cooked : 0) << c.raw_in;
        EXPECT_EQ((t.c_oflag & OPOST) != 0, c.opost) << c.raw_out;
        // Raw is raw through and through: no local or output mode is left.
        if (!c.cooked_input) {
            // Compares the whole word, which also covers IEXTEN, ECHOK and ECHOCTL, flags the mask
            // above leaves out.
            EXPECT_EQ(t.c_lflag, 0u) << c.raw_in;
        }
        if (!c.opost) {
            EXPECT_EQ(t.c_oflag, 0u) << c.raw_out;
        }
    }
}

TEST(SerialLineSettings, FixedPartsAndControlCharacters) {
    // Raw modes are off here, so the checks below show what holds even for a cooked line.
    const auto s = setting(9600, 8, 1, 'N', 0, 0, false, false);
    ASSERT_EQ(s.refusal, nullptr);
    const termios& t = s.settings;
    // Off although output processing stays on: cooked output must not turn NL into CR-NL.
    EXPECT_EQ(t.c_oflag & ONLCR, 0u);
    // Not set in the base value, so it has to be added by the setting; BRKINT in the next check
    // has to go.
    EXPECT_NE(t.c_iflag & IGNBRK, 0u);
    EXPECT_EQ(t.c_iflag & (BRKINT | ICRNL | INLCR | IGNCR | IUCLC), 0u);
    // CREAD enables the receiver, CLOCAL ignores the modem control lines, and HUPCL drops them on
    // the last close. None of them is in the base value.
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL | HUPCL), static_cast<tcflag_t>(CREAD | CLOCAL | HUPCL));
    // Builds the same value as the one setting() started from, so it serves as the baseline for
    // unchanged control characters.
    const termios device = cooked_device();
    EXPECT_EQ(std::memcmp(t.c_cc, device.c_cc, sizeof(t.c_cc)), 0);
}

}  // namespace
