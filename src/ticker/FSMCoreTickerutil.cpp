/*
 * Runs a timer-driven process that hands periodic work to the core, the SQLite swapper and the
 * track manager. perform_FSMCoreTicker loads the settings, builds a TickerSchedule from them and
 * then lets the server loop call tick() on a fixed beat. A tick first looks in the database for
 * expired requests, then asks the schedule which actions are due and runs them one after another.
 * A request that fails is logged and the tick goes on; only a failed expiry query ends the
 * process. The settings must be loaded before the schedule is built, because its periods are
 * computed once, in the constructor.
 */
#include "FSMCoreTickerutil.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "fsmcore_client.h"
#include "db_select.h"
#include "dbmanager_clients.h"
#include "dbsettings_core.h"
#include "dbsettings_swapper.h"
#include "dbsettings_timers.h"
#include "envutil.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "process_kit.h"
#include "request_rows.h"
#include "server_loop.h"
#include "timer_process.h"
#include "sqliteswapper_client.h"
#include "logging.h"

namespace {

// Built-in periods.
constexpr int kHourSeconds = 3600;
// Units differ in this group: the minute values are multiplied by 60 in the TickerSchedule
// constructor, the second values go in as they are.
constexpr int kEnergyGuardSlotMinutes = 30;
constexpr int kTrackForcedSwapMinutes = 1440;
constexpr int kThirtySeconds = 30;
constexpr int kStartupSeconds = 60;
// The track manager did not answer in time: the flush is retried at the
// next period and not worth an error line.
constexpr int kTrackManagerTimedOut = 328;
// HVRA_PROCESS_SQLITESWAPPER_COMMAND_UNLOCK
const int kSwapperUnlock = SIGRTMAX - 6;

// Counts ticks, not requests: it goes up once per tick whatever that tick sends. The value 1 marks
// the first tick, and the set-up receives its address for the total line.
int32_t fsmctrequest_number = 0;

// Returns nothing, so a refused request cannot stop the rest of a tick. The copy into a
// std::string gives the '%s' a terminated text, which a string_view does not promise; the
// temporary lives until the whole call is done.
void send_to_core(std::string_view request) {
    fsmcore_logged(fsmcore_request(ghvra_fsmcommand_socket_file, request, {}, nullptr, FSMCORE_WAITTIME),
                   "FSMCoreTickerutil->perform_FSMCoreTicker error: cannot send request '%s' onto fsmcommand socket. "
                   "The return value is %d",
                   std::string(request).c_str());
}

// The log texts and the payload of one kind of swap. The texts are used as formats by swap(), so
// their placeholders must match its arguments: in_progress takes one int, failed takes the request
// and then the return code, and done takes none.
struct SwapStep {
    const char* in_progress;
    const char* payload;
    const char* failed;
    const char* done;
};
constexpr SwapStep kEngineSwap{"[hvrad] Ticker, call swap engine every %d seconds in progress...", "engine",
                               "FSMCoreTickerutil->perform_FSMCoreTicker error: cannot send request '%s' onto "
                               "sqliteswapper socket. The return value is %d",
                               "[hvrad] Ticker, call swap engine performed successfully"};
constexpr SwapStep kForcedSwap{"[hvrad] Ticker, call swap forced every %d seconds in progress...",
                               "database-now-internal",
                               "FSMCoreTickerutil->perform_FSMCoreTicker error: cannot send request '%s' onto "
                               "sqliteswapper socket. The return value is %d",
                               "[hvrad] Ticker, call swap forced performed successfully"};
constexpr SwapStep kTrackForcedSwap{"[hvrad] Ticker, call swap forced every %d seconds in progress... (TRK)",
                                    "database-TRK-now-internal",
                                    "FSMCoreTickerutil->perform_FSMCoreTicker error: cannot send request '%s' onto "
                                    "sqliteswapper socket (TRK). The return value is %d",
                                    "[hvrad] Ticker, call swap forced performed successfully (TRK)"};

// The success line follows even a refused swap: the error line before it
// tells the story, and the swapper logs its own refusal.
void swap(const SwapStep& step, int period) {
    info(step.in_progress, period);
    const std::string request = "SWAPONDEMAND";
    // The request word is the same for all three swaps; only the payload tells the swapper which
    // one is meant. A refusal is not retried here: the next try comes when the action's counter
    // runs out again.
    const int rc = sqliteswapper_local_request_withpayload(ghvra_sqliteswapper_socket_file, request, step.payload);
    if (rc != 0) error(step.failed, request.c_str(), rc);
    info("%s", step.done);
}

// Two independent steps: the signal to the swapper, then the track flush. Neither outcome is
// returned, so the tick carries on in both cases.
void wake_swapper_and_flush_track(pid_t sqliteswapper_process) {
    verbose_info("[hvrad] Ticker, waking up swapper process...");
    // A pid of 0 or below would signal a whole process group (this one
    // included): a swapper that was never recorded is not signalled.
    if (sqliteswapper_process <= 0)
        error("FSMCoreTickerutil->perform_FSMCoreTicker error: kill with error %s", strerror(ESRCH));
    else if (kill(sqliteswapper_process, kSwapperUnlock) != 0)
        error("FSMCoreTickerutil->perform_FSMCoreTicker error: kill with error %s", strerror(errno));
    else
        verbose_info("[hvrad] Ticker, swapper process wakeup successfully");

    // Reached whatever became of the signal above, so a missing swapper does not hold back the
    // flush.
    verbose_info("[hvrad] Ticker, autoflush track data...");
    const int rc = dbmanager_track_flush_request(ghvra_database_trk_internet_port, "DB-FLUSH", "0", 0);
    if (rc == 0)
        verbose_info("[hvrad] Ticker, Track data autoflushed successfully!");
    else if (rc == kTrackManagerTimedOut)
        debug("FSMCoreTickerutil->perform_FSMCoreTicker error: cannot send request onto dbmanager_trk internet port. "
              "The return value is %d but not printed",
              rc);
    else
        error("FSMCoreTickerutil->perform_FSMCoreTicker error: cannot send request onto dbmanager_trk internet port. "
              "The return value is %d",
              rc);
}

void run_startup_actions() {
    verbose_info("[hvrad] Ticker, waking up autorun useraction processes...");
    if (fsmcore_logged(fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_AUTORUNUSERACTIONSONSTARTUP, {},
                                       nullptr, FSMCORE_WAITTIME),
                       "FSMCoreTickerutil->perform_FSMCoreTicker error: cannot send request '%s' onto fsmcommand "
                       "socket. The return value is %d",
                       fsmreq::SERVICE_AUTORUNUSERACTIONSONSTARTUP.data()) == 0)
        verbose_info("[hvrad] Ticker, UserAction auto-started successfully!");
}

