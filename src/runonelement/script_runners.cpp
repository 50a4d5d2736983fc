// CSCMD RUN and QUIT (see script_runners.h).
//
// The object's Status_Id is the runner state: 0 or 1 idle, 2 a run started, 3
// a loop-mode "c" runner whose port is known. Every way a start can fail
// writes 1 back: an object left in 2 would answer every later RUN with 0 and
// start nothing until someone sent QUIT.
#include "script_runners.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "fsmcore_client.h"
#include "child_process.h"
#include "deadline_io.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "line_protocol.h"
#include "optionalp.h"
#include "proc_stat.h"
#include "program_trust.h"
#include "related_events.h"
#include "runonelement.h"
#include "unique_fd.h"
#include "logging.h"
#include "whole_number.h"

namespace {

constexpr int FSMC_SCRIPT_FAILED = 9;
constexpr int FSMC_LAUNCH_FAILED = 22;
constexpr int FSMC_NO_RUNNER = 38;

// One read of a runner's or command's output.
constexpr size_t kOutputBlock = 1024;
// A runner prints its port line once its port is open; one that has not done
// so by then is taken as failed rather than holding the servant for ever.
constexpr std::chrono::seconds kFirstLineTimeout{10};

using lineproto::equals_nocase;

std::string single_quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// The number value of an optional parameter: a boolean or a text counts 0.
long number_value(const optionalp_variable* variable, long missing) {
    if (variable == nullptr) return missing;
    switch (variable->Type) {
        case OPTIONALP_LONG: return variable->LongValue;
        case OPTIONALP_DOUBLE: return static_cast<long>(variable->DoubleValue);
        default: return 0;
    }
}

struct RunnerOptions {
    long loop = 0;
    std::string timer = "0";
    std::string interpreter = "php";
    long monitor = 0;
};

RunnerOptions runner_options(const std::string& optionalp) {
    const optionalp_list list = parse_optionalp_variables(optionalp.c_str());
    RunnerOptions o;
    o.loop = number_value(optionalp_variables_searchbyname(list, "loop"), 0);
    if (const auto* t = optionalp_variables_searchbyname(list, "timer")) o.timer = t->Value;
    if (const auto* i = optionalp_variables_searchbyname(list, "interpreter")) o.interpreter = i->Value;
    o.monitor = number_value(optionalp_variables_searchbyname(list, "monitor"), 0);
    return o;
}

long timer_number(const std::string& optionalp) {
    const optionalp_list list = parse_optionalp_variables(optionalp.c_str());
    return number_value(optionalp_variables_searchbyname(list, "timer"), 0);
}

// A started runner or command: the child and the parent's ends of its pipes.
struct Launched {
    ChildProcess child;
    UniqueFd output;  // the read end of "from", the child's standard output
    UniqueFd input;   // the write end of "to", on which nothing is written
};

// The one runner launcher. The child gets the pipes as its standard input and
// output (and `stderr_fd` as standard error when given), every other
// descriptor of the servant closed (its caller's connection, the core's
// sockets), default signal dispositions, and stays in the core's process
// group. 0, or 22 after the failed step's line.
int launch(long object_id, const RunnerCommand& command, int stderr_fd, const char* exec_failed_line,
           Launched& out) {
    int to[2];
    int from[2];
    if (pipe2(to, O_CLOEXEC) != 0) {
        error("FSMCoreFunctions->fsm_servicerunonelement pipe-to failed with error '%s'", strerror(errno));
        return FSMC_LAUNCH_FAILED;
    }
    UniqueFd to_read(to[0]);
    UniqueFd to_write(to[1]);
    if (pipe2(from, O_CLOEXEC) != 0) {
        error("FSMCoreFunctions->fsm_servicerunonelement pipe-from failed with error '%s'", strerror(errno));
        return FSMC_LAUNCH_FAILED;
    }
    UniqueFd from_read(from[0]);
    UniqueFd from_write(from[1]);

    ChildProcess child = ChildProcess::fork_function([&]() -> int {
        if (dup2(to_read.get(), STDIN_FILENO) < 0 || dup2(from_write.get(), STDOUT_FILENO) < 0) return 1;
        if (stderr_fd >= 0 && dup2(stderr_fd, STDERR_FILENO) < 0) return 1;
        if (close_range(3, ~0U, 0) != 0)
            for (int fd = 3; fd < 1024; ++fd) close(fd);
        for (int signo = 1; signo < NSIG; ++signo) signal(signo, SIG_DFL);
        const int exec_errno = exec_in_place(command.program, command.argv, command.search_path);
        error(exec_failed_line, strerror(exec_errno));
        return 127;
    });
    if (!child.started()) {
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: fork failed with error '%s'",
              object_id, strerror(errno));
        return FSMC_LAUNCH_FAILED;
    }
    out.child = std::move(child);
    out.output = std::move(from_read);
    out.input = std::move(to_write);
    return 0;
}

