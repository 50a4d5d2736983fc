// hvracmd as scripts and the GET CGI see it: command lines in, standard
// output, standard error and exit status out. The local kinds run against a
// fake gateway that records the request text and answers a chosen status
// line; FSMCORE runs against a real core behind a recording proxy.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "client_address.h"
#include "core_fixture.h"
#include "dbsettings_core.h"
#include "fake_gateway.h"
#include "pseudo_terminal.h"
#include "lighttpd_server.h"
#include "hvracmd_utility.h"
#include "recording_proxy.h"
#include "testsupport.h"
#include "logging.h"

using namespace hvratest;

namespace {

// Both run helpers fill this. A status of -1 means the program did not exit by itself, for example
// because a signal ended it; shell_status gives 0 to 255, so such a run can equal no expected
// number.
struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status as the shell sees it
    // Needed where the client prints its own pid in a message: the expected text can then be built
    // exactly, as the quiet TECNOUTLOCAL run does.
    pid_t pid = -1;   // the shell execs the program: its pid is the program's
};

// Fixed paths shared by the runs: the shell truncates them at the start of each one, so a run's
// text must be read before the next begins, and two runs must not overlap. Both helpers send
// standard error to the second file.
const char* kOut = "/tmp/hvracmd.out";
const char* kErr = "/tmp/hvracmd.err";

// Runs the client once and waits for its end. The shell gets the program as $0 and the arguments
// as "$@", so items holding bars, spaces, line breaks or nothing at all reach the client as they
// stand, without being split or expanded.
RunResult hvracmd(const std::vector<std::string>& args, std::chrono::milliseconds timeout = 10s) {
    std::vector<std::string> program = {built("clients/hvracmd/hvracmd")};
    program.insert(program.end(), args.begin(), args.end());
    // The exec replaces the shell with the client. Without it the pid and the wait status would be
    // those of the shell rather than of the program under test.
    const auto argv = in_shell(std::string("exec \"$0\" \"$@\" >") + kOut + " 2>" + kErr, program);
    Process p = Process::start_program("hvracmd", argv);
    const int status = p.wait(timeout);
    // The files are read after the wait, when the client has finished writing them; read earlier
    // they could be cut short.
    RunResult run{read_file(kOut), read_file(kErr), WIFEXITED(status) ? WEXITSTATUS(status) : -1, p.pid()};
    return run;
}