// Tells whether the query could be run, not whether something had expired: Checked covers both the
// case with expired requests and the one without.
enum class Expiry { Checked, QueryFailed };

// Sends TICKER when a pending request has expired.
Expiry check_expired_requests() {
    // The current time goes into the condition, so the text is built anew on each tick.
    const std::string query = "SELECT RQ.ID FROM HVRAD_REQUEST RQ" + expired_requests_where(time(nullptr)) + ";";
    queryrows rows;
    switch (select_rows_logged(query, 1, rows,
                               {error_line("FSMCoreTickerutil->perform_FSMCoreTicker error: make_DBManager_local_query "
                                           "failed finding requests expired"),
                                verbose_debug_line("FSMCoreFunctions->fsm_ticker FSTI: No expired REQUEST founded"),
                                {}})) {
        case SelectOutcome::QueryFailed:
            verbose_debug("[hvrad] exiting FSMCoreTickerutil->perform_FSMCoreTicker");
            return Expiry::QueryFailed;
        case SelectOutcome::Rows:
        // Only the existence of a row matters, as the ids are never read. Rows that could not be
        // split therefore still lead to one TICKER, and ten expired requests lead to one as well.
        case SelectOutcome::SplitFailed: send_to_core(fsmreq::TICKER); break;
        case SelectOutcome::NoRows: break;
    }
    return Expiry::Checked;
}

// One tick; false when the ticker is to end.
bool tick(TickerSchedule& schedule, pid_t sqliteswapper_process) {
    // Must come before the comparison below, which expects 1 on the first tick.
    ++fsmctrequest_number;
    if (fsmctrequest_number == 1) send_to_core(fsmreq::STARTEIBDMONITOR);
    // Placed ahead of schedule.tick(): when the query fails, no counter has moved and none of the
    // periodic actions run on this tick.
    if (check_expired_requests() == Expiry::QueryFailed) return false;
    // Several actions can fall due together. With a 10-second tick, tick 360 completes an hour and
    // yields Integrators (period 30), Hourly (360), EnergyGuardSlot (180) and ThirtySeconds (3),
    // besides any swap whose configured period divides 360.
    for (const TickerAction action : schedule.tick()) {
        switch (action) {
            case TickerAction::Integrators: send_to_core(fsmreq::CHECKINTEGRATORSFORUPDATE); break;
            case TickerAction::Hourly:
                // Each failure is logged on its own; the others still go out.
                for (const auto request : {fsmreq::CLEARLOGTABLE, fsmreq::CLEARTRACKTABLE, fsmreq::CLEARTRACKTRKTABLE,
                                           fsmreq::CLEARKNXMONITORTABLE})
                    send_to_core(request);
                break;
            case TickerAction::EngineSwap: swap(kEngineSwap, schedule.period(action)); break;
            case TickerAction::ForcedSwap: swap(kForcedSwap, schedule.period(action)); break;
            case TickerAction::EnergyGuardSlot: info("[hvrad] Ticker, call swap skipped (no QEG-based product)"); break;
            case TickerAction::TrackForcedSwap: swap(kTrackForcedSwap, schedule.period(action)); break;
            case TickerAction::ThirtySeconds: wake_swapper_and_flush_track(sqliteswapper_process); break;
            case TickerAction::Startup: run_startup_actions(); break;
        }
    }
    return true;
}

}  // namespace

