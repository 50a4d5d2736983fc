// The one gateway process of the suite. Every bus, panel or device family has
// a gateway process that reads its settings and communication sections,
// forks a listener and a speaker child per section joined to it by a pipe
// each, serves its command socket, turns listener lines into requests to the
// core, restarts children within limits, answers the watchdog's keep-alive
// request and stops every child's process group on SIGTERM. What differs from
// bus to bus is a Traits record: names and texts, settings, the link keywords
// with their launchers, the restart rule, the command protocol with its
// answer prefix and the handler of a well-formed request, the kinds of
// listener line with their handlers, the loop timeout and polling step.
//
// Called by each gateway's perform_<X>Gateway, in the process its launcher
// forked. Fatal: a signal handler that cannot be installed, a command
// endpoint that cannot be made, no usable section, a pipe that cannot be
// made, a failing listener-pipe read or a reassembly overflow (exit 1 after
// one error line; the watchdog decides about a restart).
//
// Where this differs from the gateways as first described (each noted where
// it is done):
// - The parent closes the pipe ends it hands to its children, and writes to
//   its speakers without blocking: a command for a speaker that is gone or
//   whose pipe is full is answered base + 9, never as posted.
// - Each listener pipe has its own reassembly buffer.
// - A section named exactly as requested wins over one whose name is only a
//   prefix of the request.
// - A client that sends nothing is dropped after kClientDeadline.
// - A child whose restarts no counter limits, and that fails within a second
//   of its start, is started again only when that second is over.
// - A child whose pipe has ended is taken as gone at once (its group killed):
//   it closes its descriptors before it becomes a zombie, so waitpid alone
//   could find it still running and no restart would follow.
// - A whole-section restart waits its delay in the loop, not in a signal
//   handler: the other sections and the command socket are served meanwhile,
//   and a command for the waiting section is answered base + 9. It stops only
//   the dead section and the sections that share its link.
// - A shared link found dead (the device closed it) is opened again before
//   a child that uses it is started again.
// - A section whose device has not connected yet (an accepted link) is found
//   by the command socket: its commands may wait in the gateway for the link.
// - A restart counter past its limit does not stop the restarts for good (the
//   process would live on without its children, out of the watchdog's reach):
//   each further counted restart waits, from kRetryFirst doubling up to
//   kRetryMost, until a child has run for kSteadyRun. The limit line is
//   written once, when the waits begin.
// - A connected link whose device cannot be reached (down when the box
//   started, or gone since) is tried again after the same lengthening waits,
//   its section started whole once the link is back. A link whose settings
//   are wrong is not tried again.
// - The sections on a link their device closed start again after the same
//   lengthening waits, not at once: a device that accepts and hangs up at once
//   must not make the gateway fork and connect as fast as its loop turns.
// - The clients of the gateway's own endpoint (the bridges') are kept for as
//   long as they stay; the endpoint's owner decides who gives way when its
//   list is full.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_request.h"
#include "communication_sections.h"
#include "pipe_lines.h"
#include "process_launcher.h"
#include "request_codec.h"
#include "request_server.h"
#include "restart_backoff.h"
#include "server_loop.h"
#include "unique_fd.h"

