// Which handler serves which request name, where it runs (in the core process
// itself, or in a forked servant) and which arguments it takes. The rows live
// in fsmcore_requests.def; this header gives them their types, the look-up
// the core uses, and the one place that calls a handler with its arguments.
#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "request_codec.h"

namespace fsmdispatch {

using fsmcodec::Slots;

// Argument forms. Each wraps the handler's function pointer (null while the
// handler is not built), so that the form of a row is visible even before its
// handler exists, and two forms with the same signature stay apart.
//
// Answered in the core process:
struct CoreOwn {  // a fixed answer
    int (*fn)(int connection) = nullptr;
};
struct CoreCheckpoint {  // the answer, then the checkpoint that ends parked servants
    int (*fn)(int connection) = nullptr;
};
struct InlineFifo {  // object-model writes posted through the non-query FIFO
    int (*fn)(int connection, int count, const Slots& params, int nonquery_fifo) = nullptr;
};
struct InlineNoFifo {
    int (*fn)(int connection, int count, const Slots& params) = nullptr;
};
// Run in a servant:
struct Servant {
    int (*fn)(int connection, int count, const Slots& params) = nullptr;
};
struct ServantWait {  // also takes the request's wait time
    int (*fn)(int connection, int count, const Slots& params, int waittime) = nullptr;
};
struct ServantWide {  // values of any length; answers length-framed
    int (*fn)(int connection, int count, const std::vector<std::string>& params) = nullptr;
};
struct ServantSupervisor {  // the connection and the supervisor's pid
    int (*fn)(int connection, pid_t supervisor) = nullptr;
};
struct ServantConn {  // the connection only
    int (*fn)(int connection) = nullptr;
};
// Neighbour socket, run in a servant; the peer's IPv4 address is the sender check.
struct NeighbourSlots {
    int (*fn)(int connection, int count, const Slots& params, const std::string& peer_ip) = nullptr;
};
struct NeighbourWide {
    int (*fn)(int connection, int count, const std::vector<std::string>& params, const std::string& peer_ip) = nullptr;
};

using Handler = std::variant<CoreOwn, CoreCheckpoint, InlineFifo, InlineNoFifo, Servant, ServantWait, ServantWide,
                             ServantSupervisor, ServantConn, NeighbourSlots, NeighbourWide>;

// No parameter count is given for the row.
inline constexpr int kAnyCount = -1;

// The parameter count a handler takes, checked before the handler runs. A row
// with a line (see `counted`) writes "<head> error too few or too much
// parameters<needed>" for any other count and answers FSMC-011 in the
// handler's reply form, so the handler starts with its parameters in hand. A
// bare count is checked only by the stand-in of a pending row: a built
// handler without a line checks its own (the intake and inline rows do, from
// their own tables).
struct Preamble {
    int count = kAnyCount;
    int other_count = kAnyCount;  // a second count the handler takes
    std::string_view head = {};    // "FSMCoreFunctions->fsm_servicelogin"
    std::string_view needed = {};  // what follows "parameters", separator included
    // The handler's reply to a wrong count; none: the plain reply (length-framed
    // for the wide forms) with the code alone.
    int (*answer)(int connection, int code) = nullptr;
    // An info line that the handler's request writes on arrival, whatever its
    // count: written before the count is checked.
    std::string_view arrival = {};

    // Not explicit: a row that gives a bare count reads as one.
    constexpr Preamble(int n = kAnyCount) : count(n) {}
    constexpr bool has_line() const { return !head.empty(); }
    constexpr bool takes(int n) const { return count == kAnyCount || n == count || n == other_count; }

    // Modifiers, read after the count and its line in a row.
    constexpr Preamble or_count(int n) && {
        other_count = n;
        return *this;
    }
    constexpr Preamble answered_by(int (*fn)(int connection, int code)) && {
        answer = fn;
        return *this;
    }
    constexpr Preamble announced(std::string_view line) && {
        arrival = line;
        return *this;
    }
};

// A count the dispatcher checks, with the head and the wording of its line.
constexpr Preamble counted(int count, std::string_view head, std::string_view needed) {
    Preamble p(count);
    p.head = head;
    p.needed = needed;
    return p;
}

struct Entry {
    std::string_view name;
    Handler handler;
    Preamble preamble = {};
    std::string_view pending_handler = {};  // the handler's name while it is not built

    bool pending() const { return !pending_handler.empty(); }
    // Answered by the core process itself, without a servant.
    bool in_core() const;
    // Takes the wide parameter list (and answers length-framed) instead of slots.
    bool wide() const;
    // Takes the 64 slots.
    bool takes_slots() const;
};

// Rows that a test program adds to the local socket's table, for a handler
// whose requesting service is not built yet but must run in a real servant:
// the program defines this function; hvrad links the empty one. Looked up
// after the table's own rows, which they never shadow.
std::span<const Entry> test_only_entries();

// The rows in table order.
const std::vector<Entry>& local_entries();
const std::vector<Entry>& neighbour_entries();

// The row of a name, compared without regard to case; none for an unknown name.
const Entry* find_local(std::string_view name);
const Entry* find_neighbour(std::string_view name);

// What a handler is called with. `slots` is present whenever the request's
// values fit the slot form and the handler takes them.
struct Call {
    int connection = -1;
    const fsmcodec::Request* request = nullptr;
    const Slots* slots = nullptr;
    int nonquery_fifo = -1;
    pid_t supervisor = 0;
    std::string peer_ip;
};

// Runs the row's handler, or the stand-in of a pending row. Returns the
// handler's result, or none when the row takes slots and the request's values
// do not fit them (the caller drops the request).
std::optional<int> run(const Entry& entry, const Call& call);

// The stand-in of a pending row (see fsmcore_requests.def).
int answer_pending(const Entry& entry, int connection, int param_count);

// The row's refusal of a request with another count: its line and FSMC-011 in
// the handler's reply form; none when the row has no line or takes the count.
std::optional<int> refuse_count(const Entry& entry, int connection, int param_count);

}  // namespace fsmdispatch