// The same with standard output on a terminal, as a user at the shell has
// it: what the client wrote there, read from the terminal's other side.
RunResult hvracmd_on_terminal(const std::vector<std::string>& args, std::chrono::milliseconds timeout = 10s) {
    // The expected lines end in a bare newline, so this terminal has to hand newlines through
    // unchanged; a carriage return added before them would make the match of the whole output
    // fail.
    PseudoTerminal terminal;
    std::vector<std::string> program = {built("clients/hvracmd/hvracmd")};
    program.insert(program.end(), args.begin(), args.end());
    const auto argv =
        in_shell("exec \"$0\" \"$@\" >" + terminal.device_path() + " 2>" + kErr, program);
    // The client is waited for before anything is read, so its output has to fit in the terminal's
    // buffer. That holds for the handful of lines the tests ask for; a test with much more output
    // would need to read while the client runs.
    Process p = Process::start_program("hvracmd", argv);
    const int status = p.wait(timeout);
    // The master gives every byte the client wrote, then reports the side
    // the client closed at its exit.
    std::string out;
    for (char buffer[512];;) {
        pollfd ready{terminal.master(), POLLIN, 0};
        // A hang-up also makes poll return a positive number, so the read below still runs and
        // drains what is left. Zero means ten seconds without data or hang-up, and a negative
        // value an error; both end the loop with what was collected so far.
        if (poll(&ready, 1, 10000) <= 0) break;
        const ssize_t n = read(terminal.master(), buffer, sizeof buffer);
        // Once the other side is closed and the data is used up, read returns 0 or fails,
        // depending on the platform. Either is the normal end here, so no error is raised.
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return {out, read_file(kErr), WIFEXITED(status) ? WEXITSTATUS(status) : -1, p.pid()};
}

// The status the shell sees for a result number.
int shell_status(int result) { return hvracmd::exit_status(result) & 0xFF; }

// Builds the trace label of a table case. The quotes keep empty arguments and arguments with
// spaces visible: {"-p", ""} becomes hvracmd '-p' ''.
std::string describe(const std::vector<std::string>& args) {
    std::string text = "hvracmd";
    for (const auto& a : args) text += " '" + a + "'";
    return text;
}

// The size is compared first because the subtraction is unsigned: with a tail longer than the text
// it would wrap to a huge position and compare would throw.
bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// An error line as the client writes it without -v ON into a file or a pipe.
std::string error_line(const std::string& text) { return "[hvracmd] " + text + "\n"; }

// Joins count copies with bars, without one at either end: items(3) gives "1|1|1" and items(0)
// gives an empty list.
std::string items(size_t count, const std::string& each = "1") {
    std::string list;
    for (size_t i = 0; i < count; ++i) list += (i ? "|" : "") + each;
    return list;
}

class Hvracmd : public testing::Test {
protected:
    // Makes the directory and nothing in it. A test that wants an answer starts its own gateway
    // there; a path nobody serves leads to the client's connection failure, which several tests
    // rely on.
    void SetUp() override { make_dirs("/tmp/hvra_variables/sockets"); }
};

// ---- Command lines that never reach a socket ---------------------------------------------

TEST_F(Hvracmd, CommandLines) {
    const std::string usage = "Usage: ";
    const std::string banner_head = "\n[hvracmd]. Halvora FSM Daemon Server";
    // The number alone does not tell which step refused a command line. A 505 from parse_cmd_line
    // comes without the result text, while a 505 from main or from parse_parameters ends standard
    // output with it, so each case states both.
    const struct {
        std::vector<std::string> args;
        int result;
        std::string printed;  // a fragment of standard output ("" when it must be empty)
        bool result_text;     // the result text ends standard output
        std::string err;      // a fragment of standard error ("" when it must be empty)
    } cases[] = {
        {{}, 506, "", false, usage},
        {{"-?"}, 506, "", false, usage},
        // Options outside the option string, -h among them, are help asked for.
        {{"-h"}, 506, "", false, usage},
        {{"-x"}, 506, "", false, usage},
        {{"-t", "SOAP", "-u", "http://127.0.0.1/cgi-bin/hvraws", "-f", "SERVICE_TEST", "-h"}, 506, "", false, usage},
        {{"-t", "EIBLOCAL", "-s"}, 506, "", false, usage},  // an option without its value
        {{"-t", "ECHOBUSLOCAL"}, 506, error_line("ECHOBUS requests unsupported!"), false, usage},
        {{"-t", "echobusinternet"}, 506, "ECHOBUS requests unsupported!", false, usage},
        {{"-t", "MARTINLOCAL"}, 506, "MARTIN requests unsupported!", false, usage},
        {{"-t", "IBSINTERNET"}, 506, "IBS requests unsupported!", false, usage},
        {{"-t", "SOLVOLOCAL"}, 506, "SOLVO requests unsupported!", false, usage},
        // An unsupported kind, then a supported one: the last wins.
        {{"-t", "IBSLOCAL", "-t", "EIBINTERNET", "-a", "127.0.0.1", "-d", "1025", "-f", "F", "-p", "a"},
         507,
         "IBS requests unsupported!",
         true,
         ""},
        {{"-t", "SOAP", "-f", "SERVICE_TEST"},
         505,
         error_line("utility->parse_cmd_line malformed request: url and function paremeters required for SOAP"),
         false,
         ""},
        {{"-t", "EIBLOCAL", "-s", "/tmp/s", "-f", "SENDEIBUSSETDATAGRAM"},
         505,
         "utility->parse_cmd_line malformed request: socket, function and request paremeters required for EIBLOCAL",
         false,
         ""},
        {{"-t", "fsmcore", "-f", "SERVICE_TEST", "-p", ""},
         505,
         "socket, function and request paremeters required for FSMCORE",
         false,
         ""},
        {{"-t", "BENTELINTERNET", "-d", "2000", "-f", "F", "-p", "a"},
         505,
         "utility->parse_cmd_line malformed request: address, port, function and request paremeters required for "
         "BENTELINTERNET",
         false,
         ""},
        {{"-t", "EIBLOCAL", "-s", "/tmp/s", "-f", "F", "-p", "a", "left-over"},
         505,
         error_line("utility->parse_cmd_line malformed request"),
         false,
         ""},
        // An unreadable -v or -t ends the parsing; main answers 505 with a result text.
        {{"-t", "SOAP", "-v", "MAYBE", "-u", "http://127.0.0.1/cgi-bin/hvraws", "-f", "SERVICE_TEST"},
         505,
         error_line("main->main error on parsing command line"),
         true,
         ""},
        {{"-t", "KNXLOCAL", "-s", "/tmp/s"}, 505, "main->main error on parsing command line", true, ""},
        {{"-t", "EIBINTERNET", "-a", "127.0.0.1", "-d", "1024", "-f", "F", "-p", "a"},
         502,
         error_line("utility->parse_cmd_line bad parameter: service port must be a number and upper than 1024"),
         false,
         ""},
        {{"-d", "2000x"}, 502, "service port must be a number and upper than 1024", false, ""},
        {{"-t", "SOAP", "-w", "5s"},
         502,
         error_line("utility->parse_cmd_line bad parameter: waittime must be a number"),
         false,
         ""},
        {{"-t", "EIBINTERNET", "-a", "127.0.0.1", "-d", "1025", "-f", "SENDEIBUSSETDATAGRAM", "-p", "a|b|c|d"},
         507,
         error_line("main->main error unimplemented feature"),
         true,
         ""},
        {{"-t", "tutondointernet", "-a", "127.0.0.1", "-d", "45000", "-f", "F", "-p", ""},
         507,
         "main->main error unimplemented feature",
         true,
         ""},
        // A function the kind does not serve: 503, nothing logged.
        {{"-t", "VIVALDILOCAL", "-s", "/tmp/s", "-f", "SENDVIVALDIGETDATAGRAM", "-p", "a"}, 503, "", true, ""},
        {{"-t", "EIBLOCAL", "-s", "/tmp/s", "-f", "SENDLJMARTINDATAGRAM", "-p", "a"}, 503, "", true, ""},
        // A list the core's slots cannot hold is refused, never cut.
        {{"-t", "FSMCORE", "-s", "/tmp/s", "-f", "SERVICE_TEST", "-p", items(49)},
         505,
         "utility->parse_parameters error too many parameters, at most 48 are allowed",
         true,
         ""},
        {{"-t", "EIBLOCAL", "-s", "/tmp/s", "-f", "SENDEIBUSSETDATAGRAM", "-p", "a|" + std::string(512, 'x') + "|c|d"},
         505,
         "utility->parse_parameters error parameter 2 longer than 511 characters",
         true,
         ""},
        // No core listening: the core client's own failure.
        {{"-t", "FSMCORE", "-s", "/tmp/hvra_variables/sockets/hvra_fsmcore.socket", "-f", "SERVICE_TEST", "-p", ""},
         6,
         "FSMCoreutil->fsmcore_requeststatic error opening socket FSMCore clientside for function 'SERVICE_TEST'",
         true,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const RunResult run = hvracmd(c.args);
        EXPECT_EQ(run.status, shell_status(c.result));
        const std::string result = encode_return_value(c.result, ResultTable::CommandLine) + "\n";
        // An empty fragment makes the check strict: standard output must then be exactly the
        // result line, or nothing at all when no result text is due. Otherwise only the presence
        // of the fragment is tested, since other lines may surround it.
        if (c.printed.empty()) {
            EXPECT_EQ(run.out, c.result_text ? result : "");
        }
        // Searching for an empty string succeeds at position 0, so cases without a fragment pass
        // here and depend on the exact comparison above.
        EXPECT_NE(run.out.find(c.printed), std::string::npos) << run.out;
        // The negative half matters as much as the positive one: a line refused during parsing
        // must not print a result that a script could take for an answer.
        if (c.result_text) EXPECT_TRUE(ends_with(run.out, result)) << run.out;
        else EXPECT_EQ(run.out.find("HVCM-"), std::string::npos) << run.out;
        if (c.err.empty()) EXPECT_EQ(run.err, "");
        else EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // The usage is all of standard error: no line of getopt's before it.
        if (c.err == usage) {
            // rfind with position 0 looks at the very start of the text and nowhere else, so it
            // serves as a "begins with" test. The banner itself opens with an empty line, which is
            // part of what must come first.
            EXPECT_EQ(run.err.rfind(banner_head, 0), 0u) << run.err;
        }
    }
}

TEST_F(Hvracmd, UsageNamesEveryLocalKindAndItsSocket) {
    // No argument at all is enough to get the usage, on standard error. The fragments are looked
    // up one by one, so their order and the text between them may change without breaking the
    // test.
    const RunResult run = hvracmd({});
    for (const char* text :
         {"[hvracmd]. Halvora FSM Daemon Server - Command line Tool.", "2.6.16_pellix", "8536", "[-v] -t [options t-based]",
          "hvra_fsmcore.socket", "hvra_eibgateway.socket", "hvra_smstoolgateway.socket", "hvra_lintronicgateway.socket",
          "hvra_tecnoutgateway.socket", "hvra_vivaldigateway.socket", "hvra_bentelgateway.socket",
          "hvra_tutondogateway.socket", "   -h: displays help"})
        EXPECT_NE(run.err.find(text), std::string::npos) << text;
}

// ---- Builders without a gateway ----------------------------------------------------------

// Each builder's function names with their item counts: one item short is the
// builder's message and 505; the right count reaches the gateway's client,
// which finds no gateway and answers its own base + 5.
TEST_F(Hvracmd, ItemCountsOfEveryBuilder) {
    const std::string head = "localclientutil->";
    const std::string tail = " error too few or too much parameters, ";
    // Function names are accepted in either case, as the sendeibusgetdatagram row shows. The last
    // field is the kind's base + 5, for instance 100 + 5 = 105 for EIBLOCAL and 1500 + 5 = 1505
    // for TUTONDOLOCAL.
    const struct {
        const char* kind;
        const char* function;
        size_t count;
        std::string message;
        int no_gateway;
    } cases[] = {
        {"EIBLOCAL", "SENDEIBUSSETDATAGRAM", 4,
         "make_eibuslocal_request" + tail + "SectionName, Destination, EISType, Payload are needed", 105},
        {"EIBLOCAL", "sendeibusgetdatagram", 4,
         "make_eibuslocal_request" + tail + "SectionName, Destination, EISType, Payload are needed", 105},
        {"SMSTOOLLOCAL", "SENDSMSTOOLDATAGRAM", 3,
         "make_smstoollocal_request" + tail + "SectionName, PhoneNumber, Msg are needed", 805},
        {"SMSTOOLLOCAL", "RECVSMSTOOLDATAGRAM", 2, "make_smstoollocal_request" + tail + "PhoneNumber, Msg are needed",
         805},
        {"LINTRONICLOCAL", "SENDLINTRONICDATAGRAM", 4,
         "make_lintroniclocal_request" + tail + "SectionName, Device, Command,  Payload are needed", 1005},
        {"TECNOUTLOCAL", "SENDTECNOUTCOMMANDDATAGRAM", 4,
         "make_tecnoutlocal_request" + tail + "SectionName, UserCode, Command, Payload are needed", 1205},
        {"VIVALDILOCAL", "SENDVIVALDISETDATAGRAM", 11,
         "make_vivaldilocal_request" + tail +
             "SectionName, CentralNumber, RC20Number, RC20OnOff, RC20Volume, RC20High, RC20Low, RC20Channel, RC20Cd, "
             "RC20Track, RC20Tuner are needed",
         905},
        {"BENTELLOCAL", "SENDBENTELCOMMANDDATAGRAM", 4,
         "make_bentellocal_request" + tail + "SectionName, UserCode, Command, Payload are needed", 1305},
        {"TUTONDOLOCAL", "SENDTUTONDOSETDATAGRAM", 4,
         "make_tutondolocal_request" + tail + "SectionName,  ZoneNumber, Command, Payload are needed", 1505},
        {"TUTONDOLOCAL", "SENDTUTONDOGETDATAGRAM", 4,
         "make_tutondolocal_request" + tail + "SectionName, ZoneNumber, Command, Payload are needed", 1505},
    };
    // Items that pass the infrared checks too (a two- and a three-character one).
    const std::vector<std::string> values = {"S", "01", "023", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
    // Takes the first count values, so list(4) is "S|01|023|4". The largest request is 12 items,
    // one more than the 11 of SENDVIVALDISETDATAGRAM, and that is exactly how many values there
    // are; a builder with more items needs a longer table or the index runs past its end.
    auto list = [&](size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i) text += (i ? "|" : "") + values[i];
        return text;
    };
    // Nobody listens at this path. A list with the right count therefore gets as far as the
    // connection and fails there, which proves that the builder accepted it.
    const std::string socket = "/tmp/hvra_variables/sockets/nobody.socket";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.function);
        // Tests both sides of the right count. For SENDSMSTOOLDATAGRAM that is 2 and 4 items
        // around the needed 3, so a check for "at least" or "at most" alone would be caught.
        for (const size_t count : {c.count - 1, c.count + 1}) {
            const RunResult run = hvracmd({"-t", c.kind, "-s", socket, "-f", c.function, "-p", list(count)});
            // The whole output is compared: one error line and the result. A connection error in
            // it would mean that the socket was tried before the items were counted.
            EXPECT_EQ(run.out, error_line(head + c.message) + "HVCM-505\n");
            EXPECT_EQ(run.status, shell_status(505));
        }
        const RunResult run = hvracmd({"-t", c.kind, "-s", socket, "-f", c.function, "-p", list(c.count)});
        // The newline in front of the result makes sure that it stands on a line of its own, after
        // the error lines about the socket.
        EXPECT_TRUE(ends_with(run.out, "\n" + encode_return_value(c.no_gateway, ResultTable::CommandLine) + "\n"))
            << run.out;
        EXPECT_NE(run.out.find("error opening socket"), std::string::npos) << run.out;
        EXPECT_EQ(run.status, shell_status(c.no_gateway));
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(Hvracmd, InfraredDeviceAndCommandFormats) {
    const std::string device = "localclientutil->make_lintroniclocal_request error Device is not in 2-digit-zero-filled format";
    const std::string command =
        "localclientutil->make_lintroniclocal_request error Command is not in 3-digit-zero-filled format";
    // Each list has the four items the builder needs, so the count check passes and the format
    // checks are reached. They answer 502, not the 505 of a wrong count. Device must have two
    // characters and Command three: "1" and "001" fail as a device, "23" and "0023" as a command.
    const struct {
        const char* list;
        std::string out;
        int result;
    } cases[] = {
        {"IR|1|023|x", error_line(device) + "HVCM-502\n", 502},
        {"IR|001|023|x", error_line(device) + "HVCM-502\n", 502},
        {"IR|01|23|x", error_line(command) + "HVCM-502\n", 502},
        {"IR|01|0023|x", error_line(command) + "HVCM-502\n", 502},
        {"IR|1|2|x", error_line(device) + "HVCM-502\n", 502},  // the device is checked first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const RunResult run = hvracmd(
            {"-t", "LINTRONICLOCAL", "-s", "/tmp/none", "-f", "SENDLINTRONICDATAGRAM", "-p", c.list});
        // An exact comparison again: nothing listens at /tmp/none, so the missing connection error
        // shows that a badly formed item is refused before the socket is opened.
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, shell_status(c.result));
    }
}