namespace gwskel {

inline constexpr size_t kMaxProperties = 10;
// The most sections a gateway may keep (its traits say how many it does).
inline constexpr size_t kMaxSectionsAnyGateway = 20;
// How long a client may take to send its request once connected.
inline constexpr std::chrono::seconds kClientDeadline{5};
// A request is read with one receive of at most this many bytes.
inline constexpr size_t kRequestBytes = 1024;
// Listener pipes are read this much at a time.
inline constexpr size_t kPipeReadBytes = 4096;
// The least time between two starts of a child whose restarts are not counted.
inline constexpr std::chrono::seconds kUncountedRestartPace{1};
// What keeps failing is tried again after the waits of restart_backoff.h
// (kRetryFirst doubling up to kRetryMost): a child past its restart limit, a
// link its device refused or dropped. A child or link that held for
// kSteadyRun starts the waits over.
using prockit::kRetryFirst;
using prockit::kRetryMost;
using prockit::kSteadyRun;
using prockit::RestartBackoff;

// The restarts a counter lets through before its restarts wait.
inline constexpr int kFreeRestarts = 5;

// How long restart number `count` of a counter (the count holds this restart
// already) waits, for a child that ran for `lasted`: nothing up to
// kFreeRestarts; past them the counter's back-off, lengthening each time,
// until a child that ran steadily shows its peer back. Then the count starts
// over at this restart and so do the waits: the next time past the limit
// waits kRetryFirst again. `started_over` tells the caller it happened.
std::chrono::steady_clock::duration restart_limit_wait(int& count, RestartBackoff& backoff,
                                                       std::chrono::steady_clock::duration lasted,
                                                       bool& started_over);

class Gateway;

// One communication section as the gateway keeps it (t_eibgateway, t_bentelgateway ...).
struct Section {
    int Section_Id = -1;
    std::string Name;
    std::string Description;
    bool Running = false;
    int PropertiesNum = 0;
    std::array<communication_section_property, kMaxProperties> Properties{};
};

// A child body: its own pipe end and the section, never returns.
using ChildBody = void (*)(int notify_endpoint, Section gateway);

// The one network link a gateway process holds for all its sections of a
// kind (ethernet_unicast_inout): opened by the first section that starts,
// handed to its children (Gateway::link()), shared by the later ones.
struct SharedLink {
    enum class Way {
        Connect,  // to the properties' address and port, a few attempts
        Accept,   // one peer that connects to `listen_port`
    };
    Way way = Way::Connect;
    std::string_view address_property = {};  // "HVRA_BRIDGE_ETHERNET_ADDRESS"
    std::string_view port_property = {};     // "HVRA_BRIDGE_ETHERNET_PORT"
    int least_port = 1;                 // a lower port is refused as invalid
    int attempts = 3;
    std::chrono::microseconds pause{5};  // between two attempts
    bool keepalive = false;              // SO_KEEPALIVE on the connection
    // Set (with a whole-section restart): a link that cannot be had is tried
    // again after this pause instead of the restart delay, and its error line
    // says so (", retry after %d us").
    std::optional<std::chrono::microseconds> retry_after = std::nullopt;
    const int* listen_port = nullptr;    // Accept: where the device connects
    // Accept: opens the listening socket from the section's own properties
    // (in place of `listen_port`), -1 after its own error line.
    int (*open_listener)(const Section& section) = nullptr;
    // Accept: whether a peer from this address may be the device (false:
    // closed after the hook's own line, and the wait goes on).
    bool (*peer_allowed)(const Section& section, const sockaddr_storage& peer) = nullptr;
    // Connect: opens the connection from the section's properties itself, with
    // its own lines (connect_with_attempts does the attempts): the descriptor,
    // or -1. Unset: the address and port properties above, with the ethernet lines.
    int (*open_connection)(const Section& section) = nullptr;
    // True: every section of the rule has a connection of its own, from its
    // own properties (two listeners on one stream would split its bytes);
    // a restart then stops only that section.
    bool per_section = false;
};

// Up to `attempts` connections to address:port, `pause` apart: the
// descriptor of the first that works, or -1.
int connect_with_attempts(const std::string& address, int port, int attempts, std::chrono::microseconds pause);


// The most children a section runs beside its listener and its speaker.
inline constexpr size_t kMaxLineChildren = 2;

// A child beside the speaker that, like it, takes lines from the gateway on a
// pipe of its own (the Solvo gateway's property-read and function-property
// managers). Started, checked, restarted and signalled after the speaker, in
// the order of its kind's list.
struct LineChild {
    std::string_view name;  // in the counted-restart line ("SolvoPropertyReadManager")
    const LauncherRow* launcher;
    ChildBody body;
    int startup_kind;  // the kind of communication_level_startup that starts it alone
};

// A link kind: sections whose name begins with `keyword` (any case) get these
// children. A kind without a speaker (null launcher and body) runs its listener only.
struct LinkKind {
    std::string_view keyword;
    const LauncherRow* listener_launcher;
    ChildBody listener;
    const LauncherRow* speaker_launcher;
    ChildBody speaker;
    size_t counter = 0;  // its restart counter (Traits::restart_counters)
    std::span<const LineChild> line_children = {};  // at most kMaxLineChildren
    const SharedLink* link = nullptr;  // set: its children talk over the process's one link of this rule
    bool exact_name = false;           // the section's name must equal `keyword` (any case), not only begin with it
    // Set: run after the link is ready and before any child of the section is
    // started (also a single child's restart); ends the process itself when it fails.
    void (*before_children)(Gateway& gateway, const Section& section, int startup_kind) = nullptr;
};

enum class RestartRule {
    ExactName,     // counted only for a section named exactly as its keyword (with case); limited
    EveryRestart,  // every restart counted; limited
    Unlimited,     // counted, never limited
};

enum class TimeoutUnit {
    Seconds,
    Microseconds,
    FixedSecond,  // select waits one second; the setting (µs) is only shown in the idle line
};

// One kind of listener line, by its first field.
struct ListenerKind {
    std::string_view word;                     // "RECDGRAM", compared without case
    std::span<const std::string_view> fields;  // every field's name, the word's own first
    // Runs with at least fields.size() fields.
    void (*handle)(Gateway& gateway, size_t section, std::span<const std::string_view> fields);
    // True: `handle` gets every field of the line, not only the first
    // fields.size() (a word whose second field decides the rest).
    bool all_fields = false;
};

// Hands what a listener line brought to the core as `request`. A refusal is
// logged under `head` ("<head> error notifying incoming datagram to
// fsmcore") and the line is not tried again; either way the listener pauses
// 5 microseconds before its next line, as every bus gateway has done.
void report_to_core(std::string_view head, std::string_view request, std::span<const hvrad_fsmparam> params);

struct Traits {
    // ---- Names in the log lines ---------------------------------------------------------
    std::string_view process_name;    // "EIBGateway": keep-alive, started and fatal lines
    std::string_view file;            // "EIBGatewayutil": heads the error lines
    std::string_view bus;             // "eib": eibsuitecheck, "eib commands endpoint", "eiblisteners"
    std::string_view bus_upper;       // "EIB": "EIB Communication section type unsupported"
    std::string_view ways_of;         // "no EIB/KNX communication way defined"
    std::string_view ways_for;        // "Found %d communication ways for EIB/KNX bus"
    std::string_view children_of;     // "... from childs that <children_of>"
    std::string_view listener_label;  // "From EIB/KNX bus listener"
    // Names the listeners in the dropped-line and overflow lines ("from
    // eiblisteners", "from eib listener"); empty: `bus`.
    std::string_view lines_from;
    std::string_view select_head;     // heads the select failure line
    // Where a gateway's lines spell its bus otherwise (empty: `bus`, or
    // `bus_upper` for `unsupported`): the endpoint's failure and created
    // lines ("local <x> commands endpoint"), the pipe failure's function
    // ("<x>_communication_level_startup") and "<x> Communication section type unsupported".
    struct Spellings {
        std::string_view endpoint_failure, endpoint_created, startup, unsupported;
    };
    Spellings spelt;
    std::string_view keepalive_head;  // heads the keep-alive failure line
    // Set: the name the keep-alive answer gives the process, when not `process_name`.
    std::string_view keepalive_process = {};