// The interpreter a script names on its "#!" line, or "".
std::string script_interpreter(const std::string& path) {
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return {};
    char head[256];
    ssize_t n;
    do n = read(fd.get(), head, sizeof head);
    while (n < 0 && errno == EINTR);
    if (n < 3 || head[0] != '#' || head[1] != '!') return {};
    std::string_view line(head + 2, static_cast<size_t>(n) - 2);
    line = line.substr(0, line.find('\n'));
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    line = line.substr(start);
    return std::string(line.substr(0, line.find_first_of(" \t")));
}

// The core runs only what root (or the suite's user) put there: a row's
// program, any path its command names, the interpreter that runs it, each
// judged with its folders (program_trust.h). A command's path that does not
// exist yet is judged by its folders: nobody else may put it there later.
// The program is then run by the path judged, not looked up again. The words
// of a normal-mode command are shell text: only those that begin with "/"
// are taken as paths. "" when everything passes, else the refusal's reason.
std::string untrusted_part(RunnerCommand& command, const std::string& msp) {
    const uid_t self = geteuid();
    std::string program = command.search_path ? program_on_path(command.program) : command.program;
    // Not found along PATH: left to the exec, which fails as it does today.
    if (program.empty()) return {};
    const ProgramTrust judged = judge_program(program, self);
    if (!judged.trusted()) return judged.reason();
    command.program = judged.resolved;
    command.search_path = false;
    if (const std::string interpreter = script_interpreter(judged.resolved); !interpreter.empty())
        if (const ProgramTrust t = judge_program(interpreter, self); !t.trusted()) return t.reason();
    if (command.program == kPhpInterpreter)
        if (const ProgramTrust t = judge_program(std::string(kRunscriptPath), self); !t.trusted()) return t.reason();
    size_t start = 0;
    while (start < msp.size()) {
        const size_t blank = std::min(msp.find_first_of(" \t", start), msp.size());
        const std::string word = msp.substr(start, blank - start);
        if (!word.empty() && word.front() == '/')
            if (const ProgramTrust t = judge_program(word, self, false); !t.trusted()) return t.reason();
        start = blank + 1;
    }
    return {};
}

// Whether `pid` is alive and runs a loop-mode runner of this object: its
// command line carries "--id" with the object id, and "--loop". A pid from a
// row may since belong to any other process; a name is never asked.
bool runner_of(pid_t pid, const std::string& id) {
    const std::vector<std::string> args = prockit::proc_arguments(pid);
    bool ours = false;
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--id" && args[i + 1] == id) ours = true;
    return ours && std::find(args.begin(), args.end(), "--loop") != args.end();
}

// How long an earlier runner has to end on SIGTERM before it is killed.
constexpr int kRunnerEndMs = 5000;