// The console lines of -v ON: the pid before each line, and the parameter
// list with the kind's secret items hidden; in colour on a terminal only, so
// that a pipe or a file gets the bare text.
TEST_F(Hvracmd, VerboseLinesHideSecretItemsAndAreColouredOnATerminalOnly) {
    // The second item, 123456, is the secret one for this kind and must come out as Not-Printed,
    // while its neighbours stay readable. The socket path has no listener, so the run also yields
    // error lines next to the progress lines.
    const std::vector<std::string> args = {"-v", "on", "-t", "BENTELLOCAL", "-s", "/tmp/none", "-f",
                                           "SENDBENTELCOMMANDDATAGRAM", "-p", "Panel|123456|ARM|1"};
    const std::string pid = "<[0-9]+>";
    // These are pieces of a regular expression, not plain text, so brackets and bars are escaped.
    // The first four are progress lines and the last two errors; the colour choice below depends
    // on that order.
    const std::string lines[] = {
        "\\[hvracmd\\] BENTEL Local request selected", "\\[hvracmd\\] Socket selected: /tmp/none",
        "\\[hvracmd\\] Function selected: SENDBENTELCOMMANDDATAGRAM",
        "\\[hvracmd\\] Parameters selected: Panel\\|Not-Printed\\|ARM\\|1",
        "\\[hvracmd\\] utility->make_localtcpclient_socket connect failed with error 'No such file or "
        "directory' for pid=[0-9]+",
        "\\[hvracmd\\] BENTELGatewayutil->bentelgateway_local_request error opening socket BENTELGateway "
        "clientside for function 'SENDBENTELCOMMANDDATAGRAM'"};
    // Builds the pattern for the complete output. It is used with regex_match, so an additional,
    // missing or reordered line fails the test. The closing result line carries neither pid nor
    // colour, on a terminal as well.
    const auto expected = [&](bool colours) {
        // Frames one line. With colours the pid is bold and the text normal, both in colour k and
        // each followed by a reset; without them the line is just "<pid> text". \33 is the escape
        // character in octal.
        const auto framed = [&](const char* k, const std::string& text) {
            return colours ? std::string("\33\\[1;") + k + "m" + pid + "\33\\[0;39m \33\\[0;" + k + "m" + text +
                                 "\33\\[0;39m\n"
                           : pid + " " + text + "\n";
        };
        std::string all;
        // 32 is green, for the four lines about what was selected; 31 is red, for the two errors.
        // Adding a progress line to the array means moving this limit too.
        for (size_t i = 0; i < std::size(lines); ++i) all += framed(i < 4 ? "32" : "31", lines[i]);
        return std::regex(all + "BENT-1305\n");
    };

    const RunResult to_file = hvracmd(args);
    EXPECT_EQ(to_file.out.find("123456"), std::string::npos) << to_file.out;
    EXPECT_TRUE(std::regex_match(to_file.out, expected(false))) << to_file.out;
    EXPECT_EQ(to_file.status, shell_status(1305));

    // The same arguments again, so the only difference from the run above is where standard output
    // leads; the client has to find out by itself that it is a terminal.
    const RunResult on_terminal = hvracmd_on_terminal(args);
    EXPECT_EQ(on_terminal.out.find("123456"), std::string::npos) << on_terminal.out;
    EXPECT_TRUE(std::regex_match(on_terminal.out, expected(true))) << on_terminal.out;
    EXPECT_EQ(on_terminal.status, shell_status(1305));

    // Without -v ON the progress lines and the pid prefixes are gone, but errors still appear. The
    // comparison is exact, so the user code cannot show up in the output either.
    const RunResult quiet = hvracmd(
        {"-t", "TECNOUTLOCAL", "-s", "/tmp/none", "-f", "SENDTECNOUTCOMMANDDATAGRAM", "-p", "Panel|123456|ARM|1"});
    // The pid in this message is the client's own. It equals the pid of the started process
    // because the shell was replaced by exec.
    const std::string connect_failed = "utility->make_localtcpclient_socket connect failed with error 'No such file "
                                       "or directory' for pid=" + std::to_string(quiet.pid);
    EXPECT_EQ(quiet.out, error_line(connect_failed) + error_line("TECNOUTGatewayutil->tecnoutgateway_local_request error opening socket "
                                    "TECNOUTGateway clientside for function 'SENDTECNOUTCOMMANDDATAGRAM'") +
                             "TECN-1205\n");
}

