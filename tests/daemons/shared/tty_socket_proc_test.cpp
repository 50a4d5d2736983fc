// The serial socket on a pseudo-terminal: its status and refusals, the line
// it leaves after Configure in both modes, reads within their limits, Flush
// and the stop flag; and, through the seam that stands in for a real RS485
// driver, the RS485 record per RTS mode and the paths that end in status -5.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <atomic>
#include <string>
#include <vector>

#include "ClassTTYSocket.h"
#include "pseudo_terminal.h"
#include "testsupport.h"

using LIB_TTYSOCKET::ClassTTYSocket;
using LIB_TTYSOCKET::SerialLineRequests;

namespace tty_socket_test {

// A driver that knows RS485 and the modem lines, and records what it was asked.
struct RecordingDriver : SerialLineRequests {
    bool get_fails = false;
    bool set_fails = false;
    bool modem_fails = false;
    // Holds the records that were accepted; a refused one is not added.
    std::vector<serial_rs485> set;
    // CTS starts raised and RTS lowered, so the two queries give different answers at first.
    int modem = TIOCM_CTS;

    int GetRS485(int, serial_rs485& settings) override {
        // The comma expression sets errno and then returns -1, the way a failing ioctl reports.
        if (get_fails) return errno = ENOTTY, -1;
        // The record handed out is all zero, so a flag or delay seen later in SetRS485 was put
        // there by the socket.
        settings = serial_rs485{};
        return 0;
    }
    int SetRS485(int, const serial_rs485& settings) override {
        if (set_fails) return errno = EINVAL, -1;
        set.push_back(settings);
        return 0;
    }
    int GetModemLines(int, int& bits) override {
        if (modem_fails) return errno = EIO, -1;
        bits = modem;
        return 0;
    }
    int SetModemLines(int, int bits) override {
        if (modem_fails) return errno = EIO, -1;
        modem = bits;
        return 0;
    }
};

// A socket on its own pseudo-terminal. The terminal is declared first, so it exists before the
// socket takes its path and is destroyed after the socket.
struct Line {
    hvratest::PseudoTerminal pty;
    ClassTTYSocket tty;
    explicit Line(devlink::StopFlag stop = nullptr) : tty(stop) { tty.SetPort(pty.device_path().c_str()); }
    // Brings the socket from closed to ready. The speed must come before Open, which locks it, and
    // Configure comes last. A failed ASSERT leaves only this method, so the calling test runs on
    // with a recorded failure.
    void ready() {
        ASSERT_TRUE(tty.SetSpeed(57600));
        ASSERT_TRUE(tty.Open());
        ASSERT_TRUE(tty.Configure(false)) << tty.GetErrorString();
    }
};

// The status goes from -3 (closed) through -4 (open but not configured) to 0 (ready) and back to
// -3 on Close. Speed, port and RS485 set-up can be changed only while closed, the data format only
// between Open and Configure.
TEST(TtySocket, StatusAndRefusals) {
    Line line;
    ClassTTYSocket& tty = line.tty;
    const std::string not_closed = "I Do no want change TTY Configuration While Socket isn't closed.";
    char buffer[16];
    // The steps share one socket and depend on their order, since each starts from the state the
    // one before it left. Two delays are packed into one number: 10 before and 100 after read as
    // 10 * 1000 + 100 = 10100.
    const struct {
        const char* what;
        std::function<int()> op;
        int result;
        int status;
        std::string text;  // the error text after it; "" when it does not matter
    } steps[] = {
        {"a new socket is closed", [&] { return tty.GetCommunicationStatus(); }, -3, -3, ""},
        {"no read while closed", [&] { return tty.Read(sizeof buffer, buffer, 0); }, -1, -3, "Communication isn't opened"},
        {"no data format while closed", [&] { return int(tty.SetBitLenght(8)); }, 0, -3, ""},
        {"57600 is a speed", [&] { return int(tty.SetSpeed(57600)); }, 1, -3, ""},
        {"56000 is none", [&] { return int(tty.SetSpeed(56000)); }, 0, -3, ""},
        {"RTS mode 0 is refused", [&] { return int(tty.SetRS485Mode(true, 0, 10, 100)); }, 0, -3, "Wrong RTSMode"},
        {"the RS485 flag stays set", [&] { return int(tty.RS485); }, 1, -3, ""},
        {"a delay before of 0 changes neither", [&] { return int(tty.SetRS485Mode(false, 2, 0, 50)); }, 1, -3, ""},
        {"delays unchanged", [&] { return tty.RTSDelayBefore * 1000 + tty.RTSDelayAfter; }, 10100, -3, ""},
        {"Open", [&] { return int(tty.Open()); }, 1, -4, ""},
        {"no speed once open", [&] { return int(tty.SetSpeed(9600)); }, 0, -4, not_closed},
        {"no port once open", [&] { return int(tty.SetPort("/dev/null")); }, 0, -4, not_closed},
        {"no RS485 set-up once open", [&] { return int(tty.SetRS485Mode(true, 2, 10, 100)); }, 0, -4,
         "Communication must be closed!"},
        {"data bits once open", [&] { return int(tty.SetBitLenght(8)); }, 1, -4, ""},
        {"9 data bits", [&] { return int(tty.SetBitLenght(9)); }, 0, -4, "Wrong DATA Lenght Option."},
        {"3 stop bits", [&] { return int(tty.SetBitStop(3)); }, 0, -4, "Wrong STOP Lenght Option."},
        {"parity 3", [&] { return int(tty.SetParity(3)); }, 0, -4, "Wrong Parity Option."},
        {"no read before Configure", [&] { return tty.Read(sizeof buffer, buffer, 0); }, -1, -4,
         "Communication isn't opened"},
        {"Configure skipped makes it ready", [&] { return int(tty.Configure(true)); }, 1, 0, ""},
        {"no data format once ready", [&] { return int(tty.SetParity(1)); }, 0, 0, ""},
        {"Close", [&] { return int(tty.Close()); }, 1, -3, ""},
        {"the descriptor after Close", [&] { return tty.GetFD(); }, -1, -3, ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.op(), s.result);
        // Checking the status after each step also shows that a refused call leaves it where it
        // was.
        EXPECT_EQ(tty.GetCommunicationStatus(), s.status);
        if (!s.text.empty()) {
            EXPECT_EQ(tty.GetErrorString(), s.text);
        }
    }

    ClassTTYSocket nowhere;
    nowhere.SetPort("/dev/no-such-line");
    EXPECT_FALSE(nowhere.Open());
    // The 2 in the text is ENOENT, the errno left by open.
    EXPECT_EQ(nowhere.GetErrorString(), "ERROR (-1): in ClassTTYSocket::Open(): errno: 2from open: No such file or directory");
    EXPECT_EQ(nowhere.GetCommunicationStatus(), -3);
    // This socket is closed and has no speed either; the missing speed is the reason it reports.
    EXPECT_FALSE(nowhere.Configure(false));
    EXPECT_EQ(nowhere.GetErrorString(), "Missing TTY Speed");
}

// The code and the text are stored apart. SetError replaces the text only when the code changes,
// and ErrorString replaces the text without touching the code.
TEST(TtySocket, ErrorCodesAndTexts) {
    ClassTTYSocket tty;
    tty.SetError(-1);
    EXPECT_EQ(tty.GetErrorString(), "Unknowned Error Code <-1>.\n");
    tty.ErrorString("own text");
    tty.SetError(-1);  // unchanged code: the text stays
    EXPECT_EQ(tty.GetErrorString(), "own text");
    tty.SetError(-202);
    EXPECT_EQ(tty.GetErrorString(), "ERROR: Can't add: Fifo is FULL.");
    // A text longer than 1024 characters is cut to that length.
    tty.ErrorString(std::string(2000, 'e'));
    EXPECT_EQ(tty.GetErrorString(), std::string(1024, 'e'));
    EXPECT_EQ(tty.GetError(), -202);
    EXPECT_STREQ(ClassTTYSocket::GetVersion(), "2.4.0");
}

// The line record of each data format, from a port in cooked mode.
TEST(TtySocket, LineRecord) {
    // The starting record has the settings switched on that the result must not have, so the
    // checks below show that they were cleared and not merely absent.
    termios cooked{};
    cooked.c_iflag = ICRNL | IXON | IXANY | BRKINT | INLCR;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_cflag = CRTSCTS | CS7 | PARENB | PARODD | CSTOPB;
    cooked.c_lflag = ICANON | ECHO | ISIG;
    const struct {
        const char* what;
        int parity, data, stop;
        tcflag_t cflag;  // parity, size and stop bits
        // Input parity checking is switched on only for formats with a parity bit.
        tcflag_t inpck;
    } formats[] = {
        // No parity clears only PARENB: an odd bit left without it is inert.
        {"8N1", 0, 8, 1, PARODD | CS8, 0},
        {"7E2", 2, 7, 2, PARENB | CS7 | CSTOPB, INPCK},
        {"8O1", 1, 8, 1, PARENB | PARODD | CS8, INPCK},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.what);
        // The record is computed from the one passed in, so the formats can be checked without
        // opening a port.
        const termios t = LIB_TTYSOCKET::LineRecord(cooked, B57600, f.parity, f.data, f.stop);
        EXPECT_EQ(cfgetispeed(&t), B57600);
        EXPECT_EQ(cfgetospeed(&t), B57600);
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CSIZE | CSTOPB), f.cflag);
        EXPECT_EQ(t.c_iflag & INPCK, f.inpck);
        // The mask includes CRTSCTS and the expected value does not, so this also checks that
        // hardware flow control is off. CLOCAL makes the line ignore the modem's carrier.
        EXPECT_EQ(t.c_cflag & (CRTSCTS | CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | BRKINT), 0u);
        // With IGNBRK a break on the line is dropped; otherwise it could reach the reader as a
        // zero byte.
        EXPECT_NE(t.c_iflag & IGNBRK, 0u);
        EXPECT_EQ(t.c_lflag, 0u);
        EXPECT_EQ(t.c_oflag, 0u);
        // With VMIN 0 and VTIME 10 a read returns at the first byte or after 10 tenths of a
        // second, so a silent line can't hold it for good.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 10);
    }
}

