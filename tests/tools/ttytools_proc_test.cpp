// ttyreader and ttywriter as an installer runs them, on a pseudo-terminal
// whose master plays the device: their command-line checks in order with
// their lines and status, the bytes the writer puts on the line, and what
// the reader prints for the bytes that arrive, until SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <string>
#include <vector>

#include "pseudo_terminal.h"
#include "testsupport.h"

using namespace hvratest;

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
    pid_t pid = -1;
};

ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {built("tools/" + tool)};
    argv.insert(argv.end(), args.begin(), args.end());
    Process p = Process::start_program(tool, argv);
    const int status = p.wait(20s);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, p.output(), p.pid()};
}

// One line of the tools' error writer.
std::string tool_line(const std::string& tool, pid_t pid, const std::string& text) {
    return "\33[1;31m<" + std::to_string(pid) + ">\33[0;39m \33[0;31m" + tool + " " + text + "\33[0;39m\n";
}

std::string lines(const std::string& tool, pid_t pid, const std::vector<std::string>& texts) {
    std::string all;
    for (const auto& t : texts) all += tool_line(tool, pid, t);
    return all;
}

const std::string kReaderUsage =
    "Usage: ttyreader SERIALPORT [/dev/ttyX] MODE [default HEX, other ASCII, BINARY] BAUDRATE [from 50 to 230k] "
    "DATABITS [7,8] PARITY [N=None, O=Odd, E=Even] STOPBITS [1,2]";
const std::string kWriterUsage =
    "Usage: ttywriter SERIALPORT [/dev/ttyX] MODE [default HEX, other ASCII] BAUDRATE [from 50 to 230k] DATABITS "
    "[7,8] PARITY [N=None, O=Odd, E=Even] STOPBITS [1,2] Frame [according with MODE: "
    "'0x120x230x340x450x560x0D0x090x0A' for HEX, 'hello\\n\\t\\r' for ASCII]";

// Both tools check their line arguments alike; every case runs with each
// (the writer with a frame added) and must end with status 1 and exactly
// these lines.
TEST(TtyTools, ArgumentChecksInOrder) {
    PseudoTerminal line;
    const std::string dev = line.device_path();
    const std::string baud = "main->strtol failed with error Success for baud rate parameter ";
    const struct {
        std::vector<std::string> args;  // PORT MODE BAUDRATE DATABITS PARITY STOPBITS
        std::vector<std::string> texts;
    } cases[] = {
        {{"/dev/ttyHVRA-none", "HEX", "1", "1", "X", "9"},
         {"main->stat failed for serial port </dev/ttyHVRA-none> with error No such file or directory"}},
        {{dev, "HEX", "49", "9", "X", "3"}, {baud + "<49>"}},
        {{dev, "HEX", "230401", "8", "N", "1"}, {baud + "<230401>"}},
        {{dev, "HEX", "fast", "8", "N", "1"}, {baud + "<fast>"}},
        {{dev, "HEX", "99999999999", "8", "N", "1"},
         {"main->strtol failed with error Numerical result out of range for baud rate parameter <99999999999>"}},
        {{dev, "HEX", "9600", "9", "X", "3"},
         {"main->strtol failed with error Success for data bits parameter <9>"}},
        {{dev, "HEX", "9600", "8", "X", "3"},
         {"main->strtol failed with error Success for stop bits parameter <3>"}},
        {{dev, "HEX", "9600", "8", "X", "1"}, {"main error on parity parameter <X>, out of range [N,O,E]"}},
        {{dev, "HEX", "9600", "8", "NO", "1"}, {"main error on parity parameter <NO>, out of range [N,O,E]"}},
        // In range but no rate of the line: the set-up refuses it.
        {{dev, "HEX", "12000", "8", "N", "1"},
         {"utility->serial_port_setup error unsupported baud rate", "main->serial_port_setup failed"}},
    };
    for (const std::string tool : {"ttyreader", "ttywriter"}) {
        for (const auto& c : cases) {
            std::vector<std::string> args = c.args;
            if (tool == "ttywriter") args.push_back("0x01");
            SCOPED_TRACE(tool + " " + args[0] + " " + args[2] + " " + args[3] + " " + args[4] + " " + args[5]);
            const ToolRun run = run_tool(tool, args);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, lines(tool, run.pid, c.texts));
        }
    }
}

TEST(TtyTools, UsageOnAWrongArgumentCount) {
    PseudoTerminal line;
    const std::vector<std::string> six = {line.device_path(), "HEX", "9600", "8", "N", "1"};
    std::vector<std::string> seven = six;
    seven.push_back("0x01");
    std::vector<std::string> eight = seven;
    eight.push_back("extra");
    const struct {
        std::string tool;
        std::vector<std::string> args;
        std::string usage;
    } cases[] = {
        {"ttyreader", {six.begin(), six.end() - 1}, kReaderUsage},
        {"ttyreader", seven, kReaderUsage},
        {"ttyreader", {}, kReaderUsage},
        {"ttywriter", six, kWriterUsage},
        {"ttywriter", eight, kWriterUsage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool + " with " + std::to_string(c.args.size()) + " arguments");
        const ToolRun run = run_tool(c.tool, c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, tool_line(c.tool, run.pid, c.usage));
    }
}

