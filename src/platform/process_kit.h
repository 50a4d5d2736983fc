// What every process body of the suite does around its work, done one way:
// who the process is in its log lines, how it sets its signals up, how a
// fatal signal ends it, how it ends otherwise, and the lines that say its loop
// started. Used by the database managers, the swapper, the core with its
// servants and trash process, and the keep-alive process, from their start.
//
// A fatal signal (SIGSEGV, SIGABRT) cannot wait for the loop: the process is
// already broken, and the logger may be the very code it broke in (syslog()
// and stdio take locks and fill buffers). So the line a fatal handler writes
// is prepared when the handler is installed, and the handler itself only
// runs the process's async-signal-safe last step, writes the prepared bytes
// with write(2) and sendto(2) and ends with _exit. Every other signal's work
// runs in the process's loop (ServerLoop::on_signal).
#pragma once

#include <chrono>

#include <signal.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "logging.h"
#include "server_loop.h"

// The watchdog's request for a sign of life, answered with
// PROCESSKEEPALIVERESPONSE to the core (keepalive_answer.h).
#define HVRA_PROCESS_SIGALIVE_REQUEST (SIGRTMAX - 3)

namespace prockit {

struct Identity {
    // Heads the set-up failure lines: "<head> error: cannot initialize SIGTERM handler".
    std::string head;
    // "[hvrad] <name> service loop started pid=%i", written verbose and syslog-only.
    std::string name;
    // The started line also on the console, with this name ("" for none).
    std::string console_name = {};
    // Ends every "cannot initialize ... handler" line (" servant side").
    std::string setup_note = {};
};

// This process's identity; a forked child that is a process of its own sets its own.
// Copied into the current one's strings: a child forked per request that
// passes an identity made beforehand allocates nothing.
void set_identity(const Identity& identity);
// The same without a copy, for an identity that lives as long as the process
// (a child forked per request: one pointer written, no string copied).
void use_identity(const Identity& lasting);
const Identity& identity();

// The started line of the identity: verbose and syslog-only, and on the
// console when the identity names it there.
void log_loop_started();

// ---- Signal set-up ------------------------------------------------------------------------
// Each logs its failure with the identity's head ("<head> error: sigemptyset
// segv_action '<errno text>'", "<head> error: cannot initialize SIGSEGV
// handler<note>") and returns false; the caller ends as it must.

// `work` runs in `loop` after the signal was caught.
bool on_loop_signal(ServerLoop& loop, int signo, ServerLoop::Handler work, int sa_flags);
// A handler of the process's own, with an empty mask. `name` replaces the
// signal's name in the failure line (for a signal of one process only).
bool install_handler(int signo, void (*handler)(int), int sa_flags, std::string_view name = {});

// ---- Fatal signals ------------------------------------------------------------------------

// Every fatal handler of the suite ends its process with this status.
inline constexpr int kFatalStatus = 1;

struct FatalSignal {
    int signo;
    std::string_view line;  // written as critic() writes it: console, and syslog at LOG_CRIT; "" for none
    // The process's own named handler, which calls fatal_signal(); none: fatal_signal itself.
    void (*handler)(int) = nullptr;
    // Error: written as error() writes it instead (a process whose fatal
    // lines are error lines).
    FatalLineLevel level = FatalLineLevel::Critic;
};

// Prepares the line of each row, then installs its handler (empty mask,
// SA_RESETHAND: a fault inside the handler ends the process by default).
// Installing again replaces the lines (a servant after the core's).
bool install_fatal_signals(std::span<const FatalSignal> rows);
// The same in a child forked per request from a process that installed lines
// of its own: only the texts are replaced, the rest of each line stays as the
// parent prepared it (see PreparedCritic::replace_text).
bool install_fatal_signals_in_child(std::span<const FatalSignal> rows);
// The process's last step in a fatal handler, run before the line: only
// async-signal-safe calls (close, shutdown, kill, unlink of a path prepared
// beforehand), nothing that logs, allocates or locks. nullptr for none.
void on_fatal(void (*step)());
// What a fatal handler does: the step, the prepared line, _exit(kFatalStatus).
[[noreturn]] void fatal_signal(int signo);

// ---- Children forked per request ---------------------------------------------------------

// Linux copies no page-table entries of a private file mapping at fork unless
// the mapping holds a page of its own: every page of code and read-only data
// a child touches is then a page fault of the child's, although the page is
// resident and shared. This gives each such mapping of the process one
// private page (one byte written back unchanged through /proc/self/mem, as a
// debugger sets a breakpoint), so that every later fork copies their entries
// with the rest. For a process that forks a short-lived child per request,
// once at its start. Best effort: where the kernel refuses, nothing changes.
void copy_code_mappings_on_fork();

// glibc's per-thread cache keeps up to seven freed blocks of each size for
// that size alone, so a block of another size comes from heap no request
// wrote yet: a process that forks a child per request then writes a few
// more pages at every request, and while a child lives each such page is
// copied before the write (and again by the child that writes it). With the
// cache off, freed blocks merge and are taken again first, so a request's
// blocks stay on the pages the one before wrote; the suite's processes are
// single-threaded, which is what the cache is for. glibc reads the setting
// only when a program starts: the daemon runs itself once more, first of
// all, with it added to its environment, which every process it starts
// inherits (the same pid, argv and descriptors). An environment that names
// the cache already is kept as the admin set it. Best effort: where the
// program's path cannot be read or the exec fails, it goes on as it is.
void pack_heap_for_forks(char** argv);
// GLIBC_TUNABLES with the cache off, given its value now (nullptr when
// unset); nothing when it names the cache already.
std::optional<std::string> tunables_with_heap_cache_off(const char* current);

// The suite's short pauses (5 or 10 microseconds after a report, between two
// posts of one handler, before a reply) last what they say: under the
// kernel's default timer slack of 50 microseconds each one takes ten times
// its length, and where it lies on a serial path (a gateway's report of each
// telegram, the core's inline handler of each listener) that slack, not the
// work, sets the pace. Set once in the daemon; every process it starts, and
// every servant, inherits it.
void exact_pauses();

// One of those short pauses. Below 100 microseconds it is spent watching the
// clock, not asleep: a sleep that short still costs a timer to set and a
// wake-up from it, some 30 to 100 microseconds on a virtual machine, which
// made each 5 microsecond pause of a gateway's report or of a fan-out to
// twenty listeners last twenty times its length. Longer pauses sleep.
void short_pause(std::chrono::microseconds length);

// ---- Other processes ----------------------------------------------------------------------

// The parent pid of `pid` from /proc, or -1 when it cannot be read. A pid
// read from a row or a request is signalled only when it is a child of the
// expected process: the number may since belong to any other process.
pid_t parent_of(pid_t pid);

// ---- The end -----------------------------------------------------------------------------

// The process's own last step before any end_process (a manager closes its
// endpoints; the track manager stops its privilege process). It runs once.
void at_end(std::function<void()> step);
// Ends the process: the last step, the count of the console copies it
// dropped told (tell_console_drops_at_end), the console buffers flushed,
// _exit(status).
// No exit handlers and no static destructors: a process of the suite is a
// forked copy of the daemon (or of a test), and those belong to the original.
[[noreturn]] void end_process(int status);

}  // namespace prockit
