// The track database manager: two processes on the managers' skeleton, both
// collecting changing statements in a transaction log of their own.
//
// The track process keeps the privilege socket's listener open for the whole
// of its life and hands it to each privilege process it forks. When a
// privilege process ends (a crash, a kill), the track process sees the end of
// a pipe that only the privilege process held open and forks a new one: the
// core's track inserts would otherwise fail until the suite restarts. Inserts
// that arrive in between wait in the listener's backlog.
#include "DBManagerTrack.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "box_places.h"
#include "databaseinterfaceutil.h"
#include "dbmanager_family_clients.h"
#include "dbmanager_codec.h"
#include "dbmanager_server.h"
#include "envutil.h"
#include "process_kit.h"
#include "self_pipe.h"
#include "logging.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kTrackHead = "DBManagerTrack->perform_DBManagerTrack";
// Both flushes write the swapper's RAM-disk copy; its setting is read only in
// the swapper's own process, so this process always has the built-in path.
constexpr const char* kRamdiskTrackFile = HVRA_RAMDISK_TRACK_DB;
// Each process's acknowledged and unflushed statements, beside the database
// they are meant for; the next process of the same kind takes them back.
constexpr const char* kTrackPendingLog = HVRA_RAMDISK_DB_DIR "/HalvoraTrack.pending";
constexpr const char* kPrivilegePendingLog = HVRA_RAMDISK_DB_DIR "/HalvoraTrackPrivilege.pending";
// A privilege process that keeps dying is started again at most this often.
constexpr auto kRestartGap = std::chrono::seconds(1);


struct Track {
    pid_t privilege = -1;  // the running privilege process; in that process its own pid
    // A pipe that only the privilege process holds open for writing: the
    // track process keeps the read end and sees its end of file when the
    // privilege process is gone; the privilege process keeps the write end
    // (close-on-exec, so no flush script holds it) until it ends.
    UniqueFd life;
    Clock::time_point privilege_started{};
};

Track& track() {
    static Track t;
    return t;
}

bool in_privilege_process() { return getpid() == track().privilege; }

// Only a signal (it runs in the fatal handlers too), and at most once.
void stop_privilege_process() {
    Track& t = track();
    if (in_privilege_process() || t.privilege <= 0) return;
    kill(t.privilege, SIGTERM);
    t.privilege = -1;
}

dbmserver::FlushStyle track_flush() {
    dbmserver::FlushStyle f;
    f.target = kRamdiskTrackFile;
    f.skip_empty_log = true;
    f.entry_end = ";\n";
    return f;
}

dbmserver::Profile track_profile() {
    using dbmserver::Request;
    dbmserver::Profile p;
    p.head = kTrackHead;
    p.label = " (TRK)";
    p.service_type = "DISK";
    p.query = dbmserver::QueryService::Held;
    // Like the main manager, at every wake-up: the watchdog tells a hung
    // track process by its silence.
    p.signs = dbmserver::SignsOfLife::EveryWake;
    p.statements = dbmserver::Statements::Log;
    p.swap = Request::Served;
    p.flush = Request::Served;
    p.busy_timeout = true;
    p.twice_statements = p.twice_swap = p.twice_unknown = true;
    p.flush_style = track_flush();
    p.flush_style.elements_line = "[hvrad] DBM Database flush: elements to store";
    p.pending_log = kTrackPendingLog;
    return p;
}

dbmserver::Profile privilege_profile() {
    using dbmserver::Request;
    dbmserver::Profile p;
    p.head = std::string(kTrackHead) + " (privilege)";
    p.label = " (TRK-privilege)";
    p.service_type = "DISK";
    p.query = dbmserver::QueryService::Requests;
    p.signs = dbmserver::SignsOfLife::None;
    p.statements = dbmserver::Statements::InsertOnly;
    p.swap = Request::Unknown;
    p.flush = Request::Served;
    p.unknown_word = "local";
    p.flush_word = "local";
    p.twice_statements = p.twice_unknown = true;
    p.flush_style = track_flush();
    p.flush_style.reconnect = false;  // it holds no database connection
    p.flush_style.elements_line = "[hvrad] DBM Database (privilege) flush: elements to store";
    p.pending_log = kPrivilegePendingLog;
    return p;
}