    // ---- Settings and sections ------------------------------------------------------------
    void (*read_settings)(const std::string& table);  // run on the main settings table
    const std::string* socket_file;                   // the command socket's path
    const int* tcp_port = nullptr;                     // set: a TCP server on 127.0.0.1 instead
    // Set: a gateway without a command socket, serving this endpoint instead.
    // `open` gives the listening descriptor (or -1: "<head> error: <failure>",
    // exit 1); `accept` runs when it is readable, after the listener pipes.
    struct Endpoint {
        int (*open)() = nullptr;
        std::string_view failure;
        void (*accept)(Gateway& gateway, int listening) = nullptr;
        // Run in every child before its body: closes what the gateway holds of its own.
        void (*in_child)() = nullptr;
    };
    Endpoint endpoint;
    // False: a gateway that serves nothing but its listener pipes (no command
    // socket, no endpoint of its own).
    bool serves_commands = true;
    const int* loop_timeout;
    TimeoutUnit timeout_unit = TimeoutUnit::Seconds;
    long timeout_floor_us = 0;  // a µs setting waits at least this long
    std::string_view idle_tag;                        // "EIBG": "[hvrad] EIBG: Nothing to process ..."
    std::string_view idle_tail;                       // what follows the idle line's unit (", proceed with ...")
    bool idle_line_debug = false;                     // the idle line at debug level (a loop that wakes often)
    void (*polling)(Gateway& gateway) = nullptr;      // after the idle line
    std::string_view section_type;                    // "EIB"
    const std::string* property_table;                // the setting naming the property table
    size_t max_sections = 5;
    std::string_view loader;                          // "parse_eib_table"
    void (*sections_read)() = nullptr;                // after the sections are read, before their check
    // After every section's children have started, before the loop: the gateway's own loading.
    void (*started)(Gateway& gateway) = nullptr;

