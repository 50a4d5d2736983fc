// hvra-box: one box of the two-box rig (two_boxes.h). Run as the command of a
// sandbox of its own, it waits for the network interface the rig moves into
// its namespace, names it eth0 (the interface the core takes its own address
// from), gives it the address it was told and routes the multicast groups
// through it, then runs a suite: the main database manager on a fixture copy
// of the main database and the core, remoting on unless told otherwise. It
// prints "box ready" and the files that hold each process's output, and runs
// until SIGTERM, when it stops both.
//
// Usage: hvra-box --interface NAME --address A.B.C.D/N [--remoting 0|1]
#include <net/if.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DBManagerutil.h"
#include "FSMCoreutil.h"
#include "dbmanager_processes.h"
#include "dbsettings_core.h"
#include "envutil.h"
#include "host_identity.h"
#include "process_under_test.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"
#include "logging.h"

namespace {

using hvratest::Process;
using namespace std::chrono_literals;

[[noreturn]] void fail(const std::string& what) {
    fprintf(stdout, "box failed: %s\n", what.c_str());
    fflush(stdout);
    _exit(1);
}

void run(const std::vector<std::string>& argv) {
    Process ip = Process::start_program("", argv);
    const int status = ip.wait(10s);
    if (!hvratest::exited_with(status, 0)) fail(argv[1] + " " + argv[2] + ": " + ip.output());
}

void set_up_network(const std::string& interface, const std::string& address) {
    if (!hvratest::wait_until([&] { return if_nametoindex(interface.c_str()) != 0; }, 30s))
        fail("no interface " + interface);
    run({"ip", "link", "set", interface, "name", "eth0"});
    run({"ip", "addr", "add", address, "dev", "eth0"});
    run({"ip", "link", "set", "eth0", "up", "multicast", "on"});
    // The discovery group leaves through the link, not through the loopback.
    run({"ip", "route", "replace", "224.0.0.0/4", "dev", "eth0"});
    ghvra_machine_ethernet_interface = "eth0";
    std::string own;
    if (!hvratest::wait_until([&] { return getlocalip(own) == 0; })) fail("no address on eth0");
    ghvra_ipaddress = own;
}

void prepare_suite(bool remoting) {
    hvratest::make_dirs("/tmp/hvra_variables/sockets");
    hvratest::make_dirs("/tmp/hvra_variables/fifos");
    hvratest::make_dirs("/tmp/hvra_variables/db");
    hvratest::write_file(ghvra_resource_monitor_pid_file, std::to_string(getpid()) + "\n");
    const std::string db = "/etc/hvrad/Halvora.db";
    hvratest::write_file(db, hvratest::read_file(hvratest::built("db/main.db")), 0600);
    const std::string set = hvratest::sqlite_exec(
        db, "DELETE FROM HVRA_FSM_CONFIGURATION WHERE NAME = 'HVRA_FSMCORE_REMOTING_ENABLEFLAG'; INSERT INTO "
            "HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_FSMCORE_REMOTING_ENABLEFLAG', '" +
                std::string(remoting ? "1" : "0") + "');");
    if (set.starts_with("error")) fail(set);
}

}  // namespace

int main(int argc, char** argv) {
    std::string interface, address;
    bool remoting = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--interface") interface = argv[i + 1];
        if (key == "--address") address = argv[i + 1];
        if (key == "--remoting") remoting = std::string(argv[i + 1]) != "0";
    }
    if (interface.empty() || address.empty()) fail("usage: hvra-box --interface NAME --address A.B.C.D/N");
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("box waiting for %s\n", interface.c_str());

    set_up_network(interface, address);
    prepare_suite(remoting);

    // The managers sign their life to this process; the core signals the
    // supervisor, played by this process too.
    signal(SIGRTMAX - 2, SIG_IGN);
    signal(SIGRTMAX - 1, SIG_IGN);
    Process manager = hvratest::start_main_manager([] {
        gverbose = 1;
        ghvra_log_level = 3;
    });
    if (!manager.ready(hvratest::main_manager_serves())) fail("the main manager does not serve");
    const pid_t supervisor = getpid();
    Process core = Process::start_body("core", [supervisor]() -> int {
        setpgid(0, 0);
        gverbose = 1;
        ghvra_log_level = 3;
        openlogfile();
        perform_FSMCore(supervisor);
    });
    const std::string serving = remoting ? "[hvrad] Internet socket endpoint for m2m requests created as"
                                         : "[hvrad] FSMCore service loop started";
    if (!core.ready(hvratest::prints(serving), 20s)) fail("the core does not serve: " + core.output());
    if (!hvratest::wait_until([] { return UniqueFd(make_localtcpclient_socket(ghvra_fsmcommand_socket_file)).valid(); }))
        fail("the core's socket does not accept");

    printf("log core %s\n", core.log_path().c_str());
    printf("log manager %s\n", manager.log_path().c_str());
    // Blocked only now: the processes above take SIGTERM from their owner.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    printf("box ready\n");
    int signo = 0;
    sigwait(&ending, &signo);
    core.stop();
    manager.stop();
    return 0;
}
