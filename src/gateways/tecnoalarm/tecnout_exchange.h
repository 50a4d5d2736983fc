// What the Tecnoalarm gateway does between its loop's waits and with each
// listener line: the idle step (one command in progress, a wait counted in
// loop timeouts), the polling cycle with its zone and expansion windows, the
// panel's replies handled by the Source of the command they answer, the
// link reports, the socket's commands and the reports to the core.
// Everything outside (speaker pipes, the core, pauses, the clock, which
// section runs) goes through `Ports`, so that tests drive it tick by tick.
// Logs under "TECNOUTGatewayutil->perform_TECNOUTGateway" and "TECG: ...".
//
// Where this differs from the gateway as first described:
// - A zone, program or output report counts as delivered only once the core
//   answered 0: until then the stored status byte stays as it was, so the
//   next poll reports the change again; a log row is taken into the store
//   only once the core took its entry, so the next download offers it again.
//   A link report (COMMOK, COMMERROR) the core refused is sent again at a
//   later idle step, at most once a second. A core that keeps refusing leaves
//   one error line per change of its answer.
// - A log row whose payload holds a pair that is not hex is dropped after its line.
// - A late reply is matched to the command in progress by section index only
//   (the panel's replies carry no sequence number), as first described.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TECNOUTGatewayutil.h"
#include "TECNOUTutil.h"
#include "report_on_change.h"
#include "running_ports.h"

namespace tecnoutgw {

// The panel tables, the supervisor code and the log store.
struct PanelTables {
    std::vector<t_tecnoutzone> zones = std::vector<t_tecnoutzone>(kTecnoutZoneEntries);
    int zones_number = 0, lowest_zone = 0, highest_zone = 0;
    std::vector<t_tecnoutprogram> programs = std::vector<t_tecnoutprogram>(kTecnoutProgramEntries);
    int programs_number = 0, lowest_program = 0, highest_program = 0;
    std::vector<t_tecnoutoutput> outputs = std::vector<t_tecnoutoutput>(kTecnoutOutputEntries);
    int outputs_number = 0, lowest_output = 0, highest_output = 0, lowest_expansion = 0, highest_expansion = 0;
    bool outputs_enabled = false;
    std::vector<t_tecnoutlogrecord> logrecords = std::vector<t_tecnoutlogrecord>(kTecnoutLogEntries);
    int logrecords_number = 0;
    int logrecords_index = kTecnoutLogEntries - 1;
    std::string supervisor_code;
};

// The gateway's world as the state machine sees it.
class Ports : public gwskel::PanelPorts {
public:
    virtual time_t now() const = 0;
    virtual int section_id(size_t section) const = 0;
};

// The idle-step state.
struct IdleState {
    int TecnoutFSM_Status = 1;  // 1 ready, 2 waiting for a reply
    int waitingcycles = 0;
    t_tecnoutcommand currenttecnoutrequest;
    int TecnoutPollingFSM_Status = 1;  // 1, 2, 3, (8), 4, (5), 6
    int num_slot_central = 0, num_slot_zones = 0, num_slot_programs = 0, num_slot_outputs = 0,
        num_slot_logsync = 0, num_slot_logdownload = 0, num_slot_general = 0;
    int first_zone = 0, last_zone = 0;            // the last zone window
    int first_expansion = 0, last_expansion = 0;  // the last expansion window
    bool can_download_log = false;
};

// More than this many loop timeouts end the wait for a reply.
inline constexpr int kWaitingCycles = 5;
inline constexpr std::chrono::microseconds kReportPause{5};
inline constexpr int kZoneWindow = 56;
inline constexpr int kExpansionWindow = 4;
inline constexpr int kLogDownloads = 20;

// A kind of panel row whose status replies and reports share one form (zones, programs).
template <class Row>
struct StatusKind;

class TecnoutFsm {
public:
    TecnoutFsm(Ports& ports, t_tecnoutcommandqueue& queue, PanelTables& tables)
        : ports_(ports), queue_(queue), tables_(tables) {}

    // One loop timeout (a tick): link reports due again, then the wait or the next command or poll.
    void idle_step();
    // A RECDGRAM line of `section`'s listener.
    void on_reply(size_t section, std::string_view usercode, std::string_view word, std::string_view datalength,
                  std::string_view payload);
    // A COMMOK (up) or COMMERROR line.
    void on_link(size_t section, bool up);
    // A listener line of no kind or with a field missing.
    void on_unhandled_line();
    // A well-formed SENDTECNOUTCOMMANDDATAGRAM for running section `section`
    // whose command is one a client may send: the TECG code to answer.
    int serve(size_t section, const std::string& usercode, const std::string& command, const std::string& payload);

    const IdleState& state() const { return s_; }
    IdleState& state() { return s_; }

private:
    Ports& ports_;
    t_tecnoutcommandqueue& queue_;
    PanelTables& tables_;
    IdleState s_;
    std::map<std::string, gwskel::AnswerLog<>, std::less<>> last_answer_;
    struct LinkReport {
        int section_id = -1;
        gwskel::ReportOnChange<int> status{std::chrono::seconds(1)};
    };
    std::array<LinkReport, gwskel::kMaxSectionsAnyGateway> links_{};

    void ready();
    void release() { tecnoutcommandstaticfree(&s_.currenttecnoutrequest); }
    void polling_step();
    void queue_poll(const char* command, const std::string& payload, const char* failure);
    void report_links();
    int tell_core(std::string_view request, const std::vector<std::string>& params, const char* failure);
    void polling_reply(const t_tecnoutcommand& reply, std::string_view datalength);
    void socket_reply(const t_tecnoutcommand& reply, std::string_view datalength);
    // Reports `status` of row `number` (its id `id`); the row keeps it only once the core took it.
    void report_status(std::string_view request, const char* failure, int number, long id, int& status_byte,
                       int status);
    template <class Row>
    void managed_status(const StatusKind<Row>& kind, int number, int status);
    template <class Row>
    void status_changes(const StatusKind<Row>& kind, std::string_view datalength, std::string_view payload, int first,
                        int last);
    void output_changes(std::string_view datalength, std::string_view payload);
    void new_log_row(std::string_view datalength, std::string_view payload, size_t section);
    std::optional<int> data_length(std::string_view datalength, size_t section);
};

}  // namespace tecnoutgw