    std::span<const LinkKind> kinds;  // tried in order
    // Set: a child found gone stops its whole section ("<file>-><bus>suitecheck
    // restarting listener and speaker"), which starts again after this delay.
    std::optional<std::chrono::seconds> section_restart_delay;
    RestartRule restart_rule = RestartRule::EveryRestart;
    std::span<const std::string_view> restart_counters;  // words of the limit line, in checking order
    std::string_view counted_line;  // set: written to syslog at each counted restart
    // Set: the counted line goes on with the restarted child's name, these for
    // the listener and the speaker (a line child names itself).
    std::array<std::string_view, 2> counted_names = {};
    // The start-up kind that starts every child of a section (0 starts the
    // listener alone, 1 the speaker, a line child its own kind).
    int startup_all = 2;

    // ---- Command protocol -------------------------------------------------------------------
    std::string_view prefix;  // "EIBG"
    int digits = 3;
    int code_base = 0;  // 100: base + 8 word not served, + 9 speaker write failed, + 10 no section
    gwrequest::Grammar grammar;
    // Serves a well-formed request; the code to answer.
    int (*serve)(Gateway& gateway, const gwrequest::Request& request, int connection) = nullptr;
    // Set (in place of `serve`): a request for one section, opened alike by
    // the skeleton: its log line (the tags read), the section the tag at
    // `section_tag` names (none: "No communication section named '<name>'
    // found", a warning or with `no_section_error` an error, answered base +
    // 10), then a word other than `served_word` answered base + 8 (no
    // `served_word`: no such check, the family tells its words apart);
    // `serve` then gets the section's index.
    struct SectionRequest {
        std::string_view served_word = {};
        int (*serve)(Gateway& gateway, const gwrequest::Request& request, size_t section) = nullptr;
        size_t section_tag = 0;
        bool no_section_error = false;
        // Set in place of `serve`: a family whose own checks of the request's
        // fields come before its section is looked up. Its serve runs first,
        // right after the log line, and opens the section itself where those
        // checks end, through Gateway::open_section (the lookup, the
        // no-section line and code, the served word), so that each check
        // keeps its place. Handing the family's checks to the skeleton as a
        // step of their own was tempting, but what they make (a frame, a
        // line, a plant's state already changed) would then have to be made
        // again or parked.
        int (*serve_first)(Gateway& gateway, const gwrequest::Request& request) = nullptr;
        // Set: the words served, checked first: a request for another word
        // is answered base + 8 before it is logged.
        std::span<const std::string_view> words_first = {};
    };
    std::optional<SectionRequest> section_request;

    // ---- Listener lines ----------------------------------------------------------------------
    std::span<const ListenerKind> listener_kinds;
    size_t reassembly_bytes = 262144;  // per listener pipe
    size_t pipe_read_bytes = kPipeReadBytes;  // taken by one read of a listener pipe (at most kPipeReadBytes)

