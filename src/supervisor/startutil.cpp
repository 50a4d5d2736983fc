// The watchdog: passes of the suite (see startutil.h). One single-threaded
// process; all of its state is process-wide and lives here.
//
// Its five signals are blocked except inside its wait (suite_sigsuspend), and
// their handler only takes notes: the log lines and the SIGHUP reload run in
// the pass right after the wait, where stopping processes and reparsing the
// configuration cannot cut into anything. SIGTERM is never blocked; the daemon
// entry's stop runs at the next wait or pause and calls suiteterminate and
// suitekill.
//
// The first run reads the process table through the main database manager,
// so it waits for that manager's own sign of life, told apart by the sender's
// pid. Any wake-up before it (the track manager's sign, a SIGCHLD)
// would find the main manager not listening yet on a busy machine: the three
// quick attempts of the query would fail and the whole pass would run without
// its table.
//
// The watchdog judges a process by its exit: a non-blocking waitpid on the
// process group of the recorded pid. The two database managers it started
// are also judged by their signs of life, told apart by the sender's pid and
// looked at on every wake-up: a long silence and an unanswered probe end them
// as if they had exited.
// A record whose process was reaped keeps pid 0 until it is started again
// (suite_records.h).
//
// Past a name's limit of starts in a pass the watchdog goes on starting its
// processes after lengthening waits (start_limit.h), with the limit line once
// each time the waits begin.
//
// The passes follow the same rule: a pass that ended before it ran for a
// minute is followed by the next only after a wait, 1 s doubling to 8 s. A
// manager that cannot start at all (its folder on the RAM disk missing after
// a boot) would otherwise make the whole family start again as fast as the
// forks go, with a screenful of log lines each time. A pass that ran for a
// minute, or one a SIGHUP ended, is followed at once; reloads that come faster
// than those waits join into one (hold_reload).
#include "startutil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DBManagerutil.h"
#include "SQLiteSwapperutil.h"
#include "dbmanager_codec.h"
#include "deadline_io.h"
#include "sockets.h"
#include "envutil.h"
#include "host_identity.h"
#include "processes.h"
#include "start_limit.h"
#include "suite_configuration.h"
#include "suite_records.h"
#include "suite_stop.h"
#include "unique_fd.h"
#include "logging.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// Full checks (swapper and table processes) run at most this often; the two
// database managers are checked at every wake-up.
constexpr auto kFullCheckPeriod = std::chrono::seconds(5);
constexpr int kFirstRunQueryAttempts = 3;
constexpr int kStartLimit = 5;
constexpr int kResourceMonitorRestartSignal = 25;
// After SIGKILL a stopped pass's processes are gone within milliseconds; the
// bound only keeps a process stuck in the kernel from holding the next pass.
constexpr auto kReapBound = std::chrono::seconds(2);

constexpr const char* kProcessTableQuery =
    "SELECT PR.PROCESS_NAME, PR.PROCESS_DESCRIPTION, PR.PROCESS_ORDER, PR.PROCESS_DELAYONSTARTUP, PR.ID FROM "
    "HVRAD_PROCESS_CONFIGURATION PR WHERE PR.PROCESS_ORDER > 0 ORDER BY PR.PROCESS_ORDER;";

// The watchdog's own record; those of the processes it starts are in
// suite_records.h.
hvrad_process watchdog;

pid_t rmpid = 0;
struct sigaction new_action {};
sigset_t stop_mask;
sigset_t sleep_mask;

volatile sig_atomic_t bsigalarmrun = 0;
bool bsigusr2runfirsttime = false;
// The main manager of this pass and whether it has signalled yet; a sign of
// an earlier pass's manager, still queued, carries another pid.
volatile sig_atomic_t main_manager_pid = 0;
volatile sig_atomic_t main_manager_signed = 0;
// Signs of life of the current main and track managers, counted by the
// handler; the pass notes when each count last moved.
volatile sig_atomic_t main_manager_signs = 0;
volatile sig_atomic_t track_manager_pid = 0;
volatile sig_atomic_t track_manager_signs = 0;
Clock::time_point chktime;
Clock::time_point next_check;

// Notes of the handler, read and cleared by the pass after each wait.
volatile sig_atomic_t alarms_received = 0;
volatile sig_atomic_t test_alive_received = 0;
volatile sig_atomic_t dbmanager_alive_received = 0;
volatile sig_atomic_t hangup_received = 0;
volatile sig_atomic_t unmanaged_signal = 0;
// A SIGHUP reload stopped this pass: its end is no failure.
bool pass_reloaded = false;