// Waits for `pid` to end, on its process descriptor; false when it did not
// end within `ms` (or cannot be watched).
bool ended_within(pid_t pid, int ms) {
    const UniqueFd watch(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (!watch) return errno == ESRCH;
    pollfd p{watch.get(), POLLIN, 0};
    int ready;
    do ready = poll(&p, 1, ms);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

class ScriptRun {
public:
    explicit ScriptRun(RoeRequest& request) : r_(request), id_(std::to_string(request.object_id)) {}

    void run();
    void quit();

private:
    RoeRequest& r_;
    const std::string id_;
    RunnerOptions options_;

    long object_id() const { return r_.object_id; }
    std::string param(RoeParam p) const { return std::string(r_.param(p)); }
    bool php() const { return equals_nocase(options_.interpreter, "php"); }
    bool c() const { return equals_nocase(options_.interpreter, "c"); }
    RunnerValues values() const {
        return {r_.object->Msp, id_, param(ROE_PAYLOAD), param(ROE_CALLSOURCE), options_.timer};
    }

    int set_state(const char* state) {
        return roe_core_request(r_, fsmreq::UPDATECUSTOMSCRIPTOBJECTSTATUSID, {id_, state});
    }
    // A start that failed: the reply, and the object idle again.
    void failed(int code) {
        roe_reply(r_, code);
        set_state("1");
    }
    // False, with the start failed with `code`, when the interpreter is none this runs.
    bool interpreted(const char* mode, int code) {
        if (php() || c()) return true;
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: the %s mode script does "
              "not have interpreter! <%s> not php, bash, c or something else supported",
              object_id(), mode, options_.interpreter.c_str());
        failed(code);
        return false;
    }

    // False, with the start failed as a program that cannot start, when the
    // command runs anything that root did not put there.
    bool trusted(RunnerCommand& command) {
        const std::string reason = untrusted_part(command, r_.object->Msp);
        if (reason.empty()) return true;
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: '%s' not started: %s",
              object_id(), command.command_line.c_str(), reason.c_str());
        failed(FSMC_LAUNCH_FAILED);
        return false;
    }

    void forward_to_runner();
    void end_earlier_runner();
    void start_runner();
    void run_once();
    void fire(const std::string& output);
};

void ScriptRun::run() {
    verbose_info("[hvrad] Starting custom script command processing...");
    const hvrad_object& object = *r_.object;
    if (object.Status_Id == 2) {
        info("[hvrad] Skipping CustomScript '%ld' execution because another instance is currently running",
             object_id());
        roe_reply(r_, FSMC_SUCCESS);
        return;
    }
    options_ = runner_options(object.Optionalp);
    const std::string caller = param(ROE_CALLSOURCE);
    if (object.Status_Id == 1 && options_.loop == 1 && iscscmdrunfromrelation(caller) == 1) {
        verbose_info("[hvrad] NOT Starting loop-mode custom script from input/output command (inner relation cut, let "
                     "only web drive and autostartup RUN/QUIT commands, id %ld, callerid %s)...",
                     object_id(), caller.c_str());
        info("[hvrad] NOT Starting loop-mode custom script from input/output command (inner relation cut, let only web "
             "drive and autostartup RUN/QUIT commands, id %ld, callerid %s)...",
             object_id(), caller.c_str());
        // The call reached no runner and nothing was sent: the caller learns
        // that no runner runs, as a QUIT does.
        roe_reply(r_, FSMC_NO_RUNNER);
        return;
    }
    if (object.Status_Id == 0 || object.Status_Id == 1) {
        if (const int rc = set_state("2"); rc != 0) {
            roe_reply(r_, rc);
            return;
        }
    }
    info("Optionalp interesting for runner are: %s=%ld, %s=%ld, %s=%s, %s=%ld", "loop", options_.loop, "timer",
         timer_number(object.Optionalp), "interpreter", options_.interpreter.c_str(), "monitor", options_.monitor);
    if (options_.loop == 0) {
        run_once();
    } else if (object.Status_Id == 3) {
        forward_to_runner();
    } else {
        start_runner();
    }
}

// The client's own codes: the request could not be sent or got no answer.
// Any other code is the runner's answer.
bool runner_unreachable(int rc) {
    return rc == FSMCORE_CLIENT_NOCONNECTION || rc == FSMCORE_CLIENT_SENDFAILED || rc == FSMCORE_CLIENT_BADREPLY;
}