    // Set: a listener line too short for its kind, or of no kind, is a
    // warning ("<head> strtok failed parsing '<field>' tag<short_line_tail>",
    // "<head> <unknown_line>") instead of the error lines.
    std::string_view short_line_tail;
    std::string_view unknown_line;
    // True: a listener line that outgrows `reassembly_bytes` is dropped with an
    // error line, not fatal.
    bool drop_overlong_lines = false;
    // Set: a request that is not well formed is answered with this code (its
    // line an error), not closed unanswered.
    std::optional<int> malformed_code;
    // True: a word the grammar does not serve is logged ("<head> error:
    // unsupported function '<word>'") and its connection closed unanswered,
    // in place of the base + 8 answer.
    bool unknown_word_unanswered = false;
    // Set: run when a section of a link kind has started whole, and when it
    // is stopped whole for a restart.
    void (*section_reset)(Gateway& gateway, size_t index) = nullptr;
    // Set: run after a listener line of no kind, or with too few fields, was logged.
    void (*unhandled_line)(Gateway& gateway, size_t section) = nullptr;

    bool handles_sigabrt = true;
    bool handles_sigchld = true;
    // Set: the SIGPIPE line names the process so, not by `process_name`
    // (ECHOBUS's line has always said "ECHOUSGateway", and searches for it do).
    std::string_view sigpipe_name = {};
    // How the SIGCHLD line names the signal (ECHOBUS's says "SIGCHILD").
    std::string_view sigchld_word = "SIGCHLD";
    // True: SIGSEGV sends the children's groups SIGTERM and SIGKILL 10 µs
    // later, as SIGTERM does, instead of SIGKILL alone.
    bool segv_terminates_first = false;
    // True: a section of no link kind keeps its entry as set up (not running,
    // never watched or matched) and its start answers -1, without the entry
    // being filled from the section.
    bool unsupported_fails = false;
    // False: the suite check writes no line for a child it finds still running.
    bool still_running_line = true;
    // SIGPIPE's and SIGCHLD's sigaction flags: SA_RESTART resumes a pipe read
    // they interrupt (the loop's wait returns on them all the same).
    int child_signal_flags = 0;
    // True: the bytes read from a listener pipe carry secrets (a user code), so
    // the skeleton does not log them; the line handlers log what may be shown.
    bool reads_hold_secrets = false;
    // Set: run first on SIGTERM, before the children are ended (closing links, releasing a cipher).
    void (*stopping)(Gateway& gateway) = nullptr;
    // Set: run on every pass of the loop, before anything is served (timed
    // work that must not wait for a quiet second, as a keep-alive message).
    void (*each_pass)(Gateway& gateway) = nullptr;
    // Set: run after the lines of one read of a listener pipe were handled
    // (answers owed to what those lines asked for).
    void (*lines_handled)(Gateway& gateway) = nullptr;
    // Set: the served counter goes back to 0 when a pass takes it above this
    // (0: it only grows).
    long served_wraps_above = 0;
};

// The served counter after one more served pass.
constexpr long next_served(long served, const Traits& traits) {
    ++served;
    return traits.served_wraps_above > 0 && served > traits.served_wraps_above ? 0 : served;
}

inline constexpr int kWordNotServed = 8;
inline constexpr int kSpeakerWriteFailed = 9;
inline constexpr int kNoSection = 10;

// One child of a section.
struct Child {
    pid_t pid = -1;  // also its process group; -1 none
    std::chrono::steady_clock::time_point started{};
    // Set while a paced restart waits for its time.
    std::optional<std::chrono::steady_clock::time_point> due;
};

// A line child of a section: the parent's end of its pipe and the child.
struct LineChildLow {
    UniqueFd Writeto;
    Child child;
};

// The run-time entry of one section (t_eibgatewaylow ...).
struct SectionLow {
    Section Gateway;           // own copy of the section record
    UniqueFd Writeto;          // the parent's end of the speaker pipe
    UniqueFd Readfrom;         // the parent's end of the listener pipe
    Child Listener;
    Child Speaker;
    std::vector<LineChildLow> Others;  // the kind's line children, in its order
    const LinkKind* kind = nullptr;
    pipelines::Reassembly buffer{0};
    // Set while a whole-section restart waits for its delay.
    std::optional<std::chrono::steady_clock::time_point> restart_due;
    bool awaiting_peer = false;  // its start waits for the shared link's peer
};

class Gateway {
public:
    explicit Gateway(const Traits& traits);

    // The process body; never returns. With `process_id`, only the sections
    // served by that process-table row.
    [[noreturn]] void run(std::optional<int> process_id = std::nullopt);