// The limits of the limited names in this pass.
std::map<const ProcessKind*, StartLimit> start_counters;
// When each record's process started, for the steady-run test at its end.
std::map<const hvrad_process*, Clock::time_point> started_at;

void refill(hvrad_process& record, const char* name, const char* description, int order, int delay) {
    hvrad_processstaticinit(record.Id, record.Process_Name.c_str(), record.Process_Description.c_str(),
                            record.Process_Order, record.Process_DelayOnStartup, record.Process_Pid);
    record = hvrad_process{0, name, description, order, delay, 0};
}

// ---- Checks --------------------------------------------------------------------------------
enum class Liveness { Running, Ended, WaitFailed };

// Reaps the record's process when it has ended. Ended and failed waits leave
// the record without a pid.
Liveness probe(hvrad_process& record) {
    if (record.Process_Pid == 0) return Liveness::Ended;
    const pid_t reaped = waitpid(-record.Process_Pid, nullptr, WNOHANG);
    if (reaped == 0) return Liveness::Running;
    record.Process_Pid = 0;
    return reaped > 0 ? Liveness::Ended : Liveness::WaitFailed;
}

void still_running(const hvrad_process& record) {
    debug("startutil->perform_watchdog: The '%s' still running", record.Process_Name.c_str());
}

void has_exited(const hvrad_process& record) {
    debug("startutil->perform_watchdog: The '%s' has exited, trying to reactivate it...", record.Process_Name.c_str());
}

// A database manager or the swapper: true when it has ended (a failed wait
// counts as ended).
bool base_process_gone(hvrad_process& record, const char* wait_name) {
    const Liveness liveness = probe(record);
    if (liveness == Liveness::WaitFailed)
        error("exiting startutil->perform_watchdog with error waitpid failed on %s '%s'", wait_name, strerror(errno));
    return liveness != Liveness::Running;
}

// The same with the check's lines.
bool base_process_ended(hvrad_process& record, const char* wait_name) {
    const bool gone = base_process_gone(record, wait_name);
    if (gone)
        has_exited(record);
    else
        still_running(record);
    return gone;
}

// ---- Starts --------------------------------------------------------------------------------
// Whether the limit of `kind` lets one more process of it start now. A row
// past the first-run limit starts with the restarts, which that limit does
// not count.
bool may_start(const ProcessKind& kind, bool restart) {
    if (kind.limit == RestartLimit::None) return true;
    if (kind.limit == RestartLimit::FiveFirstRun && restart) return true;
    StartLimit& limit = start_counters.try_emplace(&kind, kStartLimit).first->second;
    bool waits_begin = false;
    const bool starts = limit.may_start(Clock::now(), waits_begin);
    // Told once, when the waits begin; the starts go on after them.
    if (waits_begin)
        error("perform_watchdog->error: cannot perform %s for 5 times, starts go on after a wait of %lld s",
              std::string(kind.limit_name).c_str(),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit.wait()).count()));
    return starts;
}

// The record's process has ended: tells its name's limit how long it ran.
void note_end(const hvrad_process& record) {
    const auto started = started_at.find(&record);
    if (started == started_at.end()) return;
    const ProcessKind* kind = find_process_kind(record.Process_Name);
    const auto limit = kind != nullptr ? start_counters.find(kind) : start_counters.end();
    if (limit != start_counters.end()) limit->second.ended(Clock::now() - started->second);
    started_at.erase(started);
}

// Starts the record's process by its name, with the restart delay when it is
// a restart. false only for a name that no launcher serves.
bool start_record(hvrad_process& record, bool restart) {
    const ProcessKind* kind = find_process_kind(record.Process_Name);
    if (kind == nullptr) {
        error("perform_watchdog->error: unsupported process name '%s'", record.Process_Name.c_str());
        return false;
    }
    if (!may_start(*kind, restart)) return true;
    long long delay = record.Process_DelayOnStartup;
    if (restart) delay = std::min<long long>(INT_MAX, delay + kind->restart_extra_delay);
    const int id = kind->launcher.shape == LauncherShape::ProcessWithId ? record.Id : 0;
    record.Process_Pid = launch_process_kind(*kind, watchdog.Process_Pid, static_cast<int>(delay), id);
    if (record.Process_Pid > 0) started_at[&record] = Clock::now();
    return true;
}

