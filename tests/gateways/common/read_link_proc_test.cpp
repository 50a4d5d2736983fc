// The child read loop every bus listener runs: what it logs and does at the
// end of its link and at a failed read, as each family words it, run in a
// forked child over a scripted link. The panel speakers' loop over the
// gateway's pipe, at its end and at a failed read. And a serial port that its
// child opens again, with the one listener and the one speaker that restore
// their line on it, over a pseudo-terminal.
#include "bus_children.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console_run.h"
#include "logging.h"
#include "panel_children.h"
#include "process_under_test.h"
#include "pseudo_terminal.h"
#include "serial_child_fixture.h"

namespace {

using hvratest::ConsoleRun;
using hvratest::run_with_console;

// One read of the scripted link: bytes, the end (empty), or a failure.
struct Step {
    std::string bytes;
    int cause = 0;  // a failed read's errno
};

// What the loop wrote, with the console's colours taken out, as lines.
std::vector<std::string> lines_of(const std::string& console) {
    std::string plain;
    for (size_t i = 0; i < console.size(); ++i) {
        if (console[i] == '\33') {
            while (i < console.size() && console[i] != 'm') ++i;
            continue;
        }
        plain += console[i];
    }
    std::vector<std::string> out;
    for (size_t at = 0; at < plain.size();) {
        const size_t end = plain.find('\n', at);
        out.push_back(plain.substr(at, end - at));
        at = end == std::string::npos ? plain.size() : end + 1;
    }
    return out;
}

// Runs the loop over `script`; a script read to its end ends the child with
// status 7, so that every line before it is the loop's.
ConsoleRun run(std::vector<Step> script, buschild::LinkEnds ends) {
    return run_with_console([&] {
        use_shell_console("");
        gverbose = 0;
        ghvra_log_level = 2;  // warnings too
        size_t next = 0;
        const auto read = [&](uint8_t* bytes, size_t room) -> ssize_t {
            if (next == script.size()) _exit(7);
            const Step& step = script[next++];
            if (step.cause != 0) {
                errno = step.cause;
                return -1;
            }
            const size_t n = std::min(room, step.bytes.size());
            memcpy(bytes, step.bytes.data(), n);
            return static_cast<ssize_t>(n);
        };
        const auto mark = [](const char* what) { return [what] { error("[%s]", what); }; };
        ends.closed = mark("closed");
        ends.failing = mark("failing");
        if (ends.reopen) {
            ends.reopen = mark("reopen");
            ends.drop = mark("drop");
        }
        buschild::read_link("H", 16, read, [](std::span<const uint8_t> got) {
            error("[took %.*s]", static_cast<int>(got.size()), reinterpret_cast<const char*>(got.data()));
        }, ends);
    });
}

int exit_status(const ConsoleRun& r) { return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1; }

// In a forked child that speaks from its gateway's pipe: the console as the
// tests read it, a guard against a child that reads the pipe's end for ever,
// and the read end of a pipe that holds `written` and whose writer has gone
// (the gateway's pipe as its speaker finds it after the gateway went away).
// Ends the child (status 9) when no pipe can be made.
int pipe_left_by_gateway(const std::string& written) {
    use_shell_console("");
    gverbose = 0;
    alarm(30);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) _exit(9);
    if (write(ends[1], written.data(), written.size()) != static_cast<ssize_t>(written.size())) _exit(9);
    close(ends[1]);
    return ends[0];
}