void ScriptRun::forward_to_runner() {
    std::array<hvrad_fsmparam, ROE_PARAM_COUNT> slots{};
    for (int i = 0; i < ROE_PARAM_COUNT; ++i) slots[i] = r_.params[i];
    const NumberRead port = whole_number(r_.object->Min_Value, NumberRule::Strtol32);
    if (!port || port.value < 0)
        error("FSMCoreFunctions->fsm_servicerunonelement error: invalid numeric argument cscmdport='%s' from runner %ld",
              r_.object->Min_Value.c_str(), object_id());
    const int rc = gtwtech_requeststatic(static_cast<int>(port.value), fsmreq::SERVICE_RUNONELEMENT, slots, nullptr,
                                         nullptr, FSMCORE_WAITTIME);
    if (rc == 0) {
        roe_reply(r_, FSMC_SUCCESS);
        return;
    }
    roe_reply(r_, rc);
    // A runner that answered is alive: its refusal (a device or a bridge
    // that did not take the command) is the caller's answer, and the runner
    // stays known. Marked idle, it would be started a second time beside
    // itself at the next web RUN, and every call of a component would be
    // held back in between.
    if (!runner_unreachable(rc)) {
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: the runner refused request "
              "'%s'. The return value is %d",
              object_id(), fsmreq::SERVICE_RUNONELEMENT.data(), rc);
        return;
    }
    error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: cannot send request '%s' onto "
          "fsmcommand socket. The return value is %d, reset runner's value to let next call try to relaunch it...",
          object_id(), fsmreq::SERVICE_RUNONELEMENT.data(), rc);
    if (roe_core_request(r_, fsmreq::UPDATECUSTOMSCRIPTOBJECTSTATUSID, {id_, "1"}) != 0)
        error("FSMCoreFunctions->fsm_servicerunonelement error updating status id to custom script object %ld",
              object_id());
}