// The records held back past their name's limit start as soon as their wait
// is over, at any wake-up (the keep-alive's beats come every second), not
// only at the next full check.
void start_held_back() {
    const Clock::time_point now = Clock::now();
    for (auto& record : suiteprocesses) {
        if (record->Process_Pid != 0) continue;
        const ProcessKind* kind = find_process_kind(record->Process_Name);
        if (kind == nullptr || kind->limit != RestartLimit::FivePerPass) continue;
        const auto limit = start_counters.find(kind);
        if (limit != start_counters.end() && limit->second.due_at(now)) start_record(*record, true);
    }
}

// ---- First run -----------------------------------------------------------------------------
// One row of the process table as a record, or none (logged) for a row that
// ends the loading.
std::unique_ptr<hvrad_process> record_of_row(const queryrows& rows, int row) {
    auto record = hvrad_processinit();
    record->Process_Name = rows.value(row, 0);
    if (record->Process_Name.empty()) {
        error("perform_watchdog->error: Invalid request field 'Name' value 'null'");
        return nullptr;
    }
    record->Process_Description = rows.value(row, 1);
    if (record->Process_Description.empty()) {
        error("perform_watchdog->error: Invalid request field 'Description' value 'null'");
        return nullptr;
    }
    record->Process_Order = validate_hvradprocess_order(rows.value(row, 2));
    if (record->Process_Order < 0) return nullptr;
    record->Process_DelayOnStartup = validate_hvradprocess_delayonstartup(rows.value(row, 3));
    if (record->Process_DelayOnStartup < 0) return nullptr;
    record->Id = static_cast<int>(whole_number(rows.value(row, 4), NumberRule::Leading32).value);
    return record;
}

void load_suite_processes() {
    hvrad_processarrayfree(&suiteprocesses, static_cast<int>(suiteprocesses.size()));
    std::unique_ptr<queryresults> results;
    for (int attempt = 0; attempt < kFirstRunQueryAttempts; ++attempt) {
        if (make_DBManager_local_query(kProcessTableQuery, results) >= 0) break;
        error("perform_watchdog->error: make_DBManager_local_query failed retriving suite processes specifications");
        suite_pause(microseconds(5000));
    }
    if (!results || results->TotalRows < 2 || results->ResponseStatus.rfind("DBMG-000", 0) != 0) {
        info("[hvrad] No other processes defined into database: continue as DBManager only...");
        return;
    }
    queryrows rows;
    if (dbmanager_parse_query_rows(results->Rows, results->TotalRows, 5, rows) < 0) {
        error("perform_watchdog->error: dbmanager_parse_query_rows failed");
        queryresultsfree(results);
        return;
    }
    info("[hvrad] Other suite processes found: loading...");
    suiteprocesses = hvrad_processarrayinit(results->TotalRows - 1);
    int loaded = 0;
    for (int row = 1; row < results->TotalRows; ++row) {
        auto record = record_of_row(rows, row);
        if (!record) break;
        suiteprocesses[static_cast<size_t>(loaded++)] = std::move(record);
    }
    suiteprocesses.resize(static_cast<size_t>(loaded));
    info("[hvrad] Other <%d> suite processes loaded", loaded);
    queryresultsfree(results);
}

void first_run() {
    debug("startutil->perform_watchdog entering Halvora Suite first-run now");
    info("[hvrad] DBManager is running: read from database other suite processes first run specifications");
    load_suite_processes();
    // Each process waits its own delay after its fork, so they begin their
    // work in the order of their delays; the watchdog lets the longest pass.
    int longest = dbmanager.Process_DelayOnStartup;
    for (auto& record : suiteprocesses) {
        if (!start_record(*record, false)) break;  // later rows start at the first full check
        longest = std::max(longest, record->Process_DelayOnStartup);
    }
    debug("startutil->perform_watchdog going to sleep %d microseconds after first run to let suite processes startup",
          longest);
    suite_pause(microseconds(longest));
    debug("startutil->perform_watchdog exiting Halvora Suite first-run now");
}

