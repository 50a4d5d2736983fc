// Which handler serves which request name, where it runs (in the core process
// itself, or in a forked servant) and which arguments it takes. The rows live
// in fsmcore_requests.def; this header gives them their types, the look-up
// the core uses, and the one place that calls a handler with its arguments.
#pragma once

#include <sys/types.h>

#include <optional>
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

struct Entry {
    std::string_view name;
    Handler handler;
    int param_count = kAnyCount;           // checked by the stand-in of a pending row
    std::string_view pending_handler = {};  // the handler's name while it is not built

    bool pending() const { return !pending_handler.empty(); }
    // Answered by the core process itself, without a servant.
    bool in_core() const;
    // Takes the wide parameter list (and answers length-framed) instead of slots.
    bool wide() const;
    // Takes the 64 slots.
    bool takes_slots() const;
};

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

}  // namespace fsmdispatch
