// hvracgi: runs an action on an object or reads an object's status for a
// plain GET request, through the command-line client against the web
// service. The client runs once per request, by fork and an argument vector
// (no shell: every decoded value is one argument), with its standard output
// captured by a pipe of this request alone. A value that holds "|" or a
// control character is refused before any client runs: the client splits its
// parameter list at "|", so such a value would add items of the caller's
// choosing (another action, the code slots) to the call.
//
// The client calls the web service from the box itself, where the service's
// session rule for remote callers never applies. So a caller on another host
// is named to the client (HVRACMD_FORWARDED_FOR, sent on as the forwarded
// address) and its own session, the query's `session`, goes in the list: the
// service judges that caller as if it had called it directly.
#include "hvracgi_process.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <vector>

#include "child_process.h"
#include "client_address.h"
#include "deadline_io.h"
#include "hvracgi_output_codec.h"
#include "hvracgi_page.h"
#include "hvracgi_query_codec.h"
#include "line_protocol.h"
#include "unique_fd.h"

namespace hvracgi {

namespace {

// The client's own SOAP time-outs end it well within this; the bound only
// keeps a hung client from holding the web server's request for ever.
constexpr auto kClientLimit = std::chrono::seconds(120);
// The client writes a few short lines; more than this is not its output.
constexpr size_t kOutputMax = 64 * 1024;
// The client ended but by a signal, or never started.
constexpr int32_t kClientFailed = 25;

struct ClientRun {
    bool forked = false;
    bool ended_normally = false;  // started and exited (whatever its status)
    bool output_read = false;
    std::string output;
};

// `forwarded`: the caller the service is to judge; empty for one on this box.
ClientRun run_client(const std::vector<std::string>& argv, const std::string& forwarded) {
    ClientRun run;
    int out[2];
    int failed_exec[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    UniqueFd out_read(out[0]), out_write(out[1]);
    if (pipe2(failed_exec, O_CLOEXEC) != 0) return run;
    UniqueFd exec_read(failed_exec[0]), exec_write(failed_exec[1]);

    ChildProcess child = ChildProcess::fork_function([&] {
        // Closed descriptors 0 and 2 would be reused by the client's first
        // sockets, and its error lines would then go into them: both point to
        // /dev/null instead.
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 2) < 0 || dup2(out_write.get(), 1) < 0) return 127;
        const int named = forwarded.empty() ? unsetenv(hvraws::kForwardedForVariable)
                                            : setenv(hvraws::kForwardedForVariable, forwarded.c_str(), 1);
        if (named != 0) return 127;
        const int exec_errno = exec_in_place(kClientPath, argv);
        [[maybe_unused]] const ssize_t n = write(exec_write.get(), &exec_errno, sizeof exec_errno);
        return 127;
    });
    if (!child.started()) return run;
    run.forked = true;
    out_write.reset();
    exec_write.reset();

    // Read while the client runs (a pipe holds only so much), judge after.
    // A client still writing at the deadline is ended; what it wrote past the
    // bound is drained unread, so that it can end on its own.
    const IoDeadline deadline = std::chrono::steady_clock::now() + kClientLimit;
    bool complete = false;
    bool too_long = false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read_before(out_read.get(), buffer, sizeof buffer, deadline);
        if (n <= 0) {
            complete = n == 0;
            break;
        }
        too_long = too_long || run.output.size() + static_cast<size_t>(n) > kOutputMax;
        if (!too_long) run.output.append(buffer, static_cast<size_t>(n));
    }
    const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   deadline - std::chrono::steady_clock::now()),
                               std::chrono::milliseconds(0));
    bool timed_out = false;
    const ChildStatus status = child.wait_for(complete ? left : std::chrono::milliseconds(0), timed_out);
    int exec_errno = 0;
    const bool exec_failed = read(exec_read.get(), &exec_errno, sizeof exec_errno) == sizeof exec_errno;
    run.ended_normally = status.kind == ChildStatus::Kind::Exited && !exec_failed;
    run.output_read = complete && !too_long;
    return run;
}