    const Traits& traits() const { return traits_; }
    size_t sections() const { return low_.size(); }
    const SectionLow& low(size_t index) const { return low_[index]; }
    // "EIBGatewayutil->perform_EIBGateway".
    const std::string& head() const { return head_; }
    long requests_served() const { return request_number_; }
    // The process-table row whose sections this process serves, when run with one.
    std::optional<int> process_id() const { return process_id_; }

    // ---- For the request handlers ------------------------------------------------------------
    // The running section a request names: one named so (any case), else the
    // first whose name begins the requested one (any case).
    std::optional<size_t> find_section(std::string_view requested) const;
    // A request for one section (Traits::SectionRequest) opened: the section
    // it names, or (none) the code to answer, after the no-section line or
    // for a word the section does not serve.
    struct OpenedSection {
        std::optional<size_t> section;
        int code = 0;
    };
    OpenedSection open_section(const gwrequest::Request& request) const;
    // Writes one line to the section's speaker without blocking: 0, or
    // base + 9 after the error line.
    int post_to_speaker(size_t section, std::string_view line);
    // The same to the section's line child `line_child` (index in its kind's list).
    int post_to_line_child(size_t section, size_t line_child, std::string_view line);
    // The one write beneath both, without a line of its own, for a gateway
    // that words its own lines: the bytes written, or -1. `line_child` none
    // is the speaker.
    ssize_t write_to_child(size_t section, std::optional<size_t> line_child, std::string_view line);
    // The process's shared link (-1 while none is open): in a child, its way
    // to the device. A gateway with links of several rules names the rule.
    int link() const;
    int link(const SharedLink& rule) const;
    // Closes every shared link of the process (the children keep their copies).
    void close_links();
    // A connection the gateway's endpoint took (the bridges' TCP clients),
    // served by `on_ready` after the listener pipes and before the endpoint
    // itself. The caller closes it after unwatch_client.
    void watch_client(int fd, ServerLoop::Handler on_ready);
    void unwatch_client(int fd);
    // "[hvrad] New request on local <Process> socket <fd>: Request: '...', <Label>: '...' ...".
    void log_request(int connection, const gwrequest::Request& request, std::span<const gwrequest::TagRow> tags) const;

    // ---- The section functions of every gateway set -------------------------------------------
    // startup_kind 0 listener, 1 speaker, a line child's own kind, or
    // Traits::startup_all every child (2 unless the traits say otherwise); 0.
    int communication_level_startup(const std::string& name, size_t index, int startup_kind);
    void suitecheck();
    void suiteterminate();
    void suitekill();
    // Fills entry `index` from `section` with the four values; 0.
    int lowstaticinit(const Section& section, int read_endpoint, int write_endpoint, pid_t listener, pid_t speaker,
                      size_t index);
    // Stores each of the four values that is not -1 into entry `index`; 0.
    int lowstaticupdate(size_t index, int read_endpoint, int write_endpoint, pid_t listener, pid_t speaker);
    // The same for line child `line_child` of entry `index`: its end and its pid.
    int lowstaticupdate_line_child(size_t index, size_t line_child, int write_endpoint, pid_t pid);

    // The work of each signal, run in the loop after it was caught.
    [[noreturn]] void on_sigterm();
    void on_child_signal(const char* signal_name);

private:
    const Traits& traits_;
    std::string head_;
    std::vector<Section> sections_;
    std::vector<SectionLow> low_;
    using Clock = std::chrono::steady_clock;
    std::vector<int> restart_counters_;
    std::vector<bool> limit_reached_;             // its limit line written, its restarts held back
    std::vector<RestartBackoff> limit_backoff_;  // per counter, past its limit
    long request_number_ = 0;
    std::optional<int> process_id_;
    volatile sig_atomic_t terminating_ = 0;
    UniqueFd command_in_;
    UniqueFd pace_timer_;
    // Groups of children ended by a signal that had not yet exited when we
    // looked: reaped at each later suite check, so none stays a zombie.
    std::vector<pid_t> to_reap_;
    void end_group(pid_t pid, int signo);
    // The link of each rule (each section's of a per-section rule, keyed by its Section_Id; -1 otherwise).
    using LinkKey = std::pair<const SharedLink*, int>;
    std::map<LinkKey, UniqueFd> links_;
    int child_link_ = -1;   // in a child: the link it was started with
    UniqueFd link_listen_;  // where the shared link's peer connects (Accept)
    Section link_opener_;   // the section whose start opened link_listen_
    ServerLoop loop_;
    std::unique_ptr<RequestListener> commands_;  // the command endpoint's connections
    std::vector<int> watched_;        // descriptors given to the loop
    std::vector<std::pair<int, ServerLoop::Handler>> clients_;  // the endpoint's connections
    std::vector<int> in_flight_ends_;  // new parent ends of one start-up not yet in their entry

