// Custom scripts (TYPE CSCMD): RUN starts the object's command, either once
// (normal mode: its first output line becomes the object's value and drives
// the related objects) or as a long-lived runner (loop mode: a "c" runner
// reports its TCP command port on its first line, and later RUNs are
// forwarded to it with gtwtech_requeststatic); QUIT ends the runner.
//
// Nothing a request carries is ever read by a shell: loop-mode runners are
// exec'd with an argv, and a normal-mode "c" command, whose own text is shell
// text by design, runs as `sh -c '<text> "$@"'` with the object id, Payload
// and caller as positional arguments.
//
// The pure pieces (caller rule, first-line reader, command builders) are
// declared here for the tests and the fuzzer; the handlers are rows of
// runonelement_actions.def.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// 1 when a RUN from `caller` counts as fired by a relation, schedule or other
// object ("SERVICE" and anything else), 0 for the web service
// ("WEB-HALVORA_SOAP") and the start-up auto-run ("SERVICE_TICKER"); case ignored.
int iscscmdrunfromrelation(std::string_view caller);

// The TCP port on a loop-mode runner's first output: the text between the
// first comma and the first newline after it, a decimal number with optional
// leading blanks and nothing behind it, 0..65535. None for "-1,-1", a missing
// comma or newline, or any other text.
std::optional<int> runner_port_from_first_line(std::string_view text);

// What a runner or command is started with.
struct RunnerCommand {
    std::string program;             // the path exec'd
    std::vector<std::string> argv;   // argv[0] included
    bool search_path = false;        // look the program up along PATH
    std::string command_line;        // the command as one line, for the log lines
};

// Fixed places of the web application's script runner and the interpreter.
inline constexpr std::string_view kPhpInterpreter = "/usr/bin/php";
inline constexpr std::string_view kRunscriptPath = "/web/html/smarthalvora/modules/scripting/runscript.php";
// Monitor file of a loop-mode "c" runner: this, the object id, ".log".
inline constexpr std::string_view kMonitorFilePrefix = "/var/log/HalvoraScripts_monitor_";

// Arguments of a loop-mode runner, the argv counting its closing null entry.
inline constexpr size_t kRunnerArgvMax = 255;
// The longest normal-mode command line.
inline constexpr size_t kCommandLineMax = 511;

struct RunnerValues {
    std::string msp;
    std::string object_id;
    std::string payload;
    std::string caller;
    std::string timer;
};

// Loop mode. "php": the interpreter with runscript.php and the Msp as one
// word; "c": the Msp split at every blank (two blanks give an empty word), its
// first word looked up along PATH. Both end with the runner's words and "&";
// `monitor_argument` (e.g. "2>/var/log/...") stands before the "&" when given.
// None when the argv would pass kRunnerArgvMax entries.
std::optional<RunnerCommand> loop_runner_command(bool php, const RunnerValues& values,
                                                 const std::optional<std::string>& monitor_argument);

// Normal mode. "c": /bin/sh -c with the Msp text followed by "$@", and the
// six words as positional arguments; "php": the interpreter exec'd directly.
// `command_line` is the same command as one shell line with every value
// single-quoted. None when that line passes kCommandLineMax characters.
std::optional<RunnerCommand> normal_command(bool php, const RunnerValues& values);

// The value a normal-mode command's output gives: its first line (up to a
// newline, a carriage return or a zero byte), at most 511 characters. A line
// break cannot travel inside a request parameter.
std::string command_output_value(std::string_view output);