// ---- Full check ----------------------------------------------------------------------------
void full_check() {
    if (base_process_ended(sqliteswapper, "SQLiteSwapper")) {
        sqliteswapper.Process_Pid = start_SQLiteSwapper(watchdog.Process_Pid, sqliteswapper.Process_DelayOnStartup);
        sqliteswapper_processid = sqliteswapper.Process_Pid;
    }
    for (auto& record : suiteprocesses) {
        const pid_t recorded = record->Process_Pid;
        switch (probe(*record)) {
            case Liveness::Running:
                still_running(*record);
                continue;
            case Liveness::WaitFailed:
                warning("exiting startutil->perform_watchdog with error waitpid failed on '%s' '%s', pid %d",
                        record->Process_Name.c_str(), strerror(errno), static_cast<int>(recorded));
                break;
            case Liveness::Ended:
                break;
        }
        if (recorded != 0) note_end(*record);
        has_exited(*record);
        start_record(*record, true);
    }
}

// ---- Signals -------------------------------------------------------------------------------
// Reloads that come faster than a pass wait join into one: each reload after
// another holds off for the pass waits' lengthening wait (1 s doubling to 8 s,
// started over by a minute without one) since the one before. Its SIGHUPs
// stay blocked during the hold, and a standard signal pending is one however
// often it came, so a SIGHUP every 0.1 s restarts the family a few times, not
// at each one.
prockit::RestartBackoff reload_waits{prockit::kRetryFirst, prockit::kRetryMost, prockit::kSteadyRun};
std::optional<Clock::time_point> last_reload;

void hold_reload() {
    if (!last_reload) return;
    const Clock::duration since = Clock::now() - *last_reload;
    if (reload_waits.held(since)) {
        reload_waits.reset();
        return;
    }
    const Clock::duration hold = reload_waits.next();
    if (since < hold) suite_pause(std::chrono::duration_cast<microseconds>(hold - since));
}

void reload_configuration() {
    hold_reload();
    last_reload = Clock::now();
    verbose_info("[hvrad] Receive a SIGHUP, reload service configuration");
    suiteterminate();
    suite_pause(microseconds(500));
    suitekill();
    suite_pause(microseconds(100));
    read_configuration();
    pass_reloaded = true;
}

// The work of the signals noted during the last wait. The five signals are
// blocked again here, so the notes cannot change under our feet.
void run_signal_work() {
    for (int n = alarms_received; n > 0; --n)
        error("startutil->watchdog_signals_handler: watchdog receive a SIGALARM");
    for (int n = test_alive_received; n > 0; --n)
        verbose_debug("[hvrad] Receive a SIGALIVE from external test function, deliver it to main processes");
    for (int n = dbmanager_alive_received; n > 0; --n)
        verbose_debug("[hvrad] Receive a SIGALIVE from DBManager processes");
    alarms_received = 0;
    test_alive_received = 0;
    dbmanager_alive_received = 0;
    if (unmanaged_signal != 0) {
        error("startutil->watchdog_signals_handler: watchdog receive an unmanaged signal: %d",
              static_cast<int>(unmanaged_signal));
        unmanaged_signal = 0;
    }
    if (hangup_received) {
        hangup_received = 0;
        reload_configuration();
    }
}

// ---- Passes --------------------------------------------------------------------------------
// Waits for the record's process after it was killed and forgets its pid.
void reap(hvrad_process& record, Clock::time_point bound) {
    while (record.Process_Pid != 0) {
        const pid_t reaped = waitpid(-record.Process_Pid, nullptr, WNOHANG);
        if (reaped != 0 || Clock::now() >= bound) {
            record.Process_Pid = 0;
            break;
        }
        suite_pause(microseconds(1000));
    }
}

// A pass ends with a database manager gone, but its other processes may still
// run: the next pass would start second copies of them beside the first, two
// gateways on one serial port or socket. So the whole pass is stopped, as a
// reload stops it, and reaped before anything starts again.
void stop_pass() {
    suiteterminate();
    suite_pause(microseconds(500));
    suitekill();
    const auto bound = Clock::now() + kReapBound;
    for (auto& record : suiteprocesses) reap(*record, bound);
    reap(sqliteswapper, bound);
    reap(dbmanagertrk, bound);
    reap(dbmanager, bound);
}