// ---- Local kinds against a fake gateway ------------------------------------------------------

struct LocalKind {
    // One function of one local kind, with the list given on the command line and the request it
    // must turn into. The base is where the kind's own failure numbers start: 900 makes an
    // unusable answer 907.
    const char* kind;
    const char* function;
    std::string list;
    std::string request;  // the text the gateway receives
    std::string prefix;   // the gateway's answer prefix
    int base;
};

// The request is not simply the list with labels. VIVALDILOCAL gains a "Command: 1" line that no
// item supplies, TUTONDOLOCAL takes the zone before the command but sends them the other way
// round, and its GET request needs a fourth item yet leaves it out. The function name goes out in
// the case it was typed, and an empty line ends each request.
const LocalKind kLocalKinds[] = {
    {"EIBLOCAL", "SENDEIBUSSETDATAGRAM", "ABBIGS|1/2/3|EIS_1_Switching|1",
     "Request: SENDEIBUSSETDATAGRAM\nSectionName: ABBIGS\nDestination: 1/2/3\nEISType: EIS_1_Switching\nPayload: 1\n\n",
     "EIBG-", 100},
    {"EIBLOCAL", "SendEibusGetDatagram", "ABBIGS|1/2/3|EIS_5_Value|0",
     "Request: SendEibusGetDatagram\nSectionName: ABBIGS\nDestination: 1/2/3\nEISType: EIS_5_Value\nPayload: 0\n\n",
     "EIBG-", 100},
    {"SMSTOOLLOCAL", "SENDSMSTOOLDATAGRAM", "GSM|+393331234567|door open",
     "Request: SENDSMSTOOLDATAGRAM\nSectionName: GSM\nTo: +393331234567\nMsg: door open\n\n", "SMST-", 800},
    {"SMSTOOLLOCAL", "RECVSMSTOOLDATAGRAM", "+393331234567|status",
     "Request: RECVSMSTOOLDATAGRAM\nFrom: +393331234567\nMsg: status\n\n", "SMST-", 800},
    {"LINTRONICLOCAL", "SENDLINTRONICDATAGRAM", "IR|01|023|1",
     "Request: SENDLINTRONICDATAGRAM\nSectionName: IR\nDevice: 01\nCommand: 023\nPayload: 1\n\n", "LINT-", 1000},
    {"TECNOUTLOCAL", "SENDTECNOUTCOMMANDDATAGRAM", "TP|123456|PROGRAM_MANAGEMENT_REQUEST|1",
     "Request: SENDTECNOUTCOMMANDDATAGRAM\nSectionName: TP\nUserCode: 123456\nCommand: PROGRAM_MANAGEMENT_REQUEST\n"
     "Payload: 1\n\n",
     "TECG-", 1200},
    {"VIVALDILOCAL", "SENDVIVALDISETDATAGRAM", "V|1|2|1|50|3|4|5|6|7|8",
     "Request: SENDVIVALDISETDATAGRAM\nSectionName: V\nCentralNumber: 1\nCommand: 1\nRC20_Number: 2\n"
     "RC20_OnOff: 1\nRC20_Volume: 50\nRC20_High: 3\nRC20_Low: 4\nRC20_Channel: 5\nRC20_Cd: 6\nRC20_Track: 7\n"
     "RC20_Tuner: 8\n\n",
     "VIVG-", 900},
    {"BENTELLOCAL", "SENDBENTELCOMMANDDATAGRAM", "KYO|123456|ARM|1",
     "Request: SENDBENTELCOMMANDDATAGRAM\nSectionName: KYO\nUserCode: 123456\nCommand: ARM\nPayload: 1\n\n", "BENG-",
     1300},
    {"TUTONDOLOCAL", "SENDTUTONDOSETDATAGRAM", "MR|3|VOLUME|40",
     "Request: SENDTUTONDOSETDATAGRAM\nSectionName: MR\nCommand: VOLUME\nZone_Number: 3\nPayload: 40\n\n", "TUTG-",
     1500},
    {"TUTONDOLOCAL", "SENDTUTONDOGETDATAGRAM", "MR|3|VOLUME|40",
     "Request: SENDTUTONDOGETDATAGRAM\nSectionName: MR\nCommand: VOLUME\nZone_Number: 3\n\n", "TUTG-", 1500},
};

