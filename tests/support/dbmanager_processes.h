// The main, track and energy-guard database managers as processes under test, with the
// test process as their watchdog: a manager sends it a sign of life
// (SIGRTMAX-2) after every wake-up, so the test must ignore or count that
// signal first; its default action would end the test.
#pragma once

#include <unistd.h>

#include <functional>
#include <string>

#include "DBManagerQuessaEnergyGuard.h"
#include "DBManagerTrack.h"
#include "DBManagerutil.h"
#include "process_under_test.h"

namespace hvratest {

namespace detail {
template <void (*Perform)(pid_t)>
Process start_manager(const std::string& name, const std::function<void()>& configure) {
    const pid_t watchdog = getpid();
    return Process::start_body(name, [watchdog, configure] {
        if (configure) configure();
        Perform(watchdog);
        return 1;
    });
}
}  // namespace detail

// Forks the manager; `configure` sets the child's globals (database file,
// service time-out, verbosity) before the manager reads them.
inline Process start_main_manager(const std::function<void()>& configure = {}) {
    return detail::start_manager<perform_DBManager>("main database manager", configure);
}
// Its one loop serves the query socket, the FIFO and the TCP port.
inline ReadySign main_manager_serves() { return prints("DBManager service loop started pid="); }

inline Process start_track_manager(const std::function<void()>& configure = {}) {
    return detail::start_manager<perform_DBManagerTrack>("track database manager", configure);
}
// The manager and the privilege process it forks each run a loop of their own.
inline ReadySign track_manager_serves() {
    return prints_all({"DBManager (TRK) service loop started pid=", "DBManager (TRK-privilege) service loop started pid="});
}

inline Process start_energy_guard_manager(const std::function<void()>& configure = {}) {
    return detail::start_manager<perform_DBManagerQuessaEnergyGuard>("energy guard database manager", configure);
}
inline ReadySign energy_guard_manager_serves() { return prints("DBManager (QEG) service loop started pid="); }

}  // namespace hvratest