// The message of a pass's result; false for a result that ends the watchdog.
bool pass_ended_for_restart(int code, int& swapper_step) {
    switch (code) {
        case 312:
            return true;
        case 320:
            error("startutil->start_watchdog error: DBManager has stopped, performing a total cleanup");
            return true;
        case 322:
            error("startutil->start_watchdog error: DBManagerQEG has stopped, performing a total cleanup");
            return true;
        case 324:
            error("startutil->start_watchdog error: DBManagerTRK has stopped, performing a total cleanup");
            return true;
        case 301:
        case 321:
        case 323: {
            const char* name = code == 301 ? "DBManager" : code == 321 ? "DBManagerQEG" : "DBManagerTRK";
            ++swapper_step;
            error("startutil->start_watchdog error: %s does not respond, performing a total cleanup delaying Swapper "
                  "step %d",
                  name, swapper_step);
            return true;
        }
        default:
            return false;
    }
}

// The wait before the next pass (see the top of this file), told when there
// is one.
void wait_before_next_pass(PassWait& waits, Clock::duration lasted) {
    const Clock::duration wait = waits.after(lasted, pass_reloaded);
    if (wait == Clock::duration::zero()) return;
    error("startutil->start_watchdog error: the pass ended after %lld s, the suite starts again after a wait of %lld s",
          static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(lasted).count()),
          static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
    suite_pause(std::chrono::duration_cast<microseconds>(wait));
}

// The probe of a database manager that gave no sign of life for long: one
// query on a socket it serves itself, answered within one period (the
// clients' own waits are far longer, and the watchdog serves nothing while it
// waits).
bool manager_answers(const UniqueFd& client, const std::string& query, int period) {
    if (!client || !send_whole(client.get(), query)) return false;
    const IoDeadline deadline = Clock::now() + std::chrono::seconds(period > 0 ? period : 1);
    std::string reply;
    char buffer[256];
    ssize_t n;
    while (reply.find("DBMG-000") == std::string::npos &&
           (n = recv_before(client.get(), buffer, sizeof buffer, deadline)) > 0)
        reply.append(buffer, static_cast<size_t>(n));
    return reply.find("Response: DBMG-000") != std::string::npos;
}

bool main_manager_answers(int period) {
    return manager_answers(UniqueFd(make_localtcpclient_socket(ghvra_database_socket_file)), "SELECT 1;", period);
}

// The track process's own endpoint is its TCP port: the local socket is the
// privilege process's, which runs on when the track process hangs.
bool track_manager_answers(int period) {
    const std::string statement = "SELECT 1;";
    return manager_answers(UniqueFd(make_internettcpclient_socket("127.0.0.1", ghvra_database_trk_internet_port)),
                           dbmcodec::statement_request(dbmcodec::kDmlSql, "SELECT", std::to_string(statement.size()),
                                                       statement),
                           period);
}

// When one database manager last gave a sign of life of its own: the
// handler counts the signs that carry that manager's pid, and the pass notes
// the time at every wake-up on which the count has moved. Another process's
// sign (the core's keep-alive, the other manager's) never stands in for it.
struct LastSign {
    const volatile sig_atomic_t& signs;
    sig_atomic_t seen;
    Clock::time_point at;

    explicit LastSign(const volatile sig_atomic_t& counter) : signs(counter), seen(counter), at(Clock::now()) {}
    void note(Clock::time_point now) {
        if (signs == seen) return;
        seen = signs;
        at = now;
    }
};

// A manager that runs but has given no sign of life for three periods and
// does not answer a query either is stuck (stopped, or hung in a script or a
// lock): it is ended like one that exited, and the suite starts again. An
// answer counts as a sign of life, so a manager that is only quiet (the track
// manager signs once, at its start) is asked again three periods later, not
// at every wake-up.
bool manager_hung(hvrad_process& record, LastSign& last, int waittime, bool (*answers)(int)) {
    if (Clock::now() - last.at < 3 * std::chrono::seconds(waittime)) return false;
    if (answers(waittime)) {
        last.at = Clock::now();
        return false;
    }
    error("startutil->perform_watchdog: The DBManager '%s' gives no sign of life and does not answer, ending it",
          record.Process_Name.c_str());
    if (record.Process_Pid > 0) killpg(record.Process_Pid, SIGKILL);
    return true;
}