TEST(ReadLink, EachFamilysWordingOfTheEndAndOfAFailedRead) {
    const buschild::LinkEnds plain;
    buschild::LinkEnds as_error;
    as_error.shutdown_is_error = true;
    buschild::LinkEnds quoted;
    quoted.failed_call = "recvfrom";
    quoted.quote_cause = true;
    struct Case {
        const char* what;
        buschild::LinkEnds ends;
        std::vector<Step> script;
        std::vector<std::string> lines;
        int status;
        const char* shutdown_colour = nullptr;  // a warning's yellow, an error's red
    };
    const Case cases[] = {
        {"a cut read is tried again, the end handed on, a failure ends the child",
         plain,
         {{"ab"}, {"", EINTR}, {""}, {"c"}, {"", EIO}},
         {"[took ab]", "H the peer has performed an unexpected shutdown", "[closed]", "[took c]",
          "H read with error Input/output error", "[failing]"},
         1,
         "\33[0;33m"},
        {"the end as an error",
         as_error,
         {{""}},
         {"H the peer has performed an unexpected shutdown", "[closed]"},
         7,
         "\33[0;31m"},
        {"the call named and its cause quoted",
         quoted,
         {{"", EBADF}},
         {"H recvfrom with error 'Bad file descriptor'", "[failing]"},
         1},
        {"a read that fills the whole room is taken whole",
         plain,
         {{"0123456789abcdef"}, {"g"}},
         {"[took 0123456789abcdef]", "[took g]"},
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConsoleRun r = run(c.script, c.ends);
        std::vector<std::string> lines = lines_of(r.console);
        EXPECT_EQ(lines, c.lines) << r.console;
        EXPECT_EQ(exit_status(r), c.status);
        if (c.shutdown_colour != nullptr) {
            EXPECT_NE(r.console.find(std::string(c.shutdown_colour) + "H the peer"), std::string::npos) << r.console;
        }
    }
}

TEST(ReadLink, TheEndCanBeStampedWithTheTime) {
    buschild::LinkEnds stamped;
    stamped.shutdown_timestamp = true;
    const ConsoleRun r = run({{""}}, stamped);
    const std::vector<std::string> lines = lines_of(r.console);
    ASSERT_EQ(lines.size(), 2u) << r.console;
    EXPECT_EQ(lines[0].rfind("H the peer has performed an unexpected shutdown (timestamp ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "[closed]");
}

// The serial listeners' other wordings: a failed read's errno after its
// cause, the end met as a failed read, a read of nothing passed over, and a
// line its child brings back in place, told in the family's words: lost at
// its end and at an I/O error, a cut read read again, and any other failure
// the child's end with its errno.
TEST(ReadLink, TheSerialListenersWordingsAndALinkTheChildBringsBack) {
    buschild::LinkEnds numbered;
    numbered.cause_number = true;
    // A serial listener's line: its end a failure (Elkron, Lintronic), or a
    // read of nothing passed over (Vivaldi).
    const buschild::LinkEnds end_fails = buschild::serial_line_ends(-1, true);
    const buschild::LinkEnds quiet = buschild::serial_line_ends(-1, false);
    buschild::LinkEnds brought_back;
    brought_back.cause_number = true;
    brought_back.reopen = [] {};
    brought_back.reopenable = [](int cause) { return cause == 0 || cause == EIO; };
    brought_back.lost = [](int cause) { error("[lost %d]", cause); };
    struct Case {
        const char* what;
        buschild::LinkEnds ends;
        std::vector<Step> script;
        std::vector<std::string> lines;
        int status;
    };
    const Case cases[] = {
        {"the errno after the cause", numbered, {{"", EPERM}},
         {"H read with error Operation not permitted - 1", "[failing]"}, 1},
        {"the end as a failed read", end_fails, {{"a"}, {""}},
         {"[took a]", "H read failed with error 'end of file'", "[failing]"}, 1},
        {"a failed read beside it", end_fails, {{"", EIO}},
         {"H read failed with error 'Input/output error'", "[failing]"}, 1},
        {"a read of nothing passed over", quiet, {{""}, {"b"}, {""}, {"", EIO}},
         {"[took b]", "H read failed with error 'Input/output error'", "[failing]"}, 1},
        {"the end and a mendable failure brought back, a cut read tried again, another failure ends it",
         brought_back, {{""}, {"c"}, {"", EINTR}, {"", EIO}, {"d"}, {"", EBADF}},
         {"[drop]", "[lost 0]", "[reopen]", "[took c]", "[drop]", "[lost 5]", "[reopen]", "[took d]", "[drop]",
          "H read with error Bad file descriptor - 9"},
         1},
        {"a cut read first, then the end", brought_back, {{"", EINTR}, {"e"}, {""}},
         {"[took e]", "[drop]", "[lost 0]", "[reopen]"}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConsoleRun r = run(c.script, c.ends);
        EXPECT_EQ(lines_of(r.console), c.lines) << r.console;
        EXPECT_EQ(exit_status(r), c.status);
    }
}

// A panel's port opened a try at a time, by its family's count: a failed
// try is told on the first try and then every 30th, an open port starting
// the count again; or (Bentel, Tecnoalarm) every 31st, the count running on
// past an open. A family may announce every try. A device that is no serial
// line is told by its set-up, with the opening's result for the fd.
TEST(ReopenedSerialPort, FailedTriesAreToldByTheFamilysCount) {
    const hvratest::PseudoTerminal line;
    struct Case {
        const char* what;
        buschild::PortTries tries;
        std::vector<std::string> told;  // the tries whose failure was told
        size_t announced;               // "trying to connect" lines
    };
    const Case cases[] = {
        {"every 30th, started again by an open", {.trying = error}, {"[1]", "[31]", "[after the open]", "[set-up]"}, 43},
        {"every 31st, running on past an open", buschild::kRestoredInPlace, {"[1]", "[32]", "[set-up]"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConsoleRun r = run_with_console([&] {
            use_shell_console("");
            gverbose = 0;
            buschild::ReopenedSerialPort port("/nonexistent/tty", "listener", {.speed = B9600}, "O", c.tries);
            port.pause = std::chrono::milliseconds(0);
            for (int i = 1; i <= 40; ++i) {
                error("[%d]", i);
                if (port.open_step()) _exit(8);
            }
            port.device = line.device_path();
            if (!port.open_step() || !port.fd) _exit(8);
            port.lose();
            port.device = "/nonexistent/tty";
            error("[after the open]");
            if (port.open_step()) _exit(8);
            buschild::ReopenedSerialPort not_a_tty(
                "/dev/null", "speaker", {.speed = B9600, .stopbits = 2, .parity = SerialParity::Even}, "O", c.tries);
            not_a_tty.pause = std::chrono::milliseconds(0);
            error("[set-up]");
            if (not_a_tty.open_step() || not_a_tty.fd) _exit(8);
            _exit(0);
        });
        EXPECT_EQ(exit_status(r), 0) << r.console;
        std::vector<std::string> told;
        size_t announced = 0;
        std::string marker;
        for (const std::string& l : lines_of(r.console)) {
            if (l.rfind("[", 0) == 0) marker = l;
            if (l.rfind("O trying to connect to ", 0) == 0) ++announced;
            if (l == "O open_serial_port failed for device /nonexistent/tty (listener)" ||
                l == "O serial_port_setup failed for device /dev/null, fd -2 (speaker)")
                told.push_back(marker);
        }
        EXPECT_EQ(told, c.told) << r.console;
        EXPECT_EQ(announced, c.announced);
    }
}

// A device that keeps failing to open is tried again only after the pause:
// a child that tried at once would spin on open() and flood the log. The
// child gives up counting after 1000 tries, so that a spinning one ends its
// flood on its own.
TEST(ReopenedSerialPort, AFailedTryWaitsOutThePauseBeforeTheNext) {
    hvratest::Process child = hvratest::Process::start_body("port on a missing device", [] {
        use_shell_console("");
        gverbose = 0;
        buschild::ReopenedSerialPort missing("/nonexistent/tty", "listener", {.speed = B9600}, "O");
        for (int i = 0; i < 1000; ++i) {
            error("[try]");
            if (missing.open_step()) return 8;
        }
        for (;;) pause();
    });
    ASSERT_TRUE(child.ready(hvratest::prints("O open_serial_port failed for device /nonexistent/tty (listener)")));
    // The next try is 10 s away: none may come within this window, which is
    // the measure itself, not a wait for a sign.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(lines_of(child.output()),
              (std::vector<std::string>{"[try]", "O open_serial_port failed for device /nonexistent/tty (listener)"}));
}

// A port whose line gives end of file (a USB adapter pulled out does; a
// pseudo-terminal whose reads return at once with nothing stands in for it)
// is lost as one whose read fails with EIO: the child lets it go, says so in
// its family's words, tells the gateway, and opens it again - in place, at
// once: the pause is only a failed try's.
TEST(ReopenedSerialPort, EndOfFileLosesThePortAndItIsOpenedAgain) {
    hvratest::PseudoTerminal line;
    termios mode{};
    ASSERT_EQ(tcgetattr(line.master(), &mode), 0);
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    ASSERT_EQ(tcsetattr(line.master(), TCSANOW, &mode), 0);
    hvratest::Process child = hvratest::Process::start_body("port giving end of file", [&line]() -> int {
        use_shell_console("");
        gverbose = 0;
        ghvra_log_level = 1;  // a loop on the end's warning must not flood the test
        buschild::ReopenedSerialPort port(line.device_path(), "listener", {.speed = B9600}, "O",
                                          buschild::kRestoredInPlace);
        port.pause = std::chrono::hours(1);  // a pause after the loss would outlast the test
        int opens = 0;
        const auto opened = [&] {
            error("[opened]");
            if (++opens < 2) return;
            // Plugged in again: a read waits for bytes, and the panel sends some.
            termios plugged{};
            tcgetattr(port.fd.get(), &plugged);
            plugged.c_cc[VMIN] = 1;
            tcsetattr(port.fd.get(), TCSANOW, &plugged);
            line.send(std::string("cd"));
        };
        // The gateway's lines go to the console, in order with the log's.
        buschild::listen_restoring(STDOUT_FILENO, port,
                                   {.head = "H",
                                    .read_bytes = 16,
                                    .ok_line = "COMMOK\n",
                                    .error_line = "COMMERROR\n",
                                    .take = [](std::span<const uint8_t> got) {
                                        error("[took %.*s]", static_cast<int>(got.size()),
                                              reinterpret_cast<const char*>(got.data()));
                                        return buschild::Took::Kept;
                                    },
                                    .opened = opened,
                                    .lost = [](int cause) { error("[lost %d]", cause); }});
    });
    ASSERT_TRUE(child.ready(hvratest::prints("[took cd]")));
    EXPECT_EQ(lines_of(child.output()), (std::vector<std::string>{"[opened]", "COMMOK", "[lost 0]", "COMMERROR",
                                                                  "[opened]", "COMMOK", "[took cd]"}));
}

// A bad descriptor is a lost port for the listener that waits out the pause,
// and the end of the one that brings its port back in place, with its errno.
TEST(ReopenedSerialPort, ABadDescriptorIsALossOrTheEndAsTheFamilySays) {
    const hvratest::PseudoTerminal line;
    struct Case {
        const char* what;
        buschild::PortTries tries;
        std::vector<std::string> lines;
        int status;
    };
    const Case cases[] = {
        {"after the pause",
         {},
         {"COMMOK", "H read with error Bad file descriptor - trying to restore serial communication", "COMMERROR",
          "[opened again]"},
         7},
        {"in place", buschild::kRestoredInPlace, {"COMMOK", "H read with error Bad file descriptor - 9"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConsoleRun r = run_with_console([&] {
            use_shell_console("");
            gverbose = 0;
            alarm(30);  // a child that went on would wait for the line's bytes for ever
            buschild::ReopenedSerialPort port(line.device_path(), "listener", {.speed = B9600}, "O", c.tries);
            port.pause = std::chrono::milliseconds(0);
            int opens = 0;
            // The gateway's lines go to the console, in order with the log's.
            buschild::listen_restoring(STDOUT_FILENO, port,
                                       {.head = "H",
                                        .read_bytes = 16,
                                        .ok_line = "COMMOK\n",
                                        .error_line = "COMMERROR\n",
                                        .take = [](std::span<const uint8_t>) { return buschild::Took::Kept; },
                                        .opened = [&] {
                                            if (++opens > 1) {
                                                error("[opened again]");
                                                _exit(7);
                                            }
                                            close(port.fd.get());  // behind the port's back: its read fails so
                                        }});
        });
        EXPECT_EQ(lines_of(r.console), c.lines) << r.console;
        EXPECT_EQ(exit_status(r), c.status);
    }
}

// In place, a port that is open is not tried again, a closed one gets one
// try; a write to a closed port is a lost line as an I/O error is, and any
// other failure ends the child in the family's words.
TEST(ReopenedSerialPort, InPlaceTriesAndWrites) {
    const hvratest::PseudoTerminal line;
    const ConsoleRun r = run_with_console([&] {
        use_shell_console("");
        gverbose = 0;
        buschild::ReopenedSerialPort port(line.device_path(), "speaker", {.speed = B9600}, "O",
                                          buschild::kRestoredInPlace);
        port.pause = std::chrono::milliseconds(0);
        const uint8_t bytes[] = {'a', 'b'};
        if (port.write_in_place(bytes, "H", "-") || errno != EBADF) _exit(8);
        if (!port.open_if_closed()) _exit(8);
        const int open_fd = port.fd.get();
        if (!port.open_if_closed() || port.fd.get() != open_fd) _exit(9);
        if (!port.write_in_place(bytes, "H", "-")) _exit(8);
        error("[written]");
        port.lose();
        port.device = "/nonexistent/tty";
        if (port.open_if_closed() || port.fd) _exit(8);
        port.fd.reset(open("/dev/full", O_WRONLY | O_CLOEXEC));
        port.write_in_place(bytes, "H", "- ");
        _exit(0);
    });
    EXPECT_EQ(lines_of(r.console),
              (std::vector<std::string>{"[written]", "O open_serial_port failed for device /nonexistent/tty (speaker)",
                                        "H write failed with error 'No space left on device'- 28"}))
        << r.console;
    EXPECT_EQ(exit_status(r), 1);
}

// A serial line is closed and opened again after its end and after every
// failure its family can mend, a cut read included; any other ends the child.
TEST(ReadLink, ASerialLineIsOpenedAgainUnlessTheCauseCannotBeMended) {
    struct Case {
        const char* what;
        bool names_cause;
        std::vector<Step> script;
        std::vector<std::string> lines;
        int status;
    };
    const Case cases[] = {
        {"end, cut read, mendable failure, then one that is not",
         false,
         {{""}, {"x"}, {"", EINTR}, {"", EIO}, {"", EPERM}},
         {"[drop]", "H the peer has performed an unexpected shutdown - trying to restore serial communication",
          "[reopen]", "[took x]", "[drop]",
          "H read with error Interrupted system call - trying to restore serial communication", "[reopen]", "[drop]",
          "H read with error Input/output error - trying to restore serial communication", "[reopen]", "[drop]",
          "H read with error Operation not permitted - exiting with failure"},
         1},
        {"the end's line naming its cause",
         true,
         {{""}},
         {"[drop]",
          "H the peer has performed an unexpected shutdown - trying to restore serial communication (error Success)",
          "[reopen]"},
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buschild::LinkEnds serial;
        serial.reopen = [] {};
        serial.reopenable = [](int cause) { return cause == 0 || cause == EINTR || cause == EIO; };
        serial.restore_names_cause = c.names_cause;
        const ConsoleRun r = run(c.script, serial);
        EXPECT_EQ(lines_of(r.console), c.lines) << r.console;
        EXPECT_EQ(exit_status(r), c.status);
    }
}

// Every read of the pipe reaches the speaker step whole; a pipe that ends
// (the gateway is gone) or fails leaves its line, lets go of the device and
// ends the child with status 1.
TEST(SpeakerPipe, EachReadIsSpokenAndTheEndOrAFailureEndsTheChild) {
    struct Case {
        const char* what;
        std::string written;  // by the gateway before it went away
        bool unreadable;      // the pipe end is closed before the first read
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a line, then the gateway went away", "ALARM|1\n", false,
         {"[spoke ALARM|1]", "H read failed with error 'end of file'", "[released]"}},
        {"the gateway went away at once", "", false, {"H read failed with error 'end of file'", "[released]"}},
        {"the pipe cannot be read", "", true, {"H read failed with error 'Bad file descriptor'", "[released]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConsoleRun r = run_with_console([&] {
            const int pipe_end = pipe_left_by_gateway(c.written);
            if (c.unreadable) close(pipe_end);
            panelkids::detail::speak_from_pipe(
                pipe_end, "H",
                [](std::span<const char> fresh) {
                    std::string text(fresh.begin(), fresh.end());
                    if (!text.empty() && text.back() == '\n') text.pop_back();
                    error("[spoke %s]", text.c_str());
                },
                [] { error("[released]"); });
        });
        EXPECT_EQ(lines_of(r.console), c.lines) << r.console;
        EXPECT_EQ(exit_status(r), 1);
    }
}

// The one serial speaker that restores its line: each read of the pipe is
// spoken, or each line of it; a write the port refused restores it (its line,
// the pause, the port open again) and the line goes again at once or with the
// next read; a cause that is no lost line ends the child; the end of the pipe
// is said in the family's words. In place, the loss is told in the family's
// words and the port tried once at once, at the start too: a try that fails
// leaves it closed for the next line, which the speaker goes on to.
TEST(RestoringSpeaker, ARefusedWriteRestoresThePortAndTheLineGoesAgain) {
    const hvratest::PseudoTerminal line;
    struct Case {
        const char* what;
        buschild::RestoringSpeaker speaker;  // all but `speak`
        std::string written;                 // by the gateway before it went away
        int refusal;                         // the errno of the first write, 0 for none
        std::vector<std::string> lines;
        bool in_place = false;
        bool by_line = false;
        const char* device = nullptr;  // the port's device from the start, the terminal without
        bool device_goes = false;      // after the refused write
    };
    const Case cases[] = {
        {"again at once",
         {.head = "H", .write_head = "W", .again_at_once = true},
         "L1",
         EIO,
         {"[spoke 'L1' on an open port]",
          "W write failed with error 'Input/output error' - trying to restore serial communication",
          "[spoke '' on an open port after the pause]", "H read failed with error 'end of file'"}},
        {"again with the next read, each read as long as the family's room",
         {.head = "H", .write_head = "W", .room = [] { return size_t{2}; }},
         "L1L2",
         EPIPE,
         {"[spoke 'L1' on an open port]",
          "W write failed with error 'Broken pipe' - trying to restore serial communication",
          "[spoke 'L2' on an open port after the pause]", "H read failed with error 'end of file'"}},
        {"a cause that is no lost line",
         {.head = "H", .write_head = "W"},
         "L1",
         EPERM,
         {"[spoke 'L1' on an open port]", "W write with error Operation not permitted - exiting with failure"}},
        {"the end in the family's words",
         {.head = "H", .write_head = "W", .quote_cause = false, .end_text = "end of the pipe"},
         "",
         0,
         {"H read failed with error end of the pipe"}},
        {"in place, line by line, in the family's words, at once",
         {.head = "H", .write_head = "W"},
         "L1\nL2\n",
         EIO,
         {"[spoke 'L1' on an open port]", "[lost 5]", "[spoke 'L2' on an open port]",
          "H read failed with error 'end of file'"},
         true,
         true},
        {"in place, a try that fails leaves the port closed for the next line",
         {.head = "H", .write_head = "W"},
         "L1\nL2\n",
         EBADF,
         {"[spoke 'L1' on an open port]", "[lost 9]", "O open_serial_port failed for device /nonexistent/tty (speaker)",
          "[spoke 'L2' after the pause]", "H read failed with error 'end of file'"},
         true,
         true,
         nullptr,
         true},
        {"in place, a port missing at the start is tried once",
         {.head = "H", .write_head = "W"},
         "L1\n",
         0,
         {"O open_serial_port failed for device /nonexistent/tty (speaker)", "[spoke 'L1']",
          "H read failed with error 'end of file'"},
         true,
         true,
         "/nonexistent/tty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConsoleRun r = run_with_console([&] {
            const int pipe_end = pipe_left_by_gateway(c.written);
            buschild::ReopenedSerialPort port(c.device != nullptr ? c.device : line.device_path(), "speaker",
                                              {.speed = B9600}, "O",
                                              c.in_place ? buschild::kRestoredInPlace : buschild::PortTries{});
            port.pause = std::chrono::milliseconds(200);
            buschild::RestoringSpeaker speaker = c.speaker;
            std::optional<std::chrono::steady_clock::time_point> refused_at;
            bool refused = false;
            const auto speak = [&](std::string_view fresh) {
                const bool paused = refused_at && std::chrono::steady_clock::now() - *refused_at >= port.pause;
                refused_at.reset();
                error("[spoke '%.*s'%s%s]", static_cast<int>(fresh.size()), fresh.data(),
                      port.fd ? " on an open port" : "", paused ? " after the pause" : "");
                if (refused || c.refusal == 0) return true;
                refused = true;
                refused_at = std::chrono::steady_clock::now();
                if (c.device_goes) port.device = "/nonexistent/tty";
                errno = c.refusal;
                return false;
            };
            if (c.by_line) {
                speaker.speak_line = [&](const std::string& l) { return speak(l); };
                speaker.lost = [](int cause) { error("[lost %d]", cause); };
            } else {
                speaker.speak = [&](std::span<const char> fresh) { return speak({fresh.data(), fresh.size()}); };
            }
            buschild::speak_restoring(pipe_end, port, speaker);
        });
        EXPECT_EQ(lines_of(r.console), c.lines) << r.console;
        EXPECT_EQ(exit_status(r), 1);
    }
}

// The one serial listener that restores its line, its gateway's pipe held by
// the test: the port's reads become the family's; a line that is lost, bytes
// that overflow the family's framer, and a pipe line the gateway refused each
// give COMMERROR and bring the line back (COMMOK) - after the pause, or at
// once for the refused pipe line, whose gateway is waiting.
class RestoringListenerLine : public hvratest::SerialChildFixture {
protected:
    RestoringListenerLine() : SerialChildFixture("/dev/ttyRESTORE0") {}

    // A read of "o" overflows the family's framer; "f" meets a refused pipe line.
    void start_listener(std::chrono::milliseconds pause) {
        const std::string device = line_->path();
        start_writer_on_line("restoring listener", [device, pause](int end) {
            buschild::ReopenedSerialPort port(device, "listener", {.speed = B9600}, "H");
            port.pause = pause;
            const buschild::RestoringListener listener{
                .head = "H",
                .read_bytes = 16,
                .ok_line = "COMMOK\n",
                .error_line = "COMMERROR\n",
                .restore_names_cause = true,
                .take = [&port](std::span<const uint8_t> bytes) {
                    const std::string got(bytes.begin(), bytes.end());
                    if (got == "o") return buschild::Took::Overflowed;
                    if (got != "f") return buschild::Took::Kept;
                    port.lose();  // as a family's step does when the gateway refused its line
                    return buschild::Took::Failed;
                }};
            buschild::listen_restoring(end, port, listener);
        });
    }
};

TEST_F(RestoringListenerLine, ALostLineComesBackAfterThePause) {
    start_listener(std::chrono::milliseconds(300));
    ASSERT_EQ(lines(1), "COMMOK\n");
    line_->unplug();
    ASSERT_EQ(lines(1), "COMMERROR\n");
    line_->plug();
    EXPECT_EQ(lines(1), "COMMOK\n");
    // The hang-up gives EIO, or the end of file when the terminal was hung up first.
    EXPECT_TRUE(child_.printed(" - trying to restore serial communication"));
}

// A line that gives end of file (a USB adapter pulled out does; a terminal
// whose reads return at once with nothing stands in for it) is lost too.
TEST_F(RestoringListenerLine, TheEndOfTheLineLosesItToo) {
    termios mode{};
    ASSERT_EQ(tcgetattr(line_->master(), &mode), 0);
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    ASSERT_EQ(tcsetattr(line_->master(), TCSANOW, &mode), 0);
    start_listener(std::chrono::milliseconds(300));
    // The line gives its end again after each opening: more may have come by now.
    EXPECT_EQ(lines(3).substr(0, 24), "COMMOK\nCOMMERROR\nCOMMOK\n");
    EXPECT_TRUE(child_.printed("H the peer has performed an unexpected shutdown - trying to restore serial "
                               "communication (error Success)"));
}

TEST_F(RestoringListenerLine, BytesThatOverflowTheFramerRestoreTheLineAfterThePause) {
    start_listener(std::chrono::milliseconds(300));
    ASSERT_EQ(lines(1), "COMMOK\n");
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(line_->send({'o'}));
    EXPECT_EQ(lines(2), "COMMERROR\nCOMMOK\n");
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(300));
}

TEST_F(RestoringListenerLine, APipeLineTheGatewayRefusedRestoresTheLineAtOnce) {
    start_listener(std::chrono::hours(1));  // a pause here would outlast the test
    ASSERT_EQ(lines(1), "COMMOK\n");
    ASSERT_TRUE(line_->send({'f'}));
    EXPECT_EQ(lines(2), "COMMERROR\nCOMMOK\n");
}

// A pipe that refuses the link line ends the child after its line.
TEST(RestoringListenerPipe, APipeThatRefusesTheLinkLineEndsTheChild) {
    const hvratest::PseudoTerminal line;
    const ConsoleRun r = run_with_console([&] {
        use_shell_console("");
        gverbose = 0;
        alarm(30);  // a child that went on would wait for the line's bytes for ever
        buschild::ReopenedSerialPort port(line.device_path(), "listener", {.speed = B9600}, "O");
        buschild::listen_restoring(-1, port,
                                   {.head = "H",
                                    .read_bytes = 16,
                                    .ok_line = "COMMOK\n",
                                    .error_line = "COMMERROR\n",
                                    .take = [](std::span<const uint8_t>) { return buschild::Took::Kept; }});
    });
    EXPECT_EQ(lines_of(r.console), (std::vector<std::string>{"H write failed with error Bad file descriptor"}));
    EXPECT_EQ(exit_status(r), 1);
}

}  // namespace