std::vector<std::string> client_argv(const char* verbose, const std::string& function, const std::string& list) {
    return {"hvracmd", "-v", verbose, "-t", "SOAP", "-u", kServiceEndpoint, "-f", function, "-p", list, "-w", "5"};
}

// The run's code from its output: the client's own result, or none when the
// output holds no result text.
std::optional<int32_t> outcome(const ClientRun& run) {
    if (!run.ended_normally) return kClientFailed;
    if (!run.output_read) return std::nullopt;
    return client_result_code(run.output);
}

CgiAnswer failure_page(const char* code) { return {code_page(code), 1}; }

// The CGI's parameter error: a value missing or unfit for the client's list.
constexpr const char* kParameterError = "HVCGI-402";

bool fit_for_list(std::initializer_list<const std::string*> values) {
    for (const std::string* value : values)
        if (!lineproto::plain_field_value(*value)) return false;
    return true;
}

}  // namespace

CgiAnswer answer_query(const char* query, const std::string& caller) {
    if (query == nullptr) return failure_page("HVCGI-402");
    // Only a caller known to be on the box is local: one without an address
    // (the program run outside a web server) is named to the service as the
    // unknown caller it is.
    const bool remote = !hvraws::is_loopback_address(caller);
    const std::string forwarded = !remote ? std::string() : caller.empty() ? hvraws::kUnknownClient : caller;
    // A caller on the box keeps the list without a session, as before.
    std::string session = "NO-SESSIONID";
    if (remote) {
        if (const auto given = get_query_parameter(query, "session")) session = *given;
        if (!fit_for_list({&session})) return failure_page(kParameterError);
    }

    const auto function = get_query_parameter(query, "function");
    const bool runs = function && strcasecmp(function->c_str(), "SERVICE_RUNONELEMENT") == 0;
    const bool reads = function && strcasecmp(function->c_str(), "SERVICE_GETELEMENTSTATUS") == 0;
    if (!runs && !reads) return failure_page("FSMC-001");

    const auto id = get_query_parameter(query, "id");
    if (runs) {
        const auto action = get_query_parameter(query, "action");
        const auto payload = get_query_parameter(query, "payload");
        // Without one of its values the call cannot be made: the answer is
        // the CGI's own "nothing to call" code, and no client is started.
        if (!id || !action || !payload) return failure_page(kParameterError);
        if (!fit_for_list({&*id, &*action, &*payload})) return failure_page(kParameterError);
        const std::string list = *id + "|" + *action + "|" + *payload + "|NO-OPTIONALS|NO-HASHCODE";
        const ClientRun run = run_client(client_argv("OFF", *function, remote ? session + "|" + list : list), forwarded);
        if (!run.forked) return failure_page("FSMC-022");
        const auto code = outcome(run);
        if (!code) return failure_page("FSMC-028");
        return {run_page(*function, *id, *action, *payload, cgi_result_text(*code)), 0};
    }

    if (!id || !fit_for_list({&*id})) return failure_page(kParameterError);
    // The client asks for three items, the session first; a request made on
    // the box has none, and the web service's session check decides.
    const ClientRun run = run_client(client_argv("ON", *function, session + "|" + *id + "|0"), forwarded);
    if (!run.forked) return failure_page("FSMC-022");
    const auto code = outcome(run);
    if (!code) return failure_page("FSMC-028");
    const std::string value = run.ended_normally ? client_current_value(run.output) : std::string();
    return {status_page(*function, *id, cgi_result_text(*code), value), 0};
}

void usage(const char* program_name) {
    fprintf(stderr, "\n[hvracgi]. Halvora FSM Daemon Server - CGI Application - Use for GET http requests.\n");
    fprintf(stderr, "Usage: %s <only throught web server> \n", program_name);
    fprintf(stderr, "Options:\n");
    fprintf(stderr, "   -h: displays help\n\n");
}

}  // namespace hvracgi