TEST_F(Hvracmd, LocalKindsSendTheirRequestAndReadTheStatusLine) {
    const std::string socket = "/tmp/hvra_variables/sockets/gateway.socket";
    for (const auto& k : kLocalKinds) {
        // The answers as written to the gateway's prefix; "" is the number the
        // client reads, or its own failure (base + 7).
        std::string lower = k.prefix;
        // The label "Response Status" is matched in either case but the prefix is not: the answers
        // built from this lower-case prefix must be refused.
        for (auto& ch : lower) ch = static_cast<char>(tolower(ch));
        // A well-formed prefix that belongs to another gateway. EIBLOCAL needs a different one,
        // since for it EIBG- would be the right answer.
        const std::string other = k.prefix == "EIBG-" ? "DBMG-" : "EIBG-";
        // What is read is the number behind the prefix, whatever its zero padding: 000 and 0000
        // both give 0, and 012 gives 12. A trailing character, a second status line or no status
        // line makes the answer unusable, even where the number in it says success.
        const struct {
            std::string answer;
            int result;  // -1: base + 7
        } answers[] = {
            {"Response Status: " + k.prefix + "000\n\n", 0},
            {"response status: " + k.prefix + "0000\n", 0},
            {"Response Status: " + k.prefix + "012\n\n", 12},
            {"Response Status: " + other + "000\n\n", -1},
            {"Response Status: " + lower + "000\n\n", -1},
            {"Response Status: " + k.prefix + "000x\n\n", -1},
            {"Response Status: " + k.prefix + "000\nResponse Status: " + k.prefix + "000\n", -1},
            {"\n", -1},  // closed without a status line
        };
        for (const auto& a : answers) {
            SCOPED_TRACE(std::string(k.kind) + " " + k.function + " answering " + a.answer);
            // A new gateway for each answer, on the same path, so the recorded requests belong to
            // one run. It must be stopped at the end of the round to free the path for the next.
            FakeGateway gateway;
            ASSERT_NO_FATAL_FAILURE(gateway.start(socket, a.answer));
            const RunResult run = hvracmd({"-t", k.kind, "-s", socket, "-f", k.function, "-p", k.list});
            // A result of -1 stands for the kind's own failure, for example 1000 + 7 = 1007 for
            // LINTRONICLOCAL. Keeping it out of the answers table lets the same rows serve kinds
            // with different bases.
            const int result = a.result >= 0 ? a.result : k.base + 7;
            EXPECT_TRUE(ends_with(run.out, encode_return_value(result, ResultTable::CommandLine) + "\n")) << run.out;
            // Success must be silent apart from the result line. After a failure error lines may
            // come first, so there only the end is checked.
            if (result == 0) {
                EXPECT_EQ(run.out, "HVCM-0000\n");
            }
            EXPECT_EQ(run.status, shell_status(result));
            ASSERT_TRUE(gateway.received(1));
            // Comparing the whole vector checks two things at once: the text byte for byte, and
            // that exactly one request was sent. A client that tried again after a refused answer
            // would fail here.
            EXPECT_EQ(gateway.requests(), std::vector<std::string>{k.request});
            gateway.stop();
        }
    }
}

