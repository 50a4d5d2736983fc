#include "dispatch_table.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "FSMCoreFunctions.h"
#include "FSMCoreFunctionsK3.h"
#include "FSMCoreutil.h"
#include "fsmcore_client.h"
#include "abbmac_intake.h"
#include "bus_intake.h"
#include "eib_datagrams.h"
#include "eib_receiver.h"
#include "element_status.h"
#include "fsmcore_requests.h"
#include "eibd_monitor.h"
#include "gateway_senders.h"
#include "inline_updates.h"
#include "logging.h"
#include "message_gateways.h"
#include "periodic_services.h"
#include "product_test_services.h"
#include "solvo_load_services.h"
#include "user_log.h"
#include "runonelement.h"
#include "sai_intake.h"
#include "sai_services.h"
#include "solvo_intake.h"
#include "solvoaudio_intake.h"
#include "technolifedom_intake.h"
#include "track_servants.h"
// Launchers, configuration, login, cycles, schedules.
#include "change_services.h"
#include "climate_schedule_services.h"
#include "configuration_services.h"
#include "schedule_user_services.h"
#include "neighbour_services.h"
#include "remotable_interfaces.h"

namespace fsmdispatch {

namespace {

const std::vector<Entry> kLocal = {
#define HVRA_FSMREQ(name, form, count, handler) Entry{fsmreq::name, form{handler}, count, {}},
#define HVRA_FSMREQ_PENDING(name, form, count, handler) Entry{fsmreq::name, form{}, count, #handler},
#define HVRA_FSMREQ_NEIGHBOUR(name, form, count, handler)
#define HVRA_FSMREQ_NEIGHBOUR_PENDING(name, form, count, handler)
#include "fsmcore_requests.def"
};

const std::vector<Entry> kNeighbour = {
#define HVRA_FSMREQ(name, form, count, handler)
#define HVRA_FSMREQ_PENDING(name, form, count, handler)
#define HVRA_FSMREQ_NEIGHBOUR(name, form, count, handler) Entry{fsmreq::name, form{handler}, count, {}},
#define HVRA_FSMREQ_NEIGHBOUR_PENDING(name, form, count, handler) Entry{fsmreq::name, form{}, count, #handler},
#include "fsmcore_requests.def"
};

std::string upper(std::string_view name) {
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
    return key;
}

// Names are unique, so the first match of an ordered walk and a keyed look-up
// are the same row; the core looks a name up for every request it reads.
// Hashed and compared without regard to case, so that a lookup takes the
// request's name as it came: an upper-cased copy would be an allocation per
// request, a write to a heap page the servant forked before shares.
struct NoCaseHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const {
        constexpr auto kPrime = static_cast<size_t>(1099511628211ULL);
        size_t h = static_cast<size_t>(14695981039346656037ULL);
        for (const unsigned char c : name) h = (h ^ static_cast<size_t>(std::toupper(c))) * kPrime;
        return h;
    }
};
struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
            return std::toupper(x) == std::toupper(y);
        });
    }
};
using Index = std::unordered_map<std::string, const Entry*, NoCaseHash, NoCaseEqual>;

Index make_index(const std::vector<Entry>& entries) {
    Index index;
    for (const auto& e : entries) index.emplace(upper(e.name), &e);
    return index;
}

const Entry* find_in(const Index& index, std::string_view name) {
    const auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

bool Entry::in_core() const {
    return std::holds_alternative<CoreOwn>(handler) || std::holds_alternative<CoreCheckpoint>(handler) ||
           std::holds_alternative<InlineFifo>(handler) || std::holds_alternative<InlineNoFifo>(handler);
}

bool Entry::wide() const {
    return std::holds_alternative<ServantWide>(handler) || std::holds_alternative<NeighbourWide>(handler);
}

bool Entry::takes_slots() const {
    return std::holds_alternative<InlineFifo>(handler) || std::holds_alternative<InlineNoFifo>(handler) ||
           std::holds_alternative<Servant>(handler) || std::holds_alternative<ServantWait>(handler) ||
           std::holds_alternative<NeighbourSlots>(handler);
}

const std::vector<Entry>& local_entries() { return kLocal; }
const std::vector<Entry>& neighbour_entries() { return kNeighbour; }

// Weak: a test program's own definition takes its place at link time.
__attribute__((weak)) std::span<const Entry> test_only_entries() { return {}; }

const Entry* find_local(std::string_view name) {
    static const Index index = make_index(kLocal);
    if (const Entry* own = find_in(index, name)) return own;
    for (const Entry& e : test_only_entries())
        if (strcasecmp(std::string(e.name).c_str(), std::string(name).c_str()) == 0) return &e;
    return nullptr;
}

const Entry* find_neighbour(std::string_view name) {
    static const Index index = make_index(kNeighbour);
    return find_in(index, name);
}

namespace {

// The reply form belongs to the handler: the wide handlers answer length-framed.
int plain_answer(const Entry& entry, int connection, int code) {
    return entry.wide() ? fsmcore_response_lengthmgm(connection, code) : fsmcore_response(connection, code);
}

}  // namespace

int answer_pending(const Entry& entry, int connection, int param_count) {
    const int code = entry.preamble.takes(param_count) ? FSMC_NOT_IMPLEMENTED : FSMC_WRONG_PARAMETER_COUNT;
    return plain_answer(entry, connection, code);
}

std::optional<int> refuse_count(const Entry& entry, int connection, int param_count) {
    const Preamble& p = entry.preamble;
    if (!p.has_line() || p.takes(param_count)) return std::nullopt;
    fsmcore_wrong_count_line(p.head, p.needed);
    return p.answer != nullptr ? p.answer(connection, FSMC_WRONG_PARAMETER_COUNT)
                               : plain_answer(entry, connection, FSMC_WRONG_PARAMETER_COUNT);
}

std::optional<int> run(const Entry& entry, const Call& call) {
    const fsmcodec::Request& request = *call.request;
    if (entry.takes_slots() && call.slots == nullptr) return std::nullopt;
    if (entry.pending()) return answer_pending(entry, call.connection, request.param_count);
    if (const std::string_view line = entry.preamble.arrival; !line.empty())
        info("%.*s", static_cast<int>(line.size()), line.data());
    if (const auto refused = refuse_count(entry, call.connection, request.param_count)) return refused;

    const int conn = call.connection;
    const int count = request.param_count;
    const auto slots = [&call]() -> const Slots& { return *call.slots; };
    return std::visit(Overloaded{
                          [&](const CoreOwn& h) { return h.fn(conn); },
                          [&](const CoreCheckpoint& h) { return h.fn(conn); },
                          [&](const InlineFifo& h) { return h.fn(conn, count, slots(), call.nonquery_fifo); },
                          [&](const InlineNoFifo& h) { return h.fn(conn, count, slots()); },
                          [&](const Servant& h) { return h.fn(conn, count, slots()); },
                          [&](const ServantWait& h) { return h.fn(conn, count, slots(), request.waittime); },
                          [&](const ServantWide& h) { return h.fn(conn, count, request.params); },
                          [&](const ServantSupervisor& h) { return h.fn(conn, call.supervisor); },
                          [&](const ServantConn& h) { return h.fn(conn); },
                          [&](const NeighbourSlots& h) { return h.fn(conn, count, slots(), call.peer_ip); },
                          [&](const NeighbourWide& h) { return h.fn(conn, count, request.params, call.peer_ip); },
                      },
                      entry.handler);
}

}  // namespace fsmdispatch