// The line after Configure in both modes: in RS485 mode (through a driver
// that knows it) flow control is off as in RS232 mode.
TEST(TtySocket, LineAfterConfigure) {
    for (const bool rs485 : {false, true}) {
        SCOPED_TRACE(rs485 ? "RS485" : "RS232");
        Line line;
        RecordingDriver driver;
        // The recording driver takes the RS485 requests, since Configure in RS485 mode fails if
        // they are refused.
        if (rs485) line.tty.SetLineRequests(driver);
        ASSERT_TRUE(line.tty.SetRS485Mode(rs485, 2, 10, 100));
        ASSERT_TRUE(line.tty.SetSpeed(19200));
        ASSERT_TRUE(line.tty.Open());
        // The stop bits go between Open and Configure, the one stretch in which the data format is
        // accepted.
        ASSERT_TRUE(line.tty.SetBitStop(2));
        ASSERT_TRUE(line.tty.Configure(false)) << line.tty.GetErrorString();
        termios t{};
        // The settings are read back from the terminal, so they show what Configure applied to the
        // line.
        ASSERT_TRUE(line.pty.slave_settings(t));
        EXPECT_EQ(cfgetispeed(&t), B19200);
        EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS | CREAD | CLOCAL), tcflag_t(CSTOPB | CREAD | CLOCAL));
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | BRKINT), 0u);
        EXPECT_EQ(t.c_lflag, 0u);
        EXPECT_EQ(t.c_oflag, 0u);
        EXPECT_EQ(t.c_cc[VTIME], 10);
        // The flow-control bytes come through as data.
        line.pty.send("\x11\x13");
        char buffer[8];
        // 0x11 and 0x13 are XON and XOFF. With software flow control on, the terminal would
        // consume them and the read would not get two bytes.
        EXPECT_EQ(line.tty.Read(sizeof buffer, buffer, 1000), 2);
    }
}