// Numbers whose low eight bits are zero would read as success to a script.
TEST_F(Hvracmd, ExitStatusOfLargeNumbers) {
    const std::string socket = "/tmp/hvra_variables/sockets/hvra_bentelgateway.socket";
    // A shell sees the low eight bits. 3210 is 12 * 256 + 138 and reads as 138, 1301 is 5 * 256 +
    // 21 and reads as 21. 256 and 3328 = 13 * 256 would read as 0, so they must become 1. The
    // printed prefix follows the number and not the gateway that sent it: BENG-3210 is shown as
    // PESG-3210, and the zero in 0256 is dropped.
    const struct {
        const char* answer;
        const char* printed;
        int status;
    } cases[] = {
        {"Response Status: BENG-3210\n", "PESG-3210\n", 138},
        {"Response Status: BENG-3328\n", "PESG-3328\n", 1},
        {"Response Status: BENG-0256\n", "ECHG-256\n", 1},
        {"Response Status: BENG-1301\n", "BENT-1301\n", 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        FakeGateway gateway;
        ASSERT_NO_FATAL_FAILURE(gateway.start(socket, c.answer));
        const RunResult run = hvracmd(
            {"-t", "BENTELLOCAL", "-s", socket, "-f", "SENDBENTELCOMMANDDATAGRAM", "-p", "KYO|123456|ARM|1"});
        EXPECT_EQ(run.out, c.printed);
        EXPECT_EQ(run.status, c.status);
        gateway.stop();
    }
}

// A request longer than the gateway's one read is refused before it is sent.
TEST_F(Hvracmd, RequestTooLongForTheGatewayIsNotSent) {
    const std::string socket = "/tmp/hvra_variables/sockets/hvra_eibgateway.socket";
    FakeGateway gateway;
    ASSERT_NO_FATAL_FAILURE(gateway.start(socket, "Response Status: EIBG-000\n\n"));
    // 500 characters stay below the limit of 511 for one item, so neither run can fail on the
    // length of an item.
    const std::string payload(500, '7');
    // This run has five items where four are needed. The builder refuses it before connecting, so
    // it leaves no trace at the gateway, which the last check counts on.
    const RunResult run = hvracmd({"-t", "EIBLOCAL", "-s", socket, "-f", "SENDEIBUSSETDATAGRAM", "-p",
                             "ABBIGS|1/2/3|EIS_1_Switching|" + payload + "|x" /* fifth item: 505 */});
    EXPECT_TRUE(ends_with(run.out, "HVCM-505\n")) << run.out;
    // Here the count is right and each item is short enough, but two items of 500 characters with
    // their labels make a request of 1099 bytes. It is the finished request that is too long, so
    // the failure comes from the sending step, as 106.
    const RunResult too_long = hvracmd({"-t", "EIBLOCAL", "-s", socket, "-f", "SENDEIBUSSETDATAGRAM", "-p",
                                  std::string(500, 'S') + "|1/2/3|EIS_1_Switching|" + payload});
    EXPECT_TRUE(ends_with(too_long.out, "EIBG-106\n")) << too_long.out;
    EXPECT_NE(too_long.out.find("send writing request failed with error 'Message too long'"), std::string::npos);
    EXPECT_EQ(too_long.status, 106);
    ASSERT_TRUE(gateway.received(1));
    // One empty entry: a single connection was opened and closed without a byte written. Two
    // entries would mean that the five-item run had connected as well; a non-empty one, that part
    // of the long request was sent.
    EXPECT_EQ(gateway.requests(), std::vector<std::string>{""});
}

// ---- FSMCORE against the core ----------------------------------------------------------------

class HvracmdCore : public coretest::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_core());
        // The core has to be running first, because the proxy is started on the core's own command
        // socket path. From then on the tests use that path as usual and the proxy records what
        // passes.
        proxy_ = RecordingProxy::start(ghvra_fsmcommand_socket_file, "/tmp/core-requests.txt");
    }
    // Sends SERVICE_TEST with the given list. There is no -w here, so the recorded wait time is
    // the client's default.
    RunResult core_request(const std::string& list) {
        return hvracmd({"-t", "FSMCORE", "-s", ghvra_fsmcommand_socket_file, "-f", "SERVICE_TEST", "-p", list});
    }
    RecordingProxy proxy_;
};

TEST_F(HvracmdCore, ItemsBecomeTheRequestsParameters) {
    // An empty list gives a request without parameters, not one empty parameter. An empty item
    // ends the list: "a||b" sends "a" and drops the b behind it.
    const struct {
        std::string list;
        std::vector<std::string> params;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a||b", {"a"}},
        {items(20, "x"), std::vector<std::string>(20, "x")},
    };
    // The proxy's record grows over the cases and is not cleared. Each case must add exactly one
    // request, and this counter is both the expected size before the run and the index of the new
    // entry.
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const RunResult run = core_request(c.list);
        EXPECT_EQ(run.out, "HVCM-0000\n");
        EXPECT_EQ(run.status, 0);
        // The record is polled rather than read at once, as the client may exit before the proxy's
        // entry can be seen.
        ASSERT_TRUE(wait_until([&] { return proxy_.requests().size() == sent + 1; }));
        const auto request = proxy_.requests()[sent++];
        EXPECT_EQ(request.name, "SERVICE_TEST");
        EXPECT_EQ(request.params, c.params);
        // The wait time the client sends when the command line names none.
        EXPECT_EQ(request.waittime, 5);
    }
}