// A path that is no terminal: the writer cannot open a folder for writing,
// the reader opens it but cannot set it up.
TEST(TtyTools, PortsThatAreNoSerialLine) {
    ToolRun run = run_tool("ttywriter", {"/tmp", "HEX", "9600", "8", "N", "1", "0x01"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, lines("ttywriter", run.pid,
                             {"utility->serial_port_setup error while opening device '/tmp' with error Is a directory",
                              "main->open_serial_port failed for serial port </tmp> with error Is a directory"}));
    run = run_tool("ttyreader", {"/tmp", "HEX", "9600", "8", "N", "1"});
    EXPECT_EQ(run.status, 1);
    const std::string setup = "utility->serial_port_setup error: tcgetattr failed while getting current options on ";
    EXPECT_NE(run.out.find(setup), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(tool_line("ttyreader", run.pid, "main->serial_port_setup failed")), std::string::npos);
}

TEST(TtyWriter, FramesReachThePeerWhole) {
    std::string longest;
    for (int i = 0; i < 256; ++i) longest += "0x" + std::string(i % 2 ? "5A" : "A5");
    std::string longest_bytes;
    for (int i = 0; i < 256; ++i) longest_bytes += static_cast<char>(i % 2 ? 0x5A : 0xA5);
    const struct {
        std::string mode;
        std::string frame;
        std::string bytes;
    } cases[] = {
        {"HEX", "0x120x230x340x450x560x0D0x090x0A", "\x12\x23\x34\x45\x56\x0D\x09\x0A"},
        {"binary", "0x410x42", "AB"},  // the writer has no BINARY: HEX
        {"ascii", "hello", "hello"},
        {"ASCII", "a\\n", "a\\n"},
        {"HEX", "0x12 0x34", "\x12\x34"},  // out of groups: the ones it has
        {"HEX", longest, longest_bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode + " " + c.frame.substr(0, 40));
        PseudoTerminal line;
        const ToolRun run = run_tool("ttywriter", {line.device_path(), c.mode, "9600", "8", "e", "2", c.frame});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, "");
        // The writer has ended: whatever it wrote is on the line already.
        EXPECT_EQ(line.receive(c.bytes.size()), c.bytes);
        EXPECT_EQ(line.receive(1, 0ms), "");
    }
}

TEST(TtyWriter, RefusedFrames) {
    PseudoTerminal line;
    const struct {
        std::string frame;
        std::string text;
        bool ascii_too = true;  // refused in ASCII as well
    } cases[] = {
        {std::string(1025, 'a'),
         "main->buildframefromparameters incoming frame length <1025> is bigger than internal buffer <1024>, "
         "unsupported"},
        {"", "main->buildframefromparameters incoming frame empty, unsupported"},
        // A mistyped HEX frame is not sent as whatever its digits gave.
        {"0xZZ0x1",
         "main->buildframefromparameters incoming frame '0xZZ0x1' is no HEX frame of 0xHH groups at character <2>, "
         "unsupported",
         false},
        {"0x120x1",
         "main->buildframefromparameters incoming frame '0x120x1' is no HEX frame of 0xHH groups at character <7>, "
         "unsupported",
         false},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"HEX", "ASCII"}) {
            if (!c.ascii_too && std::string(mode) == "ASCII") continue;
            SCOPED_TRACE(std::string(mode) + " " + std::to_string(c.frame.size()));
            const ToolRun run = run_tool("ttywriter", {line.device_path(), mode, "9600", "8", "N", "1", c.frame});
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, lines("ttywriter", run.pid,
                                     {c.text, "main->buildframefromparameters failed, the message will not be sent"}));
        }
    }
    EXPECT_EQ(line.receive(1, 0ms), "");
}

// The reader has set the line up (raw, 9600 bit/s) and reads from now on:
// bytes sent before the set-up would be discarded by it.
ReadySign line_set_up(const PseudoTerminal& line) {
    return when("the reader set the line up", [&line] {
        termios t{};
        return line.slave_settings(t) && cfgetispeed(&t) == B9600 && (t.c_lflag & ICANON) == 0;
    });
}

TEST(TtyReader, PrintsEachModeUntilSigterm) {
    const struct {
        std::string mode;
        std::string printed;
    } cases[] = {
        {"HEX", "0x0D0x0A"},
        {"foo", "0x0D0x0A"},
        {"binary", "0b000011010b00001010"},
        {"ASCII", "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        PseudoTerminal line;
        Process reader = Process::start_program(
            "ttyreader", {built("tools/ttyreader"), line.device_path(), c.mode, "9600", "8", "o", "1"});
        ASSERT_TRUE(reader.ready(line_set_up(line)));
        line.send(std::string("\r"));
        ASSERT_TRUE(reader.ready(prints(c.printed.substr(0, c.printed.size() / 2))));
        line.send(std::string("\n"));
        ASSERT_TRUE(reader.ready(prints(c.printed)));
        EXPECT_TRUE(exited_with(reader.stop(), 0));
        EXPECT_EQ(reader.output(), c.printed);
    }
}

}  // namespace
