// The senders of commands to the gateways' command sockets (log texts
// "FSMCoreFunctions->fsm_send..." and "...fsm_align..."): what a core
// handler or a run-on-element action hands to a bus. Each sender is a row of
// gateway_sender_rows.def and one engine; the rows file declares one function
// per row, named as the row names it, so a call site greps to its row.
//
// A sender checks its parameter count (11 otherwise, logged, nothing sent),
// sends its values to its gateway through the gateway's client
// (gateway_clients.h) and hands on the gateway's number: 0 or the gateway's
// own code, or the client's failures in the gateway's block (base + 1, 5, 6,
// 7). Who learns the number is the row's `Answer`; a connection below 0
// answers nobody whatever the row says (the further copies of a request
// whose caller has had its answer).
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "request_codec.h"

namespace senders {

// Who learns the gateway's number.
enum class Answer {
    Caller,            // the caller's reply; the reply writer's result comes back
    CallerAndAction,   // the caller's reply, and the number comes back to the action that judges it
    Nobody,            // the number comes back; the caller has its answer or gets it later
};

// The values a sender hands its gateway's client, in the client's argument order.
using Values = std::span<const std::string_view>;

// One gateway as the senders reach it: its command socket and its named
// client, called with the values in the client's argument order (values
// that a request does not carry are empty).
struct Gateway {
    const std::string* socket = nullptr;
    int (*client)(const std::string& socket, std::string_view function, Values values) = nullptr;
};

inline constexpr size_t kMaxValues = 12;

// One sender. Value templates: "{N}" is slot N as received (empty past the
// count), any other text goes as written.
struct Sender {
    std::string_view handler;
    std::array<int, 2> counts = {-1, -1};  // the counts it takes
    std::string_view parameters;           // the names the count line lists
    const Gateway* gateway = nullptr;      // none: accepted and not forwarded (0)
    std::string_view request;              // the request name, or "{N}" when a slot names it
    std::array<std::string_view, kMaxValues> values = {};
    size_t value_count = 0;  // none: the slots in order, as many as came
    size_t slots_sent = 0;   // the slots in order, this many whatever the count
    Answer answer = Answer::Caller;
    std::string_view log_name = {};    // the name the count line gives, when not the handler's
    std::string_view count_line = {};  // the whole count line, for a row that words it its own way
    std::string_view sending = {};     // an info line before the send

    constexpr bool takes(int count) const { return count == counts[0] || count == counts[1]; }
    constexpr std::string_view log() const { return log_name.empty() ? handler : log_name; }

    // Row modifiers: a row reads as its count, names, gateway and request,
    // followed by its choice at each point that is not the common one.
    template <class... Texts>
    constexpr Sender sends(Texts... texts) && {
        static_assert(sizeof...(Texts) <= kMaxValues);
        values = {std::string_view(texts)...};
        value_count = sizeof...(Texts);
        return *this;
    }
    // For a caller that fills one slot more than the count it passes.
    constexpr Sender sends_slots(size_t n) && {
        slots_sent = n;
        return *this;
    }
    constexpr Sender also_takes(int count) && {
        counts[1] = count;
        return *this;
    }
    constexpr Sender answers_nobody() && {
        answer = Answer::Nobody;
        return *this;
    }
    constexpr Sender answers_and_hands_back() && {
        answer = Answer::CallerAndAction;
        return *this;
    }
    constexpr Sender logs_as(std::string_view name) && {
        log_name = name;
        return *this;
    }
    constexpr Sender words_count_line(std::string_view line) && {
        count_line = line;
        return *this;
    }
    constexpr Sender announces(std::string_view line) && {
        sending = line;
        return *this;
    }
    constexpr Sender named(std::string_view handler_name) && {
        handler = handler_name;
        return *this;
    }
};

// The start of every row: the count, the parameter names, the gateway and the request.
constexpr Sender sender(int count, std::string_view parameters, const Gateway& gateway, std::string_view request) {
    Sender s;
    s.counts = {count, -1};
    s.parameters = parameters;
    s.gateway = &gateway;
    s.request = request;
    return s;
}
// A command the suite takes and sends nowhere: its count is checked and 0 answered.
constexpr Sender not_forwarded(int count, std::string_view parameters) {
    Sender s;
    s.counts = {count, -1};
    s.parameters = parameters;
    return s;
}

// The engine, for a row that need not be one of gateway_sender_rows.def.
int run_sender(const Sender& row, int connection, int count, const fsmcodec::Slots& params);

}  // namespace senders

// One sender per row of gateway_sender_rows.def, named as the row names it.
#define HVRA_GATEWAY_SENDER(handler, definition) int handler(int connection, int count, const fsmcodec::Slots& params);
#include "gateway_sender_rows.def"
