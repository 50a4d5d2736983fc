// The PESS gateway's talk with its panels and with the core: the keep-alive
// message 0x01, the login with the panel PIN and its 3-second verdict, panel
// flag 0 as the gateway's own communication-fault flag, the intake of the
// status and log messages the panel pushes, the STATUS_ID bookkeeping, and
// the eight command words of the command socket turned into one message
// each. No I/O of its own: message lines leave through `Ports::to_speaker`,
// core requests through `Ports::core`, the time comes from `Ports::now`, so
// that tests drive it step by step.
//
// Called by PESSGatewayutil: the two timed steps on every loop pass, the
// decoder for every RECDGRAM line, the flag for COMMOK and COMMERROR lines,
// the command for every well-formed request.
//
// Where this differs from the login and intake as first described:
// - A status change whose RECEIVE request the core refused is not stored,
//   whatever the STATUS_ID step gave: the next status message reports it
//   again. A refusal is logged once per change of the core's answer for
//   that object, not at every status message.
// - The Ethernet password flag of message 0x81 is only logged; every
//   section follows the serial flag.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "PESSutil.h"
#include "report_on_change.h"

// The panel tables, as loaded at start.
struct PessTables {
    std::vector<t_pessobject> areas;
    std::vector<t_pessobject> h24alarms;
    std::vector<t_pessobject> inputs;
    std::vector<t_pessobject> outputs;
    std::vector<t_pessobject> functions;
    std::vector<t_pesspanelflag> flags;
};

// What the exchange knows of a section.
struct PessLink {
    bool running = false;
    int section_id = -1;
    std::string pin;  // never logged
    int login_state = 0;
};

// Answers of the command socket.
namespace pesg {
inline constexpr int kBase = 3100;
inline constexpr int kSent = 0;
inline constexpr int kNotServed = 3108;
inline constexpr int kSpeakerWriteFailed = 3109;
inline constexpr int kNoSection = 3110;
inline constexpr int kMalformed = 3123;
inline constexpr int kSurveillance = 3124;
inline constexpr int kAreaArmed = 3125;
}  // namespace pesg

class PessExchange {
public:
    struct Ports {
        // One message line to the speaker of section `index`; false when not written.
        std::function<bool(size_t index, const std::string& line)> to_speaker;
        // A core request with its decimal parameters; the core's code.
        std::function<int(std::string_view request, std::span<const std::string> params)> core;
        // Microseconds of a steady clock.
        std::function<int64_t()> now;
    };
    static constexpr int64_t kKeepaliveUs = 7'500'000;
    static constexpr int64_t kPasswordUs = 3'000'000;

    PessExchange(Ports ports, PessTables tables, pess::PollingPeriods polling);

    void set_links(std::vector<PessLink> links) { links_ = std::move(links); }
    // Whether the process's TCP link is up (shown in the login line).
    bool tcp_connected = false;
    std::vector<PessLink>& links() { return links_; }
    const PessTables& tables() const { return tables_; }

    // ---- The loop's timed steps ----------------------------------------------------------
    // 0x01 to every running section when more than 7.5 s have passed since
    // the last one (at once on the first call).
    void keepalive_step();
    // A section that has waited more than 3 s for its verdict: flag 0 up, state 4.
    void password_timeout_step();

    // ---- What the listeners bring ----------------------------------------------------------
    int pessgateway_decode_datagram(const t_pesscommand* datagram);
    // Raises (1) or clears (0) panel flag 0 when it exists and differs.
    void set_fault_flag(uint8_t wanted);

    // ---- The core -------------------------------------------------------------------------
    int pessgateway_sendFSMnotification_statuschange(int kind, int objectid, int value);
    int pessgateway_updateStatusID(int objectid, int statusid, int kind);
    int pessgateway_send_newlog_notification(const t_pesslogrecord& record);

    // ---- Commands --------------------------------------------------------------------------
    // The RECDGRAM line of `message` to section `index`'s speaker: 0, -1
    // when panel flag 0 refuses it, -2 when the speaker did not take it.
    int pess_ejectCommandToSpeaker(size_t index, const t_pesscommand& message);
    // A request for section `index` whose section list id is `sectionid`:
    // the PESG code to answer. The word was checked against the table
    // (kNotServed otherwise), the numbers are numbers.
    int command(size_t index, int sectionid, std::string_view word, int objectid, int payload);

private:
    Ports ports_;
    PessTables tables_;
    pess::PollingPeriods polling_;
    std::vector<PessLink> links_;
    std::optional<int64_t> last_keepalive_;
    int64_t password_stamp_ = 0;
    std::optional<size_t> flag0_, flag7_;
    // The core's last refusal of each object's report: (kind, id) to code.
    std::map<std::pair<int, int>, gwskel::AnswerLog<>> refused_;

    int core(std::string_view request, std::initializer_list<long> params);
    void login_answer(int sectionid, std::string_view payload, int payloadlen);
    void verdict(int sectionid, std::string_view payload, int payloadlen);
    // A value report for a table: each changed item notified and stored, then STATUS_ID 1.
    void intake(std::vector<t_pessobject>& table, std::span<const t_pessobject> decoded, int kind);
    void intake_flags(std::span<const t_pesspanelflag> decoded);
    std::vector<t_pessobject>* table_of(int kind);
};