// Reads a runner's first line: up to its newline, 1024 bytes or the end of
// the output, within the deadline. -1 (errno set) on a read error; ETIMEDOUT
// when nothing complete came in time.
ssize_t read_first_line(int fd, std::string& text) {
    const IoDeadline deadline = std::chrono::steady_clock::now() + kFirstLineTimeout;
    char buffer[kOutputBlock];
    while (text.size() < kOutputBlock && text.find('\n') == std::string::npos) {
        const ssize_t n = read_before(fd, buffer, kOutputBlock - text.size(), deadline);
        if (n < 0) {
            if (errno == ETIMEDOUT && !text.empty()) break;
            return -1;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return static_cast<ssize_t>(text.size());
}

// The core never has two runners for one row: a runner it started before
// (the pid the row recorded) that still runs is ended before another starts,
// whatever made the row idle meanwhile.
void ScriptRun::end_earlier_runner() {
    const NumberRead pid = whole_number(r_.object->Values_Type, NumberRule::Strtol32);
    if (!pid || pid.value <= 0 || !runner_of(static_cast<pid_t>(pid.value), id_)) return;
    const auto earlier = static_cast<pid_t>(pid.value);
    warning("FSMCoreFunctions->fsm_servicerunonelement object id %ld: its runner pid %d still runs; ended before a new "
            "one starts",
            object_id(), static_cast<int>(earlier));
    if (kill(earlier, SIGTERM) == 0 && ended_within(earlier, kRunnerEndMs)) return;
    if (kill(earlier, SIGKILL) == 0) ended_within(earlier, kRunnerEndMs);
}

void ScriptRun::start_runner() {
    if (!interpreted("daemon", FSMC_INVALID_VALUE)) return;
    end_earlier_runner();
    UniqueFd monitor;
    std::optional<std::string> monitor_argument;
    if (c() && options_.monitor == 1) {
        const std::string path = std::string(kMonitorFilePrefix) + id_ + ".log";
        monitor.reset(open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        if (monitor)
            monitor_argument = "2>" + path;
        else
            error("FSMCoreFunctions->runonelement error <%d><%s> creating stderr redirecting file for monitor utility",
                  errno, strerror(errno));
    }
    auto command = loop_runner_command(php(), values(), monitor_argument);
    if (!command) {
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: the runner's command needs "
              "more than %zu arguments; not started",
              object_id(), kRunnerArgvMax - 1);
        failed(FSMC_INVALID_VALUE);
        return;
    }
    if (!trusted(*command)) return;
    Launched runner;
    const char* exec_failed = php() ? "FSMCoreFunctions->fsm_servicerunonelement execl failed with error '%s'"
                                    : "FSMCoreFunctions->fsm_servicerunonelement execvp failed with error '%s'";
    if (const int rc = launch(object_id(), *command, monitor.get(), exec_failed, runner); rc != 0) {
        failed(rc);
        return;
    }
    monitor.reset();

    if (c()) {
        std::string line;
        if (read_first_line(runner.output.get(), line) < 0) {
            // A runner that said nothing in time is ended like one that said something wrong.
            if (errno != ETIMEDOUT) {
                error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: read failed with "
                      "error '%s'",
                      object_id(), strerror(errno));
                failed(FSMC_SCRIPT_FAILED);
                return;
            }
        } else if (line.empty()) {
            verbose_info("[hvrad] Read empty for return values from custom script, skip following relation automatisms");
            roe_reply(r_, FSMC_SUCCESS);
            set_state("1");
            return;
        }
        debug("FSMCoreFunctions->fsm_servicerunonelement From CustomScript endpoint %d '%s'", runner.output.get(),
              line.c_str());
        const auto port = runner_port_from_first_line(line);
        if (!port) {
            // The runner is ended (the child's owner kills it) and the object
            // made idle: left in state 2 it would never be started again.
            error("FSMCoreFunctions->fsm_servicerunonelement error: invalid numeric argument cscmdport='%s' from runner "
                  "%ld",
                  line.c_str(), object_id());
            failed(FSMC_SCRIPT_FAILED);
            return;
        }
        if (const int rc = set_state("3"); rc != 0) {
            roe_reply(r_, rc);
            return;
        }
        if (const int rc = roe_core_request(r_, fsmreq::UPDATECUSTOMSCRIPTOBJECTPORT, {id_, std::to_string(*port)});
            rc != 0) {
            roe_reply(r_, rc);
            return;
        }
    }
    const pid_t pid = runner.child.pid();
    if (const int rc = roe_core_request(r_, fsmreq::UPDATECUSTOMSCRIPTOBJECTPROCESSID, {id_, std::to_string(pid)});
        rc != 0) {
        roe_reply(r_, rc);
        return;
    }
    // The runner outlives this servant: its owner lets go of it.
    runner.child.release();
    roe_reply(r_, FSMC_SUCCESS);
    verbose_info("[hvrad] Executed RUN operation (BACKGROUND MODE) on CUSTOMSCRIPT OBJECT Id = '%ld'", object_id());
}

void ScriptRun::run_once() {
    if (!interpreted("normal", FSMC_SUCCESS)) return;
    auto command = normal_command(php(), values());
    if (!command) {
        // Cut, the line would run something other than the object names.
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: the command line needs more "
              "than %zu characters; not run",
              object_id(), kCommandLineMax);
        failed(FSMC_INVALID_VALUE);
        return;
    }
    if (!trusted(*command)) return;
    Launched run;
    const char* exec_failed = php() ? "FSMCoreFunctions->fsm_servicerunonelement execl failed with error '%s'"
                                    : "FSMCoreFunctions->fsm_servicerunonelement execvp failed with error '%s'";
    if (const int rc = launch(object_id(), *command, -1, exec_failed, run); rc != 0) {
        failed(rc);
        return;
    }
    run.input.reset();

    // The first block is the output; the rest is drained to its end so that
    // the command never blocks on a full pipe while the servant waits for it.
    const int output_fd = run.output.get();
    std::string output;
    int read_errno = 0;
    char buffer[kOutputBlock];
    for (;;) {
        const ssize_t n = read(run.output.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            read_errno = errno;
            break;
        }
        if (n == 0) break;
        if (output.size() < kOutputBlock)
            output.append(buffer, std::min(static_cast<size_t>(n), kOutputBlock - output.size()));
    }
    run.output.reset();
    if (read_errno != 0) {
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: read failed with error '%s'",
              object_id(), strerror(read_errno));
        roe_reply(r_, FSMC_SCRIPT_FAILED);
        run.child.wait();
        // Nothing is stored: what was read is not known to be the output.
        set_state("1");
        return;
    }
    if (output.empty()) {
        verbose_info("[hvrad] Read empty for return values from custom script, skip following relation automatisms");
        roe_reply(r_, FSMC_SUCCESS);
        run.child.wait();
        set_state("1");
        return;
    }
    debug("FSMCoreFunctions->fsm_servicerunonelement From CustomScript endpoint %d '%s'", output_fd, output.c_str());

    const ChildStatus status = run.child.wait();
    const char* line = command->command_line.c_str();
    int code = FSMC_SCRIPT_FAILED;
    switch (status.kind) {
        case ChildStatus::Kind::Stopped:
            error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: system command '%s' "
                  "failed due to command stop",
                  object_id(), line);
            break;
        case ChildStatus::Kind::Signaled:
            error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: system command '%s' "
                  "failed due to signal='%d'",
                  object_id(), line, status.value);
            break;
        case ChildStatus::Kind::Exited:
            if (status.value == 0) {
                verbose_info("[hvrad] Custom script command '%s' ran successfully", line);
                code = FSMC_SUCCESS;
            } else {
                error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: system command '%s' "
                      "exit with status='%d'",
                      object_id(), line, status.value);
            }
            break;
        case ChildStatus::Kind::Unknown:
            error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: system command '%s' "
                  "exit with status='%d'",
                  object_id(), line, -1);
            break;
    }
    roe_reply(r_, code);

    const std::string value = command_output_value(output);
    if (value.empty()) {
        // An empty value cannot travel as a request parameter.
        set_state("1");
        return;
    }
    if (roe_core_request(r_, fsmreq::UPDATECUSTOMSCRIPTOBJECTVALUE, {r_.param(ROE_OBJECTID), value}) != 0)
        error("FSMCoreFunctions->fsm_servicerunonelement error updating current value to custom script object %ld",
              object_id());
    if (set_state("1") != 0)
        error("FSMCoreFunctions->fsm_servicerunonelement error updating status id to custom script object %ld",
              object_id());
    if (r_.object->Track_Flag == 1) fsmcore_inserttrack(object_id(), value);
    fire(value);
    verbose_info("[hvrad] Executed RUN operation (NORMAL MODE) on CUSTOMSCRIPT OBJECT Id = '%ld'", object_id());
}