TEST(TtySocket, ReadsFlushAndTheStopFlag) {
    Line line;
    line.ready();
    ClassTTYSocket& tty = line.tty;
    char buffer[64] = {};
    // A byte waiting is read at once, within the count.
    line.pty.send("\x11\x13hello");
    // Seven bytes were sent and the count allows four, so the remaining three stay on the line for
    // the next read.
    EXPECT_TRUE(hvratest::wait_until([&] { return tty.Read(4, buffer, 1000) == 4; }));
    EXPECT_EQ(std::string(buffer, 4), std::string("\x11\x13he", 4));
    EXPECT_EQ(tty.GetError(), 0);
    EXPECT_EQ(tty.MicroSecondsRead(sizeof buffer, buffer, 1, 0), 3);
    EXPECT_EQ(std::string(buffer, 3), "llo");
    // Nothing on the line: the time-out's code and text.
    EXPECT_EQ(tty.Read(sizeof buffer, buffer, 100), -1);
    // The read itself returns just -1; the code -303 is what tells a time-out from other failures.
    EXPECT_EQ(tty.GetError(), -303);
    // The text goes on with the errno, so only its beginning is compared.
    EXPECT_EQ(tty.GetErrorString().rfind("ERROR (303): select() Fail. (errno() return:", 0), 0u);

    EXPECT_EQ(tty.Write(3, "abc"), 3);
    EXPECT_EQ(line.pty.receive(3), "abc");

    // 3000 bytes pending: all discarded.
    line.pty.send(std::string(3000, 'x'));
    // Flush discards what has arrived by then, so the test waits until the full 3000 bytes are
    // pending. Otherwise late bytes could turn up after it.
    EXPECT_TRUE(hvratest::wait_until([&] {
        int pending = 0;
        return ioctl(tty.GetFD(), FIONREAD, &pending) == 0 && pending == 3000;
    }));
    EXPECT_TRUE(tty.Flush());
    // Starting at -1 makes sure that the 0 checked below was written by the ioctl.
    int pending = -1;
    ASSERT_EQ(ioctl(tty.GetFD(), FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 0);

    // The socket is given the flag's address, so the flag is declared first and outlives it.
    std::atomic<int> stop{0};
    Line stopped(&stop);
    stopped.ready();
    // The flag is raised on a ready socket. The status turns to -1 with no call on the socket in
    // between, and from then on writing, reading and flushing are refused.
    stop = 1;
    EXPECT_EQ(stopped.tty.GetCommunicationStatus(), -1);
    EXPECT_EQ(stopped.tty.Write(3, "abc"), -1);
    EXPECT_EQ(stopped.tty.Read(sizeof buffer, buffer, 0), -1);
    EXPECT_FALSE(stopped.tty.Flush());
    // The refused write must not have put anything on the line; 50 ms are allowed for a stray byte
    // to show up.
    EXPECT_EQ(stopped.pty.receive(1, std::chrono::milliseconds(50)), "");
}

// The RS485 record per RTS mode, the refusals that leave status -5 and the
// modem lines.
TEST(TtySocket, Rs485AndModemLinesThroughTheSeam) {
    // RTS during sending is set in modes 1 and 2, RTS after sending in modes 1 and 3; mode 4 sets
    // neither.
    const struct {
        int rts_mode;
        uint32_t flags;
    } modes[] = {
        {1, SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND},
        {2, SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND},
        {3, SER_RS485_ENABLED | SER_RS485_RTS_AFTER_SEND},
        {4, SER_RS485_ENABLED},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.rts_mode);
        Line line;
        RecordingDriver driver;
        line.tty.SetLineRequests(driver);
        ASSERT_TRUE(line.tty.SetRS485Mode(true, m.rts_mode, 20, 30));
        line.ready();
        // Configure must hand over the record exactly once.
        ASSERT_EQ(driver.set.size(), 1u);
        EXPECT_EQ(driver.set[0].flags, m.flags);
        // The two delays differ, so swapping them would show.
        EXPECT_EQ(driver.set[0].delay_rts_before_send, 20u);
        EXPECT_EQ(driver.set[0].delay_rts_after_send, 30u);
    }

    // In RS485 mode either failure stops Configure: an unreadable record leaves the socket open at
    // -4, a refused one moves it to -5. In RS232 mode Configure succeeds both times. A record that
    // can't be cleared leaves code 1 and its text as a notice, and a driver without RS485 leaves
    // no error.
    const struct {
        const char* what;
        bool rs485, get_fails, set_fails;
        bool configured;
        int status, code;
        std::string text;
    } refusals[] = {
        {"RS485 unreadable in RS485 mode", true, true, false, false, -4, -1, "Can't Read RS485 Configuration"},
        {"RS485 not accepted", true, false, true, false, -5, -1, "Can't Set up RS485"},
        {"RS485 not cleared: RS232 goes on", false, false, true, true, 0, 1, "Can't Clear Set up RS485"},
        {"no RS485 at all in RS232 mode", false, true, false, true, 0, 0, ""},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        Line line;
        RecordingDriver driver;
        driver.get_fails = r.get_fails;
        driver.set_fails = r.set_fails;
        line.tty.SetLineRequests(driver);
        ASSERT_TRUE(line.tty.SetRS485Mode(r.rs485, 2, 10, 100));
        ASSERT_TRUE(line.tty.SetSpeed(9600));
        ASSERT_TRUE(line.tty.Open());
        EXPECT_EQ(line.tty.Configure(false), r.configured);
        EXPECT_EQ(line.tty.GetCommunicationStatus(), r.status);
        EXPECT_EQ(line.tty.GetError(), r.code);
        if (!r.text.empty()) {
            EXPECT_EQ(line.tty.GetErrorString(), r.text);
        }
    }

    Line line;
    RecordingDriver driver;
    line.tty.SetLineRequests(driver);
    line.ready();
    EXPECT_EQ(line.tty.GetCTS(), 1);
    EXPECT_EQ(line.tty.GetRTS(), 0);
    EXPECT_TRUE(line.tty.SetRTS());
    EXPECT_EQ(line.tty.GetRTS(), 1);
    EXPECT_TRUE(line.tty.ClearRTS());
    // SetRTS and ClearRTS change only their own bit of the lines read before, so CTS is still
    // raised after both.
    EXPECT_EQ(driver.modem, TIOCM_CTS);
    driver.modem_fails = true;
    // A failed query gives 0, the same as a lowered line.
    EXPECT_EQ(line.tty.GetCTS(), 0);
    EXPECT_FALSE(line.tty.SetRTS());
    EXPECT_EQ(line.tty.GetCommunicationStatus(), -5);

    // A pseudo-terminal has no modem lines: the kernel's answer.
    Line plain;
    plain.ready();
    // No driver was set here, so the request goes to the terminal itself, and its refusal also
    // ends in status -5.
    EXPECT_FALSE(plain.tty.SetRTS());
    EXPECT_EQ(plain.tty.GetCommunicationStatus(), -5);
}

}  // namespace tty_socket_test