// Installed for the five signals: notes who sent a sign of life, then the
// handler proper.
void note_signal(int signal_number, siginfo_t* info, void* /*context*/) {
    if (signal_number == SIGRTMAX - 2 && info != nullptr && main_manager_pid != 0 && info->si_pid == main_manager_pid)
    {
        main_manager_signed = 1;
        main_manager_signs = main_manager_signs + 1;
    }
    if (signal_number == SIGRTMAX - 2 && info != nullptr && track_manager_pid != 0 &&
        info->si_pid == track_manager_pid)
        track_manager_signs = track_manager_signs + 1;
    watchdog_signals_handler(signal_number);
}

}  // namespace

void watchdog_signals_handler(int signal_number) {
    // Notes only: the pass does the work right after its wait (see the top of
    // this file); a handler that stopped processes or reparsed files could
    // cut into the very lines and records it would use.
    if (signal_number == SIGALRM) {
        bsigalarmrun = 1;
        alarms_received = alarms_received + 1;
    } else if (signal_number == SIGRTMAX - 1) {
        test_alive_received = test_alive_received + 1;
    } else if (signal_number == SIGRTMAX - 2) {
        dbmanager_alive_received = dbmanager_alive_received + 1;
    } else if (signal_number == SIGHUP) {
        hangup_received = 1;
    } else if (signal_number != SIGCHLD) {
        unmanaged_signal = signal_number;
    }
}

int prepare_watchdog(int seconds) {
    struct WatchdogSignal {
        int signo;
        const char* action_word;  // in "sigaction ..."
        const char* set_word;     // in "sigaddset ..." and "sigdelset ..."
    };
    const WatchdogSignal signals[] = {{SIGALRM, "SIGALARM", "SIGALRM"},
                                      {SIGCHLD, "SIGCHLD", "SIGCHLD"},
                                      {SIGRTMAX - 1, "WTCH-SIGALIVE", "WTCH-SIGALIVE"},
                                      {SIGRTMAX - 2, "DBMG-SIGALIVE", "DBMG-SIGALIVE"},
                                      {SIGHUP, "SIGHUP", "SIGHUP"}};
    auto failed = [](const char* call, const char* word) {
        error("exiting startutil->prepare_watchdog with error %s%s%s '%s'", call, *word ? " " : "", word,
              strerror(errno));
        return -1;
    };

    errno = 0;
    const int rc = sigemptyset(&new_action.sa_mask);
    if (rc != 0) {
        error("exiting startutil->prepare_watchdog with error sigemptyset new_action '%s', retcode = %d",
              strerror(errno), rc);
        return -1;
    }
    new_action.sa_sigaction = note_signal;
    new_action.sa_flags = SA_RESTART | SA_SIGINFO;
    for (const WatchdogSignal& s : signals) {
        // SIGALRM's previous action is kept: the launchers give it back to
        // every child for all five signals.
        if (sigaction(s.signo, &new_action, s.signo == SIGALRM ? &old_action : nullptr) != 0)
            return failed("sigaction", s.action_word);
    }
    if (sigemptyset(&stop_mask) != 0) return failed("sigemptyset stop_mask", "");
    for (const WatchdogSignal& s : signals)
        if (sigaddset(&stop_mask, s.signo) != 0) return failed("sigaddset", s.set_word);
    if (sigprocmask(SIG_BLOCK, &stop_mask, &old_mask) != 0) return failed("sigprocmask", "");
    alarm(static_cast<unsigned>(seconds));
    sleep_mask = old_mask;
    for (const WatchdogSignal& s : signals)
        if (sigdelset(&sleep_mask, s.signo) != 0) return failed("sigdelset", s.set_word);
    return 0;
}