// The privilege process's body: the skeleton serving the request protocol on
// the inherited listener, nothing else.
[[noreturn]] void perform_privilege(pid_t track_pid, UniqueFd life) {
    // The track process's database connections came along with the fork;
    // this process uses none of them, and holding their files would keep a
    // database that a swap replaced alive (deleted) for the whole pass.
    hvra_database_leave_inherited_connections();
    // Its own self-pipe first: a signal caught now must not wake the track process.
    SelfPipe::open();
    // The track process may be killed without its handlers running; the
    // privilege process must not outlive it and hold the socket.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != track_pid) _exit(0);

    track().privilege = getpid();
    track().life = std::move(life);
    dbmserver::Manager& m = dbmserver::manager();
    m.profile = privilege_profile();
    m.loop = ServerLoop{};
    m.served = 0;
    m.first_run = true;
    m.before_end = nullptr;
    m.fifo.reset();
    m.tcp_listener.reset();
    m.tcp_client.reset();
    m.request_listener.reset();
    m.request_client.reset();
    prockit::set_identity({m.profile.head, "DBManager (TRK-privilege)", "DBManager (TRKprivilege)"});
    dbmserver::install_handlers(
        {kDBManagerTrackPrivilegeFatalSignals, dbmanager_track_sigterm_handler, dbmanager_track_sigpipe_handler});
    setpgid(0, getpgid(track_pid));
    if (!dbmserver::open_transaction_log()) prockit::end_process(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    prockit::log_loop_started();
    dbmserver::run();
}

void privilege_ended();

// Forks a privilege process; false after the fork failure line.
bool start_privilege_process() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error("%s: fork failed with error '%s'", kTrackHead, strerror(errno));
        return false;
    }
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    const pid_t track_pid = getpid();
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        error("%s: fork failed with error '%s'", kTrackHead, strerror(errno));
        return false;
    }
    if (pid == 0) {
        read_end.reset();
        perform_privilege(track_pid, std::move(write_end));
    }
    Track& t = track();
    t.privilege = pid;
    t.privilege_started = Clock::now();
    t.life = std::move(read_end);
    dbmserver::manager().loop.watch(t.life.get(), privilege_ended);
    return true;
}

// The privilege process is gone: the next one takes its log back from the
// pending file, and the next inserts must find a process again.
void privilege_ended() {
    Track& t = track();
    char byte;
    if (read(t.life.get(), &byte, 1) != 0) return;  // only the end counts
    dbmserver::manager().loop.unwatch(t.life.get());
    t.life.reset();
    // The pipe closes as the process exits, a moment before it can be
    // reaped: wait for it (with SIGCHLD ignored the kernel reaps it, and the
    // wait returns once it is gone).
    while (waitpid(t.privilege, nullptr, 0) < 0 && errno == EINTR) {
    }
    error("%s: privilege process %d ended, starting a new one", kTrackHead, static_cast<int>(t.privilege));
    t.privilege = -1;
    const auto since = Clock::now() - t.privilege_started;
    if (since < kRestartGap) std::this_thread::sleep_for(kRestartGap - since);
    if (!start_privilege_process()) prockit::end_process(1);
}

}  // namespace

void dbmanager_track_close_endpoints() { dbmserver::close_endpoints(); }

long get_dbtrk_request_id() { return dbmserver::request_id("DBManagerTrack->get_dbtrk_request_id"); }

// Runs in the loop, after the self-pipe carried the signal.
void dbmanager_track_sigterm_handler(int) {
    if (in_privilege_process()) dbmserver::end_on_sigterm("DBMTRK-privilege", false);
    stop_privilege_process();
    dbmserver::end_on_sigterm("DBMTRK");
}

// The line is the track process's or the privilege process's, as each
// installed it; the last step stops the privilege process (from the track
// process) and closes the endpoints.
void dbmanager_track_sigsegv_handler(int signo) { prockit::fatal_signal(signo); }

void dbmanager_track_sigabrt_handler(int signo) { prockit::fatal_signal(signo); }

// Runs in the loop, after the self-pipe carried the signal.
void dbmanager_track_sigpipe_handler(int) { dbmserver::client_died("DBManagerTRK"); }

void perform_DBManagerTrack(pid_t watchdog_pid) {
    dbmserver::Manager& m = dbmserver::manager();
    m.profile = track_profile();
    m.watchdog = watchdog_pid;
    // Every way the track process ends takes its privilege process along.
    m.before_end = stop_privilege_process;

    prockit::set_identity({kTrackHead, "DBManager (TRK)"});
    dbmserver::install_handlers(
        {kDBManagerTrackFatalSignals, dbmanager_track_sigterm_handler, dbmanager_track_sigpipe_handler});
    if (!dbmserver::open_query_listener(ghvra_database_trk_socket_file) ||
        !dbmserver::open_tcp_listener(ghvra_database_trk_internet_port) ||
        !dbmserver::open_fifo(ghvra_database_trk_fifo) || !dbmserver::connect_database(ghvra_database_trk_file))
        prockit::end_process(1);
    // Only the CGIs need the request port's unix twin: the manager runs without it.
    dbmserver::open_request_listener(dbmcodec::request_socket_path(ghvra_database_trk_socket_file));
    if (!start_privilege_process() || !dbmserver::open_transaction_log()) prockit::end_process(1);

    prockit::log_loop_started();
    dbmserver::run();
}