    void install_signals();
    void open_command_endpoint();
    void watch_all();
    void listener_intake(size_t index);
    void handle_line(size_t index, const std::string& line);
    std::string lines_from() const;
    void listen_for_commands();
    // Children by slot: 0 the listener, 1 the speaker, 2 on the line children.
    size_t slots(const SectionLow& entry) const;
    Child& child_at(SectionLow& entry, size_t slot);
    UniqueFd& end_at(SectionLow& entry, size_t slot);
    int startup_kind_of(const SectionLow& entry, size_t slot) const;
    std::string_view counted_name(const SectionLow& entry, size_t slot) const;
    int post(UniqueFd& end, std::string_view line);
    static ssize_t write_line(UniqueFd& end, std::string_view line);
    bool check_child(size_t index, size_t slot);
    bool child_gone(SectionLow& entry, size_t slot);
    void restart_sections(size_t index, Clock::duration held_back = {});
    Clock::duration limit_wait(size_t counter, Clock::time_point started);
    bool link_ready(const LinkKind& kind, const Section& section);
    static LinkKey link_key(const SharedLink* rule, const Section& section) {
        return {rule, rule != nullptr && rule->per_section ? section.Section_Id : -1};
    }
    UniqueFd& link_of(const SharedLink* rule, const Section& section) { return links_[link_key(rule, section)]; }
    // Per link: the waits between tries at opening it, and when it was last opened.
    std::map<LinkKey, RestartBackoff> link_backoffs_;
    std::map<LinkKey, Clock::time_point> link_opened_;
    RestartBackoff& link_backoff(const LinkKey& key);
    bool link_unreachable_ = false;  // the last link_ready that failed could not reach its device
    void accept_link_peer();
    std::chrono::microseconds wait_time() const;
    std::optional<std::chrono::microseconds> wait_limit() const;
    void arm_pace_timer();
    void publish_groups() const;
    void signal_groups(int signo, const char* word);
    pid_t start_child(const LauncherRow& row, ChildBody body, int endpoint, int other_end, const Section& section,
                      const SharedLink* keep);
    [[noreturn]] void fail_and_kill(const std::string& line);
};

// Loads a gateway's sections: those of the traits' type with at least one
// property, at most max_sections of them, in the order the database gives
// them; a section beyond that room is skipped with a warning. The count, or
// a negative number when no section of the type exists.
int load_sections(const Traits& traits, const std::string& property_table, std::vector<Section>& out);
// The same by the parts of the traits it reads, for a loader outside a
// running skeleton; with `process_id`, only the sections served by that
// process-table row.
struct SectionQuery {
    std::string_view section_type;
    std::string_view loader;
    size_t max_sections = 5;
    std::optional<int> process_id;
};
int load_sections(const SectionQuery& query, const std::string& property_table, std::vector<Section>& out);

// The Value of the first property of `section` whose Name begins with `name`
// (any case, over the length of `name`); null when none (get_<x>property_byname).
// Most families match that prefix; Tecnoalarm's look-up takes only a whole
// name, since its keys include one another ("..._CRYPTOGRAPHYKEY" and
// "..._CRYPTOGRAPHYKEYLENGTH").
enum class NameMatch { Prefix, Whole };
const char* property_byname(const Section& section, std::string_view name, NameMatch match = NameMatch::Prefix);

// The gateway of this process (set by Gateway::run), for the named section
// functions of each gateway set (eibsuitecheck ...).
Gateway& running();
// The same, null when no gateway runs in this process.
Gateway* running_if_any();

}  // namespace gwskel