int perform_watchdog(int waittime) {
    verbose_debug("[hvrad] entering startutil->perform_watchdog (int waittime = %d)", waittime);
    // The monotonic clock: a wall clock set back must not stop the checks.
    chktime = Clock::now();
    next_check = chktime + kFullCheckPeriod;
    start_counters.clear();
    started_at.clear();
    LastSign main_sign(main_manager_signs);
    LastSign track_sign(track_manager_signs);
    for (;;) {
        suite_sigsuspend(sleep_mask);
        run_signal_work();
        const Clock::time_point woke = Clock::now();
        main_sign.note(woke);
        track_sign.note(woke);
        if (bsigalarmrun) {
            error("startutil->perform_watchdog with error: no process signaling since %d seconds, check...", waittime);
            if (base_process_gone(dbmanager, "DBManager")) {
                error("startutil->perform_watchdog: The DBManager '%s' has exited, restart the suite...",
                      dbmanager.Process_Name.c_str());
                return 312;
            }
            error("startutil->perform_watchdog: The DBManager '%s' still running, probably clock shift",
                  dbmanager.Process_Name.c_str());
            bsigalarmrun = 0;
            // Until the next full check re-arms it, the alarm is the only
            // wake-up a silent suite gets.
            alarm(static_cast<unsigned>(waittime));
        }
        // The first run starts at the first wake-up after the main manager's
        // first sign of life (see the top of this file).
        if (bsigusr2runfirsttime && main_manager_signed) {
            first_run();
            bsigusr2runfirsttime = false;
            continue;
        }
        if (base_process_ended(dbmanager, "DBManager")) return 320;
        if (base_process_ended(dbmanagertrk, "DBManagerTRK")) return 324;
        // At every wake-up, not when the alarm fires: in a running suite the
        // keep-alive's beats wake the watchdog every second and each full
        // check re-arms the alarm, so it never fires while a stopped manager
        // leaves every query of the suite waiting. A silent suite still gets
        // the alarm's wake-ups. Before the first run too: a manager that hangs
        // before its first sign would otherwise hold the pass for ever.
        if (manager_hung(dbmanager, main_sign, waittime, main_manager_answers)) return 301;
        if (manager_hung(dbmanagertrk, track_sign, waittime, track_manager_answers)) return 323;
        // No full check before the first run: the records are still those of
        // the previous pass, and a check would start them.
        if (bsigusr2runfirsttime) continue;
        start_held_back();
        chktime = Clock::now();
        if (chktime <= next_check) continue;
        next_check = chktime + kFullCheckPeriod;
        full_check();
        suite_stop_if_requested();
        alarm(static_cast<unsigned>(waittime));
    }
}

int start_watchdog(int seconds) {
    if (prepare_watchdog(seconds) != 0) {
        error("startutil->start_watchdog error: prepare_watchdog failed");
        return -1;
    }
    if (read_pid_file(ghvra_resource_monitor_pid_file, rmpid) != 0) {
        error("startutil->start_watchdog error: unable to contact resource monitor (read_pid_file fails)");
        return -1;
    }
    hvrad_processstaticinit(0, nullptr, nullptr, -1, -1, 0);
    watchdog = hvrad_process{0, "Watchdog", "Marovex - Manager of Halvora suite", -1, -1, getpid()};
    info("[hvrad] Watchdog activated with pid %i, resource monitor can be contact with pid %i",
         static_cast<int>(watchdog.Process_Pid), static_cast<int>(rmpid));

    int swapper_step = 0;
    PassWait pass_waits;
    for (;;) {
        const Clock::time_point pass_began = Clock::now();
        pass_reloaded = false;
        bsigalarmrun = 0;
        bsigusr2runfirsttime = true;
        prepare_start_up_copies();
        refill(dbmanager, "DBManager", "Marovex - Manager of Halvora database", 0, 100);
        dbmanager.Process_Pid = start_DBManager(watchdog.Process_Pid, dbmanager.Process_DelayOnStartup);
        main_manager_pid = dbmanager.Process_Pid;
        main_manager_signed = 0;
        refill(dbmanagertrk, "DBManagerTrk", "Marovex - Manager of HalvoraTRK database", 1, 150);
        dbmanagertrk.Process_Pid = start_DBManagerTrack(watchdog.Process_Pid, dbmanagertrk.Process_DelayOnStartup);
        track_manager_pid = dbmanagertrk.Process_Pid;
        refill(sqliteswapper, "SQLiteSwapper", "SQLiteSwapper", 1, 500 + 10 * swapper_step);
        sqliteswapper.Process_Pid = start_SQLiteSwapper(watchdog.Process_Pid, sqliteswapper.Process_DelayOnStartup);
        sqliteswapper_processid = sqliteswapper.Process_Pid;
        suite_pause(microseconds(50000));

        const int code = perform_watchdog(seconds);
        error("startutil->start_watchdog error: perform_watchdog exists with retun code %d", code);
        if (!pass_ended_for_restart(code, swapper_step)) return code;
        stop_pass();
        if (killpg(rmpid, kResourceMonitorRestartSignal) != 0)
            critic("startutil->start_watchdog error: unable to contact resource monitor (killpg fails): %s",
                   strerror(errno));
        wait_before_next_pass(pass_waits, Clock::now() - pass_began);
    }
}