// The logic relations, never back at the caller, judged against the Payload;
// "$VAL" sends the output and "$NVAL" has no meaning of its own here.
void ScriptRun::fire(const std::string& output) {
    FiringPolicy policy;
    policy.handler = "fsm_servicerunonelement";
    policy.log_id = object_id();
    policy.list_relations = false;
    policy.optionals = "NO-OPTIONALS";
    policy.condition_value = param(ROE_PAYLOAD);
    policy.value_words = ValueWords::ValOnly;
    policy.firing_words = "CustomScript object Action";
    policy.fired_words = "CustomScript object action";
    const std::string caller = param(ROE_CALLSOURCE);
    policy.take = [caller](const hvrad_object_relation& r) {
        if (equals_nocase(std::to_string(r.Obj_Id), caller)) return false;
        return r.Web_Tipology == "LOGIC_IMPLICIT_RELATION" || r.Web_Tipology == "LOGIC_CONDITION_RELATION" ||
               r.Web_Tipology == "LOGIC_RELATION";
    };
    const long id = object_id();
    policy.on_send_failed = [id](const hvrad_object_relation& r, int rc) {
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: cannot send request '%s' "
              "onto fsmcommand socket for object '%ld'. The return value is %d",
              id, fsmreq::SERVICE_RUNONELEMENT.data(), static_cast<long>(r.Obj_Id), rc);
    };
    fire_related_objects(object_id(), output, policy);
}

