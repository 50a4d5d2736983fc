// The ticker process (log texts "FSMCoreTickerutil->..."): on a fixed beat of
// HVRA_FSMCORETICKER_TIMER seconds it sends the core its periodic work
// (STARTEIBDMONITOR on the first tick, TICKER whenever a pending request has
// expired, the integrator checks, the hourly table checks, the start-up
// actions once) and drives the SQLite swapper (swaps on demand, the wake-up
// signal) and the track manager's flush. Answers SIGRTMAX-3 with
// PROCESSKEEPALIVERESPONSE. A failed set-up ends it with status 1, SIGTERM
// with status 0; a failed expiry query ends it with status 0, for the
// supervisor to start it again.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string_view>
#include <vector>

#include "keepalive_answer.h"
#include "process_kit.h"

// Process body; `supervisor` is not used, `sqliteswapper_process` is the
// swapper that the wake-up signal goes to (0 or below: none was started, and
// the wake-up logs its failure). Returns only when the expiry query failed (0).
int perform_FSMCoreTicker(pid_t supervisor, pid_t sqliteswapper_process);

inline constexpr KeepAliveAnswer kFSMCoreTickerAnswer{"FSMCoreTicker", "FSMCoreTicker",
                                                      "FSMCoreTickerutil->fsmcoreticker_sigkeep_handler"};
inline constexpr prockit::FatalSignal kFSMCoreTickerFatalSignals[] = {
    {SIGABRT, "FSMCoreTicker has received an 'Abort' signal: check code, probably memory problem"},
    {SIGSEGV, "FSMCoreTicker has received a 'Segmentation Fault' signal: check code"},
};

// The periodic actions of the ticker, in the order a tick runs them.
enum class TickerAction {
    Integrators,      // CHECKINTEGRATORSFORUPDATE
    Hourly,           // the four table checks
    EngineSwap,       // SWAPONDEMAND "engine"
    ForcedSwap,       // SWAPONDEMAND "database-now-internal"
    EnergyGuardSlot,  // a log line only
    TrackForcedSwap,  // SWAPONDEMAND "database-TRK-now-internal"
    ThirtySeconds,    // the swapper's wake-up and the track flush
    Startup,          // SERVICE_AUTORUNUSERACTIONSONSTARTUP, once
};

// The ticker's down-counters, in ticks: each is the action's period divided
// by the tick (integer division) and fires when it reaches 0, then starts
// again; a quotient of 0 never fires. The start-up counter fires once.
class TickerSchedule {
public:
    // The tick in seconds; the two swap periods in minutes (the settings).
    TickerSchedule(int tick_seconds, int engine_swap_minutes, int forced_swap_minutes);
    // Counts one tick down; the actions due on it, in their order.
    std::vector<TickerAction> tick();
    // The action's period in ticks.
    int period(TickerAction action) const;

private:
    struct Counter {
        TickerAction action;
        int period;
        int left;
    };
    std::vector<Counter> counters_;
};

// The integrator period the ticker keeps: the main settings table that holds
// HVRA_FSMCORE_INTEGRATORS_REFRESH_TIMER is read by the core only.
inline constexpr int kTickerIntegratorsMinutes = 5;