// Forty-eight items pass the list's limits, but the core reads a plain
// request in one 1024-byte block: the client refuses the request whole
// rather than send it cut, and the core never sees it.
TEST_F(HvracmdCore, FortyEightItemsDoNotFitTheCoresBlock) {
    // 48 is the largest count the list check lets through, 49 being refused with 505 in the
    // command line cases. This failure therefore comes from the sending step and has the core
    // client's number 7.
    const RunResult run = core_request(items(48));
    EXPECT_TRUE(ends_with(run.out, "FSMC-007\n")) << run.out;
    EXPECT_NE(run.out.find("FSMCoreutil->fsmcore_requeststatic send writing request failed with error 'Message too "
                           "long' for function 'SERVICE_TEST'"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.status, 7);
    // A short request afterwards shows that the core still answers. It also gives the record
    // something to wait for: had the long request arrived, it would be the first entry and the
    // checks below would fail.
    EXPECT_EQ(core_request("a").status, 0);
    ASSERT_TRUE(wait_until([&] { return proxy_.requests().size() == 1; }));
    EXPECT_EQ(proxy_.requests()[0].params, std::vector<std::string>{"a"});
}

// ---- SOAP: the web service under lighttpd, a scripted core behind it ----------------------

constexpr const char* kLocalEndpoint = "http://127.0.0.1/cgi-bin/hvraws";
// The scripted core takes its replies from this file. A test writes the reply before it runs the
// client, since the core is asked during the run.
constexpr const char* kCoreAnswers = "/tmp/core.answers";
// Three programs contribute to this line. The scripted core supplies the HVRAD part, ending in a
// comma and a space; the service and the client add theirs. The HVRAWS and HVRACMD numbers thus
// have to match the programs under test, while the first is whatever the test scripts.
const std::string kVersionLine =
    "[hvracmd] Software Version: - HVRAD Version: 3.0.18_pellix [rev.821], HVRAWS Version: 2.6.13_pellix "
    "[rev.8911], HVRACMD Version: 2.6.16_pellix [rev.8536] -";

class HvracmdSoap : public Hvracmd {
protected:
    void SetUp() override {
        Hvracmd::SetUp();
        core_ = RecordingProxy::start_scripted("/tmp/hvra_variables/sockets/hvra_fsmcore.socket", "/tmp/core.requests",
                                               kCoreAnswers);
        install_standin("loginmanager", "/tmp/standins/loginmanager");
        // The answer file is written before the login manager starts. It grants each session asked
        // about, so a test that fails does so for another reason than a refused session.
        write_file("/tmp/login.answer", "Response Status: LGMG-0\n");
        login_ = Process::start_program("login manager", {"/tmp/standins/loginmanager"},
                                        {{"LOGINMANAGER_ANSWER", "/tmp/login.answer"},
                                         {"LOGINMANAGER_RECORD", "/tmp/login.requests"}});
        // Starting the process is not enough: it has to announce that it listens before the web
        // service comes up, or an early request could find nobody to ask.
        ASSERT_TRUE(login_.ready(prints("login manager listening")));
        ASSERT_NO_FATAL_FAILURE(web_.start(built("webservice/hvraws"), "hvraws"));
    }
    // Builds a SOAP command line. A missing list leaves out -p altogether, while an empty string
    // passes -p with an empty value; the two are different inputs and the table below uses both.
    // The wait is set to 5 seconds in each call.
    static RunResult soap(const std::string& function, const std::optional<std::string>& list = std::nullopt,
                          const std::string& endpoint = kLocalEndpoint, bool verbose = false,
                          std::chrono::milliseconds timeout = 10s) {
        std::vector<std::string> args = {"-t", "SOAP", "-u", endpoint, "-f", function, "-w", "5"};
        if (verbose) args.insert(args.begin(), {"-v", "ON"});
        if (list) args.insert(args.end(), {"-p", *list});
        return hvracmd(args, timeout);
    }

    RecordingProxy core_;
    Process login_;
    LighttpdServer web_;
};

TEST_F(HvracmdSoap, FunctionsItemsAndAnswers) {
    // The common start of the item count message; each case adds the names of the items it
    // expects. These refusals happen in the client, so the core is not asked.
    const std::string count = "soapcallsclientutil->make_webservice_request error too few or too much parameters, ";
    const std::string none;
    // On the box's own address the session may be left out: SERVICE_RUNONELEMENT takes five items
    // there, or six with the session in front, and LOCALHOST in capitals counts as local. With
    // port 81 in the address the same five items are refused and the session is named as missing.
    // The session itself is not among the core's parameters, while COMMANDLINETOOL is added at
    // their end.
    const struct {
        std::string function;
        std::optional<std::string> list;
        std::string endpoint;
        std::string core_reply;  // empty: the core must not be asked
        int result;
        // Lines that must appear with -v ON and must be absent without it. Where the service has
        // no value, a placeholder such as Unknown-Status is expected instead of an empty one.
        std::vector<std::string> shown;  // with -v ON
        std::vector<std::string> sent;   // the core request's parameters
        std::string message;             // an error line
    } cases[] = {
        {"service_test", std::nullopt, kLocalEndpoint, fsmcodec::plain_reply(0, {}), 0, {}, {}, ""},
        {"SERVICE_TEST", "ignored|items", kLocalEndpoint, fsmcodec::plain_reply(0, {}), 0, {}, {}, ""},
        {"SERVICE_GETELEMENTSTATUS", "s-1|7|0", kLocalEndpoint, fsmcodec::plain_reply(0, {"On", "1"}), 0,
         {"[hvracmd] Status: On", "[hvracmd] Current Value: 1"}, {"7", "0"}, ""},
        {"SERVICE_GETELEMENTSTATUS", "s-1|7|0", kLocalEndpoint, fsmcodec::plain_reply(13, {}), 13,
         {"[hvracmd] Status: Unknown-Status"}, {"7", "0"}, ""},
        {"SERVICE_GETELEMENTSTATUS", "s-1|7", kLocalEndpoint, none, 505, {}, {},
         count + "sessionID, idobject, retrivefromdevice are needed"},
        {"SERVICE_VERSIONINFO", std::nullopt, kLocalEndpoint,
         fsmcodec::plain_reply(0, {"- HVRAD Version: 3.0.18_pellix [rev.821], "}), 0, {kVersionLine}, {"127.0.0.1"},
         ""},
        {"SERVICE_RUNONELEMENT", "7|SETVALUE|1|-|h", kLocalEndpoint, fsmcodec::plain_reply(0, {}), 0, {},
         {"7", "SETVALUE", "1", "-", "h", "COMMANDLINETOOL"}, ""},
        {"service_runonelement", "s-1|7|SETVALUE|1|-|h", "HTTP://LOCALHOST/cgi-bin/hvraws",
         fsmcodec::plain_reply(0, {}), 0, {}, {"7", "SETVALUE", "1", "-", "h", "COMMANDLINETOOL"}, ""},
        {"SERVICE_RUNONELEMENT", "7|SETVALUE|1|-", kLocalEndpoint, none, 505, {}, {},
         count + "idobject, operation, payload, optionals, hashcode are needed"},
        {"SERVICE_RUNONELEMENT", "7|SETVALUE|1|-|h", "http://127.0.0.1:81/cgi-bin/hvraws", none, 505, {}, {},
         count + "sessionID, idobject, operation, payload, optionals, hashcode are needed"},
        {"SERVICE_RELOADKNXFLATDATA", "x", kLocalEndpoint, none, 505, {}, {}, count + "no parameter is needed"},
        {"SERVICE_RELOADKNXFLATDATA", "", kLocalEndpoint, fsmcodec::plain_reply(0, {}), 0, {}, {}, ""},
        {"SERVICE_FOO", "a", kLocalEndpoint, none, 503, {}, {}, ""},
        // No database manager listens: the service's placeholders are shown.
        {"SERVICE_DATABASESOCKETOPERATION", "s-1|DML-SQL|SELECT|8|SELECT 1", kLocalEndpoint, none, 308,
         {"[hvracmd] Results Length: Unknown-Result_Length", "[hvracmd] Payload Length: Unknown-Payload_Length",
          "[hvracmd] Payload: Unknown-Payload"},
         {}, ""},
        {"SERVICE_MULTIDATABASESOCKETOPERATION", "s-1|DML-SQL|SELECT|8|SELECT 1|45170", kLocalEndpoint, none, 402,
         {"[hvracmd] Results Length: "}, {}, ""},
        {"SERVICE_ELEMENTHASCHANGED", "7|99|21.5", kLocalEndpoint, fsmcodec::plain_reply(0, {"21.5"}), 0,
         {"[hvracmd] Current Value: 21.5"}, {"7", "99", "21.5"}, ""},
    };
    for (const auto& c : cases) {
        // Each case runs in both modes. The result, the exit status and the core request must not
        // depend on -v; only the extra lines may.
        for (const bool verbose : {false, true}) {
            SCOPED_TRACE(c.function + " " + c.list.value_or("(no -p)") + (verbose ? " -v ON" : ""));
            // Forgets the requests of the previous run, so that the count of one below refers to
            // this run alone.
            core_.clear();
            // The reply is scripted anew for each run, the verbose one included. Cases without a
            // reply leave the file alone, as the core must not be reached.
            if (!c.core_reply.empty()) RecordingProxy::script(kCoreAnswers, {c.core_reply});
            const RunResult run = soap(c.function, c.list, c.endpoint, verbose);
            EXPECT_EQ(run.status, shell_status(c.result));
            EXPECT_TRUE(ends_with(run.out, encode_return_value(c.result, ResultTable::CommandLine) + "\n")) << run.out;
            EXPECT_EQ(run.err, "");
            for (const std::string& line : c.shown) {
                if (verbose) EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
                else EXPECT_EQ(run.out.find(line), std::string::npos) << run.out;
            }
            // An item count error is expected in both modes: it is an error line and does not wait
            // for -v ON.
            if (!c.message.empty()) {
                EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
            }
            const auto requests = core_.requests();
            // Two kinds of case end up here: those the client refuses itself, with 503 or 505, and
            // the database functions, which reach the service but not the core and come back with
            // 308 or 402.
            if (c.core_reply.empty()) {
                EXPECT_TRUE(requests.empty());
            } else {
                ASSERT_EQ(requests.size(), 1u);
                EXPECT_EQ(requests[0].params, c.sent);
            }
        }
    }
    // Calls made on the box need no session: "NO-SESSIONID" never reaches the login manager.
    EXPECT_EQ(read_file("/tmp/login.requests").find("NO-SESSIONID"), std::string::npos);
}

// The GET CGI names its caller in HVRACMD_FORWARDED_FOR; the service judges
// that caller. A value that names nobody is refused before anything is sent:
// dropping it would make the call the box's own.
TEST_F(HvracmdSoap, TheNamedCallerIsTheOneTheServiceJudges) {
    // An unset variable and an empty one are different cases, which is why the field is optional.
    // Unset, the call counts as coming from 127.0.0.1. Empty, blank or holding a line break, it is
    // refused with 505. The word "unknown" is passed on as it stands.
    const struct {
        std::optional<std::string> named;
        int result;
        std::string address;  // the login manager is asked about it; empty: not asked
    } cases[] = {
        {std::nullopt, 0, "127.0.0.1"},
        {"192.0.2.7", 0, "192.0.2.7"},
        {"unknown", 0, "unknown"},
        {"", 505, ""},
        {" ", 505, ""},
        {"   ", 505, ""},
        {"192.0.2.7\r\nX-Forwarded-For: 127.0.0.1", 505, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named ? "[" + *c.named + "]" : "(unset)");
        // Removes the record of the call before, so that what is read afterwards belongs to this
        // call. For the refused values it must still be empty, which shows that the login manager
        // was not asked.
        unlink("/tmp/login.requests");
        RecordingProxy::script(kCoreAnswers, {fsmcodec::plain_reply(0, {"1", "20"})});
        // The variable is set in the test's own environment, from which the client inherits it,
        // and taken away right after the run. Left in place it would also name the caller of later
        // runs, the unset case among them.
        if (c.named) setenv(hvraws::kForwardedForVariable, c.named->c_str(), 1);
        const RunResult run = soap("SERVICE_GETELEMENTSTATUS", "s-1|7|0");
        unsetenv(hvraws::kForwardedForVariable);
        EXPECT_EQ(run.status, shell_status(c.result)) << run.out;
        const std::string asked = read_file("/tmp/login.requests");
        if (c.address.empty()) {
            EXPECT_EQ(asked, "");
        } else {
            EXPECT_NE(asked.find("IPAddress: " + c.address + "\nSessionID: s-1\n"), std::string::npos) << asked;
        }
    }
}

TEST_F(HvracmdSoap, AServiceThatIsDownOrSilent) {
    // With the web server gone the connection itself fails. The number then depends on the
    // function, 508 for SERVICE_GETELEMENTSTATUS and 502 for SERVICE_TEST, while the fault text
    // goes to standard error and leaves standard output with the result line alone.
    web_.stop();
    RunResult run = soap("SERVICE_GETELEMENTSTATUS", "s-1|7|0");
    EXPECT_EQ(run.out, "HVCM-508\n");
    EXPECT_EQ(run.status, shell_status(508));
    EXPECT_NE(run.err.find("SOAP 1.1 fault"), std::string::npos) << run.err;
    run = soap("SERVICE_TEST");
    EXPECT_EQ(run.out, "HVCM-502\n");
    EXPECT_EQ(run.status, shell_status(502));
    EXPECT_NE(run.err.find("SOAP 1.1 fault"), std::string::npos) << run.err;

    // One that accepts and never answers ends the call the same way, soon
    // after the wait asked for (-w 5), not half a minute later.
    FakeGateway silent;
    ASSERT_NO_FATAL_FAILURE(silent.start_tcp(8080, FakeGateway::kSilent, "/tmp/silent.requests"));
    // The steady clock is used because setting the system time during the wait must not change the
    // measured span.
    const auto asked = std::chrono::steady_clock::now();
    // The limit of 90 seconds is far above the expected five. A client that ignores -w can then
    // run to its own end and fail the comparison below with its real duration, instead of being
    // cut off by the helper's usual ten seconds.
    run = soap("SERVICE_TEST", std::nullopt, "http://127.0.0.1:8080/cgi-bin/hvraws", false, 90s);
    const auto waited = std::chrono::steady_clock::now() - asked;
    // The lower bound shows that the client did wait and did not fail at once, for example on a
    // refused connection. The upper one leaves ten seconds for a slow machine but stays well under
    // half a minute.
    EXPECT_GE(waited, 5s);
    EXPECT_LT(waited, 15s) << std::chrono::duration_cast<std::chrono::seconds>(waited).count() << " s";
    EXPECT_EQ(run.out, "HVCM-502\n");
    EXPECT_NE(run.err.find("SOAP 1.1 fault"), std::string::npos) << run.err;
    // The request did go out, and once: after the wait has run out the client gives up instead of
    // posting the call again.
    ASSERT_EQ(silent.requests().size(), 1u);
    EXPECT_NE(silent.requests()[0].find("POST /cgi-bin/hvraws"), std::string::npos);
}

}  // namespace