void ScriptRun::quit() {
    verbose_info("[hvrad] Stopping custom script command processing...");
    const hvrad_object& object = *r_.object;
    if (object.Status_Id != 2 && object.Status_Id != 3) {
        verbose_info("[hvrad] Skipping CustomScript '%ld' quit execution because no instance is currently running",
                     object_id());
        roe_reply(r_, FSMC_NO_RUNNER);
        return;
    }
    const NumberRead pid = whole_number(object.Values_Type, NumberRule::Strtol32);
    const bool ours = pid && pid.value > 0 && runner_of(static_cast<pid_t>(pid.value), id_);
    if (!ours || kill(static_cast<pid_t>(pid.value), SIGTERM) != 0) {
        const int err = ours ? errno : ESRCH;
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: cannot send TERM signal to "
              "pid %d. The return value is %d - %s",
              object_id(), static_cast<int>(pid.value), err, strerror(err));
    }
    roe_reply(r_, FSMC_SUCCESS);
    set_state("1");
    verbose_info("[hvrad] Executed QUIT operation (BACKGROUND MODE only) on CUSTOMSCRIPT OBJECT Id = '%ld'",
                 object_id());
}

}  // namespace

int iscscmdrunfromrelation(std::string_view caller) {
    info("iscscmdrunfromrelation check for callerid=%s", std::string(caller).c_str());
    if (equals_nocase(caller, "SERVICE")) return 1;
    if (equals_nocase(caller, "SERVICE_TICKER") || equals_nocase(caller, "WEB-HALVORA_SOAP")) return 0;
    return 1;
}

std::optional<int> runner_port_from_first_line(std::string_view text) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const size_t newline = text.find('\n', comma);
    if (newline == std::string_view::npos) return std::nullopt;
    const NumberRead port = whole_number(text.substr(comma + 1, newline - comma - 1), NumberRule::Strtol32NotEmpty);
    if (!port || port.value < 0 || port.value > 65535) return std::nullopt;
    return static_cast<int>(port.value);
}

std::optional<RunnerCommand> loop_runner_command(bool php, const RunnerValues& v,
                                                 const std::optional<std::string>& monitor_argument) {
    RunnerCommand command;
    if (php) {
        command.program = std::string(kPhpInterpreter);
        command.argv = {program_base_name(command.program), "-q", std::string(kRunscriptPath), "--script", v.msp};
    } else {
        size_t start = 0;
        for (size_t blank = v.msp.find(' '); blank != std::string::npos; blank = v.msp.find(' ', start)) {
            command.argv.push_back(v.msp.substr(start, blank - start));
            start = blank + 1;
        }
        command.argv.push_back(v.msp.substr(start));
        command.program = command.argv.front();
        command.search_path = true;
    }
    for (const auto* word : {"--id", v.object_id.c_str(), "--input", v.payload.c_str(), "--caller", v.caller.c_str(),
                             "--loop", "--timer", v.timer.c_str()})
        command.argv.emplace_back(word);
    if (monitor_argument && !php) command.argv.push_back(*monitor_argument);
    command.argv.emplace_back("&");
    if (command.argv.size() + 1 > kRunnerArgvMax) return std::nullopt;
    command.command_line = joined(command.argv);
    return command;
}

std::optional<RunnerCommand> normal_command(bool php, const RunnerValues& v) {
    RunnerCommand command;
    const std::vector<std::string> words = {"--id", v.object_id, "--input", v.payload, "--caller", v.caller};
    std::string tail;
    for (size_t i = 0; i < words.size(); i += 2) tail += " " + words[i] + " " + single_quoted(words[i + 1]);
    if (php) {
        command.program = std::string(kPhpInterpreter);
        command.argv = {program_base_name(command.program), "-q", std::string(kRunscriptPath), "--script", v.msp};
        command.command_line =
            command.program + " -q " + std::string(kRunscriptPath) + " --script " + single_quoted(v.msp) + tail;
    } else {
        command.program = "/bin/sh";
        command.argv = {"sh", "-c", v.msp + " \"$@\"", "sh"};
        command.command_line = v.msp + tail;
    }
    command.argv.insert(command.argv.end(), words.begin(), words.end());
    if (command.command_line.size() > kCommandLineMax) return std::nullopt;
    return command;
}

std::string command_output_value(std::string_view output) {
    const size_t end = output.find_first_of(std::string_view("\n\r\0", 3));
    std::string value(output.substr(0, end));
    if (value.size() > fsmcodec::kSlotValueMax) value.resize(fsmcodec::kSlotValueMax);
    return value;
}

void roe_cscmd_run(RoeRequest& request) { ScriptRun(request).run(); }
void roe_cscmd_quit(RoeRequest& request) { ScriptRun(request).quit(); }