// ---- The schedule ------------------------------------------------------------------------

TickerSchedule::TickerSchedule(int tick_seconds, int engine_swap_minutes, int forced_swap_minutes) {
    // Turns seconds into whole ticks, rounding down: with a 7-second tick, 30 seconds become 4
    // ticks, so the action runs every 28 seconds; with a 60-second tick they become 0 and it never
    // runs. A tick of 0 or less gives 0 for all actions instead of dividing by zero.
    const auto ticks = [tick_seconds](long seconds) {
        return tick_seconds > 0 ? static_cast<int>(seconds / tick_seconds) : 0;
    };
    // The order of this table is the order in which tick() returns the due actions, so moving a
    // row changes what runs first.
    counters_ = {
        {TickerAction::Integrators, ticks(kTickerIntegratorsMinutes * 60L), 0},
        {TickerAction::Hourly, ticks(kHourSeconds), 0},
        {TickerAction::EngineSwap, ticks(engine_swap_minutes * 60L), 0},
        {TickerAction::ForcedSwap, ticks(forced_swap_minutes * 60L), 0},
        {TickerAction::EnergyGuardSlot, ticks(kEnergyGuardSlotMinutes * 60L), 0},
        {TickerAction::TrackForcedSwap, ticks(kTrackForcedSwapMinutes * 60L), 0},
        {TickerAction::ThirtySeconds, ticks(kThirtySeconds), 0},
        {TickerAction::Startup, ticks(kStartupSeconds), 0},
    };
    // Counters start full, so an action first fires after one whole period and not on the first
    // tick.
    for (auto& c : counters_) c.left = c.period;
}

std::vector<TickerAction> TickerSchedule::tick() {
    std::vector<TickerAction> due;
    for (auto& c : counters_) {
        // A counter at 0 or below never reaches 0 again.
        if (c.left <= 0) continue;
        // A period of 3 goes 3, 2, 1, 0 and fires on the third call; the reload below makes it
        // fire next on the sixth.
        if (--c.left != 0) continue;
        due.push_back(c.action);
        // The -1 retires the start-up counter through the check at the top of the loop. Its period
        // stays as it was, so period() still reports it.
        c.left = c.action == TickerAction::Startup ? -1 : c.period;
    }
    return due;
}

int TickerSchedule::period(TickerAction action) const {
    for (const auto& c : counters_)
        if (c.action == action) return c.period;
    // Reached only for an action without a row in the table; a 0 can also come from the loop
    // above, for an action that never fires.
    return 0;
}

// ---- The process --------------------------------------------------------------------------

int perform_FSMCoreTicker(pid_t /*supervisor*/, pid_t sqliteswapper_process) {
    ServerLoop loop;
    set_up_timer_process(loop, {{"FSMCoreTickerutil->perform_FSMCoreTicker", "FSMCoreTicker"},
                                kFSMCoreTickerFatalSignals,
                                kFSMCoreTickerAnswer,
                                "[hvrad] Total Ticker request send: %012ld",
                                &fsmctrequest_number});

    parse_fsmcoretickerconf_table(HVRA_FSMCORETICKER_CONFIGURATION);
    // Copies the timer values into counters: a later change to these settings does not reach the
    // running schedule.
    TickerSchedule schedule(ghvra_fsmcoreticker_timer, ghvra_sqliteswapper_swapengine_timer,
                            ghvra_sqliteswapper_swapforced_timer);
    prockit::log_loop_started();

    // Ticks keep a fixed beat (timer_process.h): the watchdog's requests for a
    // sign of life must not push the periodic work back.
    bool ending = false;
    // The callback holds references to the schedule, the loop and the flag, all locals that
    // outlive the beat's use in the loop below. A failed tick sets the flag as well as stopping
    // the loop, since the outer while would otherwise enter run() again.
    FixedBeat beat{std::chrono::seconds(ghvra_fsmcoreticker_timer), [&] {
                       if (!tick(schedule, sqliteswapper_process)) {
                           ending = true;
                           loop.stop();
                       }
                   }};
    // The first wait is one full tick, so nothing is sent right after the start.
    loop.set_timeout(std::chrono::seconds(ghvra_fsmcoreticker_timer));
    // Runs after each wake, whatever caused it, and sets the next wait from what the beat returns.
    // Once the flag is set, the beat is not stepped again, so no further tick can start while the
    // loop is ending.
    loop.after_wake([&loop, &beat, &ending](const ServerLoop::Wake&) {
        if (!ending) loop.set_timeout(beat.step());
    });
    while (!ending) loop.run();
    return 0;
}
