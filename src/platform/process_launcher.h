// How every process of the suite is started: one launcher pattern, many rows.
// A launcher forks; the child gets back the signal state the daemon had before
// the watchdog took its signals, leads a process group of its own, waits a
// little and runs its body; the caller keeps the pid, which is also the group
// id, and stops and reaps the child through that group.
//
// Callers: the watchdog (database managers, swapper and the process table),
// the core (its trash process) and every gateway process (its bus children).
// They differ only in a row of texts and waits and in the body they run, so
// a launcher is one line: its row and a call of its body.
//
//   pid_t start_EIBListenerABB(int notify_endpoint, t_eibgateway gateway) {
//       return launch_bus_child(bus_child_launcher("start_EIBListenerABB"),
//                               [&] { perform_module_eiblistener_ip_ABB(notify_endpoint, gateway); });
//   }
//
// Every launched process ends with the process that launched it: the
// watchdog's processes with SIGTERM (their normal stop), children launched
// inside a launched process (bus children, the trash process) with SIGKILL.
//
// The bodies never return in normal operation; if one does, the child tells
// the console copies it dropped (tell_console_drops_at_end) and ends with
// _exit (no exit handlers, no stdio flush: the buffers are the parent's
// copies).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string_view>

// The signal state a launcher gives back to its child before the body runs:
// the mask, and the action installed for SIGTERM, SIGALRM, SIGRTMAX-1,
// SIGRTMAX-2 and SIGHUP. The watchdog passes what it found at its start,
// before it took these signals for itself; the launcher keeps nothing of it.
struct SavedSignals {
    sigset_t mask{};
    struct sigaction action {};
};

// What a launched process hands on to the processes it launches in turn (a
// gateway's bus children, the core's trash process): the mask it was given
// and the ignore action, SIGCHLD's action in this process. In a process that
// no launcher started: the empty mask and the default action.
const SavedSignals& handed_on_signals();

enum class LauncherShape {
    Process,        // (watchdog pid, delay): the watchdog's launchers
    ProcessWithId,  // (watchdog pid, delay, process-table row id)
    Trash,          // (core pid): the core's trash process
    BusChild,       // (pipe end, section record[, socket ...]): a gateway's children
};

// The texts and the wait of one launcher.
struct LauncherRow {
    std::string_view name;  // "start_FSMCore": the entering and exiting lines
    LauncherShape shape = LauncherShape::Process;
    // Trash and bus children wait this long; process launchers their delay.
    std::chrono::microseconds wait{0};
    // Name in the fork failure, the caller's pid line and the child's failure
    // lines, when it differs from `name` (some serial launchers drop "SERIAL").
    std::string_view short_name{};
    // What stands before "started with pid"; empty: the short name without "start_".
    std::string_view label{};
    // The caller's started line when it is not "[hvrad] <label> started with pid %i".
    std::string_view caller_started{};
    bool unquoted_fork_error = false;  // "... fork failed with error %s"
    bool entering_with_id = false;     // "(int delay = %d, int custom_pid = %d)"

    constexpr std::string_view function() const { return short_name.empty() ? name : short_name; }
    constexpr std::string_view started_label() const {
        return label.empty() ? function().substr(std::string_view("start_").size()) : label;
    }
};

// The launch itself. The child gets `restore` back before anything else;
// `delay` is the wait of a process launcher in microseconds (the others wait
// row.wait); `custom_process_id` is only logged. In the child `entry` runs
// after the wait and its result is the exit status. Returns the child's pid,
// or 0 when the fork failed (logged).
pid_t launch(const LauncherRow& row, const SavedSignals& restore, int delay, int custom_process_id,
             const std::function<int()>& entry);

// A bus child: its body returns nothing and the child then ends with status 0.
template <class Body>
pid_t launch_bus_child(const LauncherRow& row, Body&& body) {
    return launch(row, handed_on_signals(), 0, 0, [&body] {
        body();
        return 0;
    });
}
