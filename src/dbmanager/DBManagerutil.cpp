// The main database manager process: the only process that opens the main
// database. One ServerLoop serves, in this order at each wake-up, the
// non-query FIFO (the core's writes), one connection of the query socket (one
// SELECT, rows as text) and one connection of the TCP request port on
// 127.0.0.1 (coded statements, database swap, upload of a statement file).
// After each return of the wait the watchdog gets a sign of life. The serving
// is the managers' skeleton (dbmanager_server.h); this file holds the main
// manager's profile, its start-up order and its signal handlers.
//
// Fatal: a failed start (query socket, FIFO, database), a swap that cannot
// close or reopen the database, SIGSEGV and SIGABRT; each ends the process
// with status 1 and the watchdog starts the suite again. Everything a client
// sends wrong is logged and dropped, and the manager keeps serving.
#include "DBManagerutil.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "databaseinterfaceutil.h"
#include "dbmanager_codec.h"
#include "dbmanager_server.h"
#include "envutil.h"
#include "process_kit.h"
#include "logging.h"

namespace {

dbmserver::Profile main_profile() {
    dbmserver::Profile p;
    p.head = "DBManagerutil->perform_DBManager";
    p.query = dbmserver::QueryService::Rows;
    p.fifo = dbmserver::FifoService::Run;
    p.signs = dbmserver::SignsOfLife::EveryWake;
    p.first_read = dbmcodec::kRequestFirstRead;
    p.upload = true;
    return p;
}

}  // namespace

void dbmanager_close_endpoints() { dbmserver::close_endpoints(); }

long get_db_request_id() { return dbmserver::request_id("DBManagerutil->get_db_request_id"); }

// Runs in the loop, after the self-pipe carried the signal.
void dbmanager_sigterm_handler(int) { dbmserver::end_on_sigterm("DBM"); }

void dbmanager_sigsegv_handler(int signo) { prockit::fatal_signal(signo); }

void dbmanager_sigabrt_handler(int signo) { prockit::fatal_signal(signo); }

// Runs in the loop, after the self-pipe carried the signal.
void dbmanager_sigpipe_handler(int) { dbmserver::client_died("DBManager"); }

void perform_DBManager(pid_t watchdog_pid) {
    dbmserver::Manager& m = dbmserver::manager();
    m.profile = main_profile();
    m.watchdog = watchdog_pid;
    // The pauses between reply pieces are 5 microseconds; with the kernel's
    // default timer slack of 50 microseconds each would last ten times that.
    prctl(PR_SET_TIMERSLACK, 1UL);

    prockit::set_identity({m.profile.head, "DBManager", "DBManager"});
    dbmserver::install_handlers({kDBManagerFatalSignals, dbmanager_sigterm_handler, dbmanager_sigpipe_handler});
    if (!dbmserver::open_query_listener(ghvra_database_socket_file)) prockit::end_process(1);
    // The request port is the only endpoint the main manager can do without.
    dbmserver::open_tcp_listener(ghvra_database_internet_port);
    // Its unix twin is for the suite's programs that run as another user (the
    // CGIs); the suite itself does without it.
    dbmserver::open_request_listener(dbmcodec::request_socket_path(ghvra_database_socket_file));
    if (!dbmserver::open_fifo(ghvra_database_fifo)) prockit::end_process(1);
    if (!dbmserver::connect_database(ghvra_database_file)) prockit::end_process(1);

    m.fifo_pending.clear();
    prockit::log_loop_started();
    dbmserver::run();
}
