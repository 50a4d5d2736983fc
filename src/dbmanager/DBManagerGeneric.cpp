// The general database manager: the managers' skeleton on the database file
// and endpoints its arguments name, in the service type "RAM" or "DISK".
// Before anything else it makes sure its storage is there; without it the
// process waits for ever (only a signal ends it) rather than start on a
// missing card.
#include "DBManagerGeneric.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "databaseinterfaceutil.h"
#include "dbmanager_family_clients.h"
#include "dbmanager_codec.h"
#include "dbmanager_server.h"
#include "envutil.h"
#include "process_kit.h"
#include "sockets.h"
#include "logging.h"

namespace {

constexpr const char* kGenericHead = "DBManagerGeneric->perform_DBManagerGeneric";


// The service type decides three things on its own: the transaction log and
// DB-FLUSH exist only in "DISK", DB-SWAP only in "RAM". A type that is
// neither runs its statements at once and refuses both.
dbmserver::Profile generic_profile(const std::string& service_type, const std::string& database) {
    using dbmserver::Request;
    const bool disk = dbmcodec::equals_nocase(service_type, "DISK");
    const bool ram = dbmcodec::equals_nocase(service_type, "RAM");
    dbmserver::Profile p;
    p.head = kGenericHead;
    p.label = " (GEN)";
    p.service_type = service_type;
    p.statements = disk ? dbmserver::Statements::Log : dbmserver::Statements::Run;
    p.swap = ram ? Request::Served : Request::Refused;
    p.flush = disk ? Request::Served : Request::Refused;
    p.twice_statements = true;
    p.flush_style.target = database;
    p.flush_style.entry_end = "\n";
    return p;
}

// Waits in the loop with nothing to serve, so that SIGTERM still ends it.
[[noreturn]] void wait_for_ever() {
    dbmserver::Manager& m = dbmserver::manager();
    m.loop.set_timeout(std::chrono::seconds(300));
    for (;;) m.loop.run();
}

}  // namespace

long get_dbgen_request_id() { return dbmserver::request_id("DBManagerGeneric->get_dbgen_request_id"); }

// Runs in the loop, after the self-pipe carried the signal.
void dbmanager_generic_sigterm_handler(int) { dbmserver::end_on_sigterm("DBMGEN"); }

void dbmanager_generic_sigsegv_handler(int signo) { prockit::fatal_signal(signo); }

void dbmanager_generic_sigabrt_handler(int signo) { prockit::fatal_signal(signo); }

// Runs in the loop, after the self-pipe carried the signal.
void dbmanager_generic_sigpipe_handler(int) { dbmserver::client_died("DBManagerGEN"); }

void perform_DBManagerGeneric(pid_t watchdog_pid, const std::string& service_port, const std::string& service_type,
                              const std::string& database, const std::string& fifo, const std::string& query_socket,
                              const std::string& resource) {
    dbmserver::Manager& m = dbmserver::manager();
    m.profile = generic_profile(service_type, database);
    m.watchdog = watchdog_pid;

    prockit::set_identity({kGenericHead, "DBManager (GEN)", "DBManager (GEN)"});
    dbmserver::install_handlers(
        {kDBManagerGenericFatalSignals, dbmanager_generic_sigterm_handler, dbmanager_generic_sigpipe_handler});
    if (hvra_database_externalresourcecheck(resource) != 0) {
        error("%s error: cannot start DBManager generic! SD card not mounted!", kGenericHead);
        wait_for_ever();
    }
    if (hvra_database_pathcheck(database) != 0) {
        error("%s error: cannot start DBManager generic! SD card not found!", kGenericHead);
        wait_for_ever();
    }
    if (!dbmserver::open_query_listener(query_socket)) prockit::end_process(1);

    const NumberRead port = whole_number(service_port, NumberRule::Digits32);
    if (!port || port.value <= 0 || port.value > 65535) {
        error("%s error: cannot convert serviceport <%s> into numeric value to start as tcp service", kGenericHead,
              service_port.c_str());
        prockit::end_process(1);
    }
    if (detecttcpudpportinuse(static_cast<int>(port.value)) == 1) {
        error("%s error: cannot initialize internet query/nonquery endpoint, port %d already in use", kGenericHead,
              static_cast<int>(port.value));
        prockit::end_process(1);
    }
    if (!dbmserver::open_tcp_listener(static_cast<int>(port.value)) || !dbmserver::open_fifo(fifo) ||
        !dbmserver::connect_database(database))
        prockit::end_process(1);
    if (m.profile.statements == dbmserver::Statements::Log) dbmserver::new_transaction_log();

    prockit::log_loop_started();
    dbmserver::run();
}
