// The energy-guard database manager: the managers' skeleton with every
// statement run at once and only the request port served. Its clients are the
// two thin members of the request-client families.
#include "DBManagerQuessaEnergyGuard.h"

#include <signal.h>
#include <unistd.h>

#include "databaseinterfaceutil.h"
#include "dbmanager_family_clients.h"
#include "dbmanager_codec.h"
#include "dbmanager_server.h"
#include "envutil.h"
#include "process_kit.h"
#include "logging.h"

namespace {


dbmserver::Profile qeg_profile() {
    dbmserver::Profile p;
    p.head = "DBManagerQuessaEnergyGuard->perform_DBManagerQuessaEnergyGuard";
    p.label = " (QEG)";
    p.twice_statements = p.twice_swap = p.twice_unknown = true;
    return p;
}

}  // namespace

void dbmanager_quessaenergyguard_close_endpoints() { dbmserver::close_endpoints(); }

long get_dbqeg_request_id() { return dbmserver::request_id("DBManagerQuessaEnergyGuard->get_dbqeg_request_id"); }

// Runs in the loop, after the self-pipe carried the signal.
void dbmanager_quessaenergyguard_sigterm_handler(int) { dbmserver::end_on_sigterm("DBMQEG"); }

void dbmanager_quessaenergyguard_sigsegv_handler(int signo) { prockit::fatal_signal(signo); }

void dbmanager_quessaenergyguard_sigabrt_handler(int signo) { prockit::fatal_signal(signo); }

// Runs in the loop, after the self-pipe carried the signal.
void dbmanager_quessaenergyguard_sigpipe_handler(int) { dbmserver::client_died("DBManagerQEG"); }

void perform_DBManagerQuessaEnergyGuard(pid_t watchdog_pid) {
    dbmserver::Manager& m = dbmserver::manager();
    m.profile = qeg_profile();
    m.watchdog = watchdog_pid;

    prockit::set_identity({m.profile.head, "DBManager (QEG)", "DBManager (QEG)"});
    dbmserver::install_handlers({kDBManagerQuessaEnergyGuardFatalSignals, dbmanager_quessaenergyguard_sigterm_handler,
                                 dbmanager_quessaenergyguard_sigpipe_handler});
    if (!dbmserver::open_query_listener(ghvra_database_qeg_socket_file) ||
        !dbmserver::open_tcp_listener(ghvra_database_qeg_internet_port) ||
        !dbmserver::open_fifo(ghvra_database_qeg_fifo) || !dbmserver::connect_database(ghvra_database_qeg_file))
        prockit::end_process(1);
    // Only the CGIs need the request port's unix twin: the manager runs without it.
    dbmserver::open_request_listener(dbmcodec::request_socket_path(ghvra_database_qeg_socket_file));

    prockit::log_loop_started();
    dbmserver::run();
}
