// The Tecnoalarm gateway's idle step, polling cycle, panel replies and socket
// commands (see tecnout_exchange.h).
#include "tecnout_exchange.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fsmcore_requests.h"
#include "hex_text.h"
#include "line_protocol.h"
#include "logging.h"
#include "whole_number.h"

namespace tecnoutgw {

namespace {

// Prefix handed to the %s that opens most error lines here. The failure texts given to tell_core
// and queue_poll spell it out in full, because they are logged as they stand.
constexpr const char* kHead = "TECNOUTGatewayutil->perform_TECNOUTGateway";
// The Source tag decides who handles an answer: on_reply compares the tag of the command in
// progress, so a command queued with any tag other than this one or the socket's has its reply
// discarded with an error line.
constexpr std::string_view kPollSource = "TECNOUTGW";
constexpr std::string_view kSocketSource = "TECNOUTGWSOCKET";
// Marks the command object built from a panel reply. Routing looks at the Source of the command
// asked, so this tag selects no handler.
constexpr std::string_view kListenerSource = "TECNOUTLISTENER";

// Letter case is ignored, so a command word from a socket client or a reply word from the panel
// matches in any mix of cases.
bool is(std::string_view a, std::string_view b) { return lineproto::equals_nocase(a, b); }
// A string_view need not end in a zero byte, so it is copied into a string before its c_str() goes
// to a %s.
std::string s(std::string_view v) { return std::string(v); }
}  // namespace

// Zones and programs report alike: one row per number, loaded when its id is
// not negative, holding the status byte the core last took.
template <class Row>
struct StatusKind {
    const char* title;  // as the TECG lines name the kind: "Zone"
    const char* word;   // as the unchanged line names it: "zone"
    // Pointers to members let one template serve both tables: this one picks the vector inside
    // PanelTables, the next two pick the id and the number inside a row.
    std::vector<Row> PanelTables::*rows;
    long Row::*id;
    int Row::*number;
    std::string_view request;
    // Logged by tell_core when the core's answer changes to another nonzero code.
    const char* failure;
    // Gives row `at` its status byte from a reply covering `first` to `last`. Anything but 0 means
    // no status was obtained, and status_changes then gives up the rest of the reply.
    int (*decode)(int datalength, std::string_view payload, int at, int first, int last, int& statusbyte);
};

namespace {
// The zone row type, the core request and the decoder must belong together. The decoder here is
// the one for the extended zone reply, which both the polling cycle and the socket ask for.
constexpr StatusKind<t_tecnoutzone> kZones{
    "Zone", "zone", &PanelTables::zones, &t_tecnoutzone::Zone_Id, &t_tecnoutzone::Zone_Number,
    fsmreq::RECEIVETECNOUTZONECHANGE,
    "TECNOUTGatewayutil->perform_TECNOUTGateway error notifying incoming zone status change to fsmcore",
    tecnoutzoneext_decode_payload};
// Same form for programs. The template argument makes the compiler refuse a zone member in this
// table.
constexpr StatusKind<t_tecnoutprogram> kPrograms{
    "Program", "program", &PanelTables::programs, &t_tecnoutprogram::Program_Id, &t_tecnoutprogram::Program_Number,
    fsmreq::RECEIVETECNOUTPROGRAMCHANGE,
    "TECNOUTGatewayutil->perform_TECNOUTGateway error notifying incoming program status change to fsmcore",
    tecnoutprogram_decode_payload};
}  // namespace

// ---- Reports to the core --------------------------------------------------------------------------

int TecnoutFsm::tell_core(std::string_view request, const std::vector<std::string>& params, const char* failure) {
    // The answer code goes back to the caller, which must keep its own copy of the reported value
    // unchanged unless the code is 0.
    const int code = ports_.to_core(request, params);
    // A core that keeps refusing leaves one line per change of its answer, not one per retry.
    if (last_answer_[s(request)].changed(code) && code != 0) error("%s", failure);
    return code;
}

void TecnoutFsm::report_status(std::string_view request, const char* failure, int number, long id, int& status_byte,
                               int status) {
    // status_byte refers to the field in the table row itself, so this assignment is what makes
    // the next poll find the row unchanged. On a refusal the old byte stays and the difference is
    // seen again.
    if (tell_core(request, {std::to_string(number), std::to_string(id), std::to_string(status)}, failure) == 0)
        status_byte = status;
    // The pause follows each report, taken or refused, so a reply with many changed rows doesn't
    // send them to the core back to back.
    ports_.pause(kReportPause);
}

template <class Row>
void TecnoutFsm::managed_status(const StatusKind<Row>& kind, int number, int status) {
    // Numbers start at 1 and rows at index 0: zone 5 lives in row 4. The number must be at least 1
    // and within the table when it gets here.
    Row& row = (tables_.*kind.rows)[static_cast<size_t>(number - 1)];
    // A negative id marks a row that was not loaded, so there is no object to report to the core.
    if (row.*kind.id < 0) return;
    // Unlike status_changes, nothing is compared with the stored byte: a management command the
    // panel acknowledged is reported even if the status is the same as before.
    report_status(kind.request, kind.failure, row.*kind.number, row.*kind.id, row.Status_Byte, status);
    verbose_info("TECG: %s new status notified successfully", kind.title);
}

void TecnoutFsm::report_links() {
    for (LinkReport& link : links_) {
        // Runs on each idle tick and right after a link event. due() holds back links that have
        // nothing to send or whose retry must still wait.
        if (!link.status.due()) continue;
        const int code = ports_.to_core(fsmreq::RECEIVETECNOUTCOMMUNICATIONSECTIONSTATUSCHANGE,
                                        {std::to_string(link.section_id), std::to_string(*link.status.view())});
        // answered() has to see each code, the zero ones too, since it settles whether the report
        // is still owed. Its result only decides whether a refusal deserves a line.
        if (link.status.answered(code) && code != 0)
            error("%s error notifying incoming communication status change to fsmcore", kHead);
    }
}

void TecnoutFsm::on_link(size_t section, bool up) {
    // An index beyond the array gets no report, but the state machine below is still made ready.
    if (section < links_.size()) {
        LinkReport& link = links_[section];
        // The id is kept beside the status so that a later retry from idle_step can send it
        // without a new lookup.
        link.section_id = ports_.section_id(section);
        // The core is given 0 for a link that is up and 1 for one that is down.
        link.status.observe(up ? 0 : 1);
        report_links();
    }
    // The command in progress stays: its reply may still come.
    s_.TecnoutFSM_Status = 1;
}

// ---- The idle step --------------------------------------------------------------------------------

void TecnoutFsm::ready() { s_.TecnoutFSM_Status = 1; }

void TecnoutFsm::idle_step() {
    // Comes before the wait test so that refused link reports are retried even while a panel reply
    // is outstanding.
    report_links();
    if (s_.TecnoutFSM_Status == 2) {
        // The counter goes back to 0 only here: a reply that ends a wait
        // leaves it, so the next wait ends after what is left of it.
        if (++s_.waitingcycles > kWaitingCycles) {
            s_.waitingcycles = 0;
            s_.TecnoutFSM_Status = 1;
        }
        // The tick that ends a wait sends nothing. The next command leaves on the following tick.
        return;
    }
    t_tecnoutcommand next;
    // Polling moves on only when no command could be taken, so queued work goes first. A poll
    // queued by polling_step is sent on a later tick, by this same path.
    if (tecnoutqueue_dequeueelement(queue_, &next) != 0) {
        polling_step();
        return;
    }
    // The speaker gets one line per command with three fields parted by bars. The last bar is
    // written even if the payload is empty, as for a log sync.
    const std::string line = next.UserCode + "|" + next.Command + "|" + next.Payload + "\n";
    if (!ports_.to_speaker(static_cast<size_t>(next.Gatewaytotecnout_Inx), line))
        error("%s error: write failed with error %s for command '%s', payload '%s'", kHead, strerror(errno),
              next.Command.c_str(), next.Payload.c_str());
    // Set after a failed write as well: the command then counts as in progress until the wait runs
    // out or a listener line ends it.
    s_.TecnoutFSM_Status = 2;
    // The whole command is kept because the reply handlers need its Source, section, command word
    // and payload to make sense of the answer.
    s_.currenttecnoutrequest = next;
}

void TecnoutFsm::queue_poll(const char* command, const std::string& payload, const char* failure) {
    // Polls go to the first running section only. With none running nothing is queued and no line
    // is logged, and the cycle simply carries on.
    const std::optional<size_t> section = ports_.first_running();
    if (!section) return;
    t_tecnoutcommand poll;
    // Polls carry the supervisor code from the tables, while socket commands carry the user code
    // their client sent.
    tecnoutcommandstaticinit(poll, static_cast<int>(*section), tables_.supervisor_code, command, payload, kPollSource);
    if (tecnoutqueue_enqueueelement(queue_, poll) != 0) error("%s", failure);
}

void TecnoutFsm::polling_step() {
    // The nth visit of a step: its counter reaches n and starts again.
    const auto nth = [](int& counter, int n) {
        if (++counter < n) return false;
        counter = 0;
        return true;
    };
    PanelTables& t = tables_;
    // One call does one step. With outputs disabled and no log download the order is 1, 2, 3, 4,
    // 6, so a full cycle takes five calls, and a step that polls on every second visit does so
    // every second cycle.
    switch (s_.TecnoutPollingFSM_Status) {
        case 1:
            nth(s_.num_slot_central, 600);
            s_.TecnoutPollingFSM_Status = 2;
            return;
        case 2:
            if (nth(s_.num_slot_zones, 2) && t.zones_number > 0) {
                // The window starts after the last one and wraps at the end. For zones 1 to 100 it
                // runs 1 to 56, then 57 to 100 (57 + 55 = 112, cut to 100), then 101 is past the
                // top and it starts at 1 again.
                int first = s_.last_zone + 1;
                if (first > t.highest_zone || first < t.lowest_zone) first = t.lowest_zone;
                const int last = std::min(first + kZoneWindow - 1, t.highest_zone);
                // polling_reply decodes the answer against these two bounds, so they must be the
                // same ones that go into the payload below.
                s_.first_zone = first;
                s_.last_zone = last;
                verbose_info("[hvrad] TECG: About to ask zone status from %d to %d", first, last);
                queue_poll("ZONE_STATUS_EXTENDED_REQUEST", convert_pollingzonestotecnoutpayload(first, last),
                           "TECNOUTGatewayutil->perform_TECNOUTGateway error enqueueing a Zone Read Polling request, "
                           "waiting for the next one to update zones status");
            }
            s_.TecnoutPollingFSM_Status = 3;
            return;
        case 3:
            // Programs have no window: every fourth visit asks for the whole range from lowest to
            // highest.
            if (nth(s_.num_slot_programs, 4) && t.programs_number > 0)
                queue_poll("PROGRAM_STATUS_REQUEST",
                           convert_pollingprogramstotecnoutpayload(t.lowest_program, t.highest_program),
                           "TECNOUTGatewayutil->perform_TECNOUTGateway error enqueueing a Program Read Polling request, "
                           "waiting for the next one to update programs status");
            // Step 8 exists only for panels with outputs enabled and leads back to step 4, so the
            // rest of the cycle is the same in both cases.
            s_.TecnoutPollingFSM_Status = t.outputs_enabled ? 8 : 4;
            return;
        case 8:
            if (nth(s_.num_slot_outputs, 2) && t.outputs_number > 0) {
                // A last_expansion of 0 means no window was asked yet. For expansions 1 to 10 the
                // windows are 1 to 4, 5 to 8, 9 to 10, then 1 to 4 again.
                int first = s_.last_expansion == 0 ? t.lowest_expansion : s_.last_expansion + 1;
                if (first > t.highest_expansion) first = t.lowest_expansion;
                int last = std::min(first + kExpansionWindow - 1, t.highest_expansion);
                // If either end falls outside the valid expansion numbers, the window shrinks to
                // the lowest expansion alone.
                if (first < 1 || first > tecnout::kExpansionCount || last < 1 || last > tecnout::kExpansionCount)
                    first = last = t.lowest_expansion;
                // output_changes walks exactly this window when the answer comes, so it is stored
                // before the poll is queued.
                s_.first_expansion = first;
                s_.last_expansion = last;
                verbose_info("[hvrad] TECG: About to ask expansion status from %d to %d", first, last);
                queue_poll("OUTPUT_STATUS_REQUEST", convert_pollingexpansionstotecnoutpayload(first, last),
                           "TECNOUTGatewayutil->perform_TECNOUTGateway error enqueueing a Output Read Polling request, "
                           "waiting for the next one to update outputs status");
            }
            s_.TecnoutPollingFSM_Status = 4;
            return;
        case 4:
            if (nth(s_.num_slot_logsync, 3)) {
                queue_poll("LOG_SYNC_REQUEST", "",
                           "TECNOUTGatewayutil->perform_TECNOUTGateway error enqueueing a Log Sync Polling request, "
                           "waiting for the next one to update log status");
                // A new sync was just asked for, so an earlier acknowledgement no longer counts.
                // This visit goes on to step 6, and the reply sets the flag for a later one.
                s_.can_download_log = false;
            }
            // The flag is read once and then cleared, so one acknowledged sync allows at most one
            // visit to step 5. A sync asked on visit 3 and answered in time opens step 5 on visit
            // 4.
            s_.TecnoutPollingFSM_Status = s_.can_download_log ? 5 : 6;
            s_.can_download_log = false;
            return;
        case 5:
            // Step 5 is entered only after an acknowledged sync, so this counts syncs, not cycles:
            // every thirtieth one queues downloads of records 1 to 20. Each is a command of its
            // own, and polling rests until the queue has drained.
            if (nth(s_.num_slot_logdownload, 30))
                for (int record = 1; record <= kLogDownloads; ++record)
                    queue_poll("LOG_DOWNLOAD_REQUEST", std::to_string(record),
                               "TECNOUTGatewayutil->perform_TECNOUTGateway error enqueueing a Log Download Polling "
                               "request, waiting for the next one to update log status");
            s_.TecnoutPollingFSM_Status = 6;
            return;
        case 6:
            nth(s_.num_slot_general, 600);
            s_.TecnoutPollingFSM_Status = 1;
            return;
        default:
            // The status can be changed from outside through state(). An unknown value restarts
            // the cycle at step 1 instead of stopping all polling.
            error("%s error: Tecnoalarm Polling FSM is in unknown status %d", kHead, s_.TecnoutPollingFSM_Status);
            s_.TecnoutPollingFSM_Status = 1;
    }
}

// ---- Listener lines ---------------------------------------------------------------------------------

void TecnoutFsm::on_unhandled_line() {
    // Unlike a link event, such a line gives up the command in progress, so a reply arriving
    // afterwards has nothing to answer.
    release();
    ready();
}

void TecnoutFsm::on_reply(size_t section, std::string_view usercode, std::string_view word,
                          std::string_view datalength, std::string_view payload) {
    // An empty Source stands for no command in progress, so the reply can't be tied to a request
    // and changes no table.
    if (s_.currenttecnoutrequest.Source.empty()) {
        verbose_info("We receive a notification from tecnoalarm central out of sequence, skip");
        ready();
        return;
    }
    t_tecnoutcommand reply;
    tecnoutcommandstaticinit(reply, static_cast<int>(section), usercode, word, payload, kListenerSource);
    const std::string& source = s_.currenttecnoutrequest.Source;
    if (is(source, kPollSource)) {
        polling_reply(reply, datalength);
    } else if (is(source, kSocketSource)) {
        socket_reply(reply, datalength);
    } else {
        error("%s error: request source '%s' unsupported, discard them and proceed with FSM evaluation, response %s "
              "with payload %s",
              kHead, source.c_str(), reply.Command.c_str(), reply.Payload.c_str());
        ready();
        return;
    }
    // Must come after the handlers, which hold references into the command in progress. It also
    // runs when they return early, so a NAK, a BUSY or a reply from the wrong section uses up the
    // command too.
    release();
    ready();
}

std::optional<int> TecnoutFsm::data_length(std::string_view datalength, size_t section) {
    // Text that breaks the number rule gives an empty result after one error line, and the callers
    // then drop the whole reply.
    const NumberRead length = whole_number(datalength, NumberRule::Strtol32NotEmpty);
    if (length) return static_cast<int>(length.value);
    error("%s error: invalid numeric argument for datalength parameter '%s' coming from listener '%s'", kHead,
          s(datalength).c_str(), ports_.section_name(section).c_str());
    return std::nullopt;
}

void TecnoutFsm::polling_reply(const t_tecnoutcommand& reply, std::string_view datalength) {
    const t_tecnoutcommand& asked = s_.currenttecnoutrequest;
    // The reply must come from the section the command was sent to. A mismatch only skips the
    // handling, as on_reply releases the command either way.
    if (reply.Gatewaytotecnout_Inx != asked.Gatewaytotecnout_Inx) {
        error("%s error: request/response doesn't match, discard them and proceed with FSM evaluation (polling)",
              kHead);
        return;
    }
    const std::string& word = reply.Command;
    // A refused poll is not queued again. The cycle asks anew when its turn comes round, for zones
    // and outputs with the next window.
    if (is(word, "NAK") || is(word, "BUSY")) {
        warning("%s error: central response %s for the last request command '%s' (polling)", kHead,
                is(word, "NAK") ? "NAK" : "BUSY", asked.Command.c_str());
        return;
    }
    if (!is(word, "ACK")) {
        error("%s error: central response UNKNOWN for the last request command '%s' (polling)", kHead,
              asked.Command.c_str());
        return;
    }
    const std::string& command = asked.Command;
    const PanelTables& t = tables_;
    if (is(command, "GENERAL_STATUS_REQUEST")) {
        verbose_info("TECG: General status response received, but currently unsupported");
    } else if (is(command, "ZONE_STATUS_EXTENDED_REQUEST")) {
        verbose_info("TECG: Zone extended status response received (polling), calculate new status byte");
        status_changes(kZones, datalength, reply.Payload, s_.first_zone, s_.last_zone);
    } else if (is(command, "PROGRAM_STATUS_REQUEST")) {
        verbose_info("TECG: Program status response received (polling), calculate new status byte");
        status_changes(kPrograms, datalength, reply.Payload, t.lowest_program, t.highest_program);
    } else if (is(command, "OUTPUT_STATUS_REQUEST")) {
        verbose_info("TECG: Output status response received (polling), notify FSM of the nw incoming informations");
        output_changes(datalength, reply.Payload);
    } else if (is(command, "LOG_SYNC_REQUEST")) {
        verbose_info("TECG: Log sync response received (polling), prepare the FSM to download logs");
        // Only raises the flag. The downloads themselves are queued from polling_step, through
        // steps 4 and 5.
        s_.can_download_log = true;
    } else if (is(command, "LOG_SYNC_INDEXED_REQUEST")) {
        verbose_info("TECG: Log sync indexed response received (polling), prepare the FSM to download logs");
        s_.can_download_log = false;
    } else if (is(command, "LOG_DOWNLOAD_REQUEST")) {
        verbose_info("TECG: Log download response received (polling), notify FSM of the nw incoming informations");
        s_.can_download_log = false;
        new_log_row(datalength, reply.Payload, static_cast<size_t>(reply.Gatewaytotecnout_Inx));
    } else if (!is(command, "CENTRAL_STATUS_REQUEST")) {
        error("%s error: TECNOUT command '%s' unsupported, discard them and proceed with FSM evaluation", kHead,
              command.c_str());
    }
}

void TecnoutFsm::socket_reply(const t_tecnoutcommand& reply, std::string_view datalength) {
    const t_tecnoutcommand& asked = s_.currenttecnoutrequest;
    if (reply.Gatewaytotecnout_Inx != asked.Gatewaytotecnout_Inx) {
        error("%s error: request/response doesn't match, discard them and proceed with FSM evaluation", kHead);
        return;
    }
    const std::string& word = reply.Command;
    const std::string& command = asked.Command;
    PanelTables& t = tables_;
    if (is(word, "ACK")) {
        struct Unsupported {
            std::string_view command, line;
        };
        static constexpr Unsupported kUnsupported[] = {
            {"GENERAL_STATUS_REQUEST", "TECG: General status response received, but currently unsupported"},
            {"ZONE_STATUS_REQUEST", "TECG: Zone status response received, but currently unsupported"},
            {"CENTRAL_STATUS_REQUEST", "TECG: Central status response received, but currently unsupported"},
            {"GET_TIME_REQUEST", "TECG: Get time response received, but currently unsupported"},
            {"SET_TIME_REQUEST", "TECG: Set time response received, but currently unsupported"},
        };
        // These commands need nothing from the reply, so a match logs its line and returns before
        // any payload is read.
        for (const Unsupported& u : kUnsupported) {
            if (!is(command, u.command)) continue;
            verbose_info("%s", s(u.line).c_str());
            return;
        }
        int first = 0, last = 0, number = 0, status = 0;
        if (is(command, "ZONE_STATUS_EXTENDED_REQUEST")) {
            verbose_info("TECG: Zone extended status response received, calculate new status byte");
            // A socket client picks its own range, so the bounds are read back from the payload it
            // sent. The polling windows in the idle state are neither used nor moved.
            if (convert_zonestatusrequestpayloadtozonesboundary(asked.Payload, first, last) == 0)
                status_changes(kZones, datalength, reply.Payload, first, last);
        } else if (is(command, "PROGRAM_STATUS_REQUEST")) {
            verbose_info("TECG: Program status response received, calculate new status byte");
            if (convert_programstatusrequestpayloadtoprogramsboundary(asked.Payload, first, last) == 0)
                status_changes(kPrograms, datalength, reply.Payload, first, last);
        } else if (is(command, "ZONE_MANAGEMENT_REQUEST")) {
            verbose_info("TECG: Zone management response received, notifying new status byte to FSMCore");
            // The acknowledgement's payload is not read: the number and the new status both come
            // from the request, taken as carried out because the panel said ACK.
            if (convert_zonemanagementrequestpayloadtozonestatus(asked.Payload, number, status) != 0) return;
            managed_status(kZones, number, status);
        } else if (is(command, "PROGRAM_MANAGEMENT_REQUEST")) {
            verbose_info("TECG: Program management response received, notifying new status byte to FSMCore");
            if (convert_programmanagementrequestpayloadtoprogramstatus(asked.Payload, number, status) != 0) return;
            managed_status(kPrograms, number, status);
        } else {
            error("%s error: TECNOUT command '%s' unsupported, discard them and proceed with FSM evaluation", kHead,
                  command.c_str());
        }
        return;
    }
    if (is(word, "NAK")) {
        error("%s error: central response NAK for the last request command '%s'", kHead, command.c_str());
        int number = 0, status = 0;
        std::string message;
        if (is(command, "ZONE_MANAGEMENT_REQUEST")) {
            if (convert_zonemanagementrequestpayloadtozonestatus(asked.Payload, number, status) != 0) {
                error("%s error: convert_zonemanagementrequestpayloadtozonestatus for payload %s (NAK)", kHead,
                      asked.Payload.c_str());
                return;
            }
            // The core gets a message key, a space and the number, so a refused command for zone
            // 12 ends in " 12". The status parsed above is not part of the entry.
            message = "_HVRA_DBCONSTANT_TECNOALARM_ZONE_LOG_MESSAGE_WRONG_PIN " + std::to_string(number);
        } else if (is(command, "PROGRAM_MANAGEMENT_REQUEST")) {
            if (convert_programmanagementrequestpayloadtoprogramstatus(asked.Payload, number, status) != 0) {
                error("%s error: convert_programmanagementrequestpayloadtoprogramstatus for payload %s (NAK)", kHead,
                      asked.Payload.c_str());
                return;
            }
            message = "_HVRA_DBCONSTANT_TECNOALARM_PROGRAM_LOG_MESSAGE_WRONG_PIN " + std::to_string(number);
        } else {
            return;
        }
        // A NAK handled here takes its time from the gateway's clock, whereas a downloaded log row
        // brings its own timestamp.
        tell_core(fsmreq::RECEIVETECNOUTNEWLOGENTRY, {std::to_string(static_cast<long long>(ports_.now())), message},
                  "TECNOUTGatewayutil->perform_TECNOUTGateway error notifying incoming new log entry to fsmcore");
        return;
    }
    if (is(word, "BUSY")) {
        error("%s error: central response BUSY for the last request command '%s'", kHead, command.c_str());
        // Only a program command goes further on BUSY. For zones and the rest the error line is
        // all that happens.
        if (!is(command, "PROGRAM_MANAGEMENT_REQUEST")) return;
        int number = 0, status = 0;
        if (convert_programmanagementrequestpayloadtoprogramstatus(asked.Payload, number, status) != 0) {
            error("%s error: convert_programmanagementrequestpayloadtoprogramstatus for payload %s (BUSY)", kHead,
                  asked.Payload.c_str());
            return;
        }
        // The next program poll reports the program again, whatever its state.
        t.programs[static_cast<size_t>(number - 1)].Status_Byte = -1;
        error("%s error: set fake status to program %d to unlock disaligned program status", kHead, number);
        return;
    }
    error("%s error: central response UNKNOWN for the last request command '%s'", kHead, command.c_str());
}

// ---- Status changes -----------------------------------------------------------------------------------

template <class Row>
void TecnoutFsm::status_changes(const StatusKind<Row>& kind, std::string_view datalength, std::string_view payload,
                                int first, int last) {
    const std::optional<int> length = data_length(datalength, static_cast<size_t>(s_.currenttecnoutrequest.Gatewaytotecnout_Inx));
    if (!length) return;
    // Both bounds are included and count from 1.
    for (int n = first; n <= last; ++n) {
        int status = 0;
        // One row that can't be decoded ends the whole reply. Rows before it keep what was already
        // reported, and the rest wait for another reply.
        if (kind.decode(*length, payload, n, first, last, status) != 0) return;
        // This line prints the zero-based index, so zone 5 shows as <4>, while the unchanged line
        // further down prints 5.
        verbose_info("TECG: %s <%d> statusbyte calculated <%d>", kind.title, n - 1, status);
        Row& row = (tables_.*kind.rows)[static_cast<size_t>(n - 1)];
        if (row.*kind.id < 0) {
            verbose_info("TECG: %s statusbyte referred to unloaded object, skip...", kind.title);
            continue;
        }
        // The stored byte is the last one the core took, so a change it refused still differs here
        // and is reported again.
        if (status == row.Status_Byte) {
            debug("%s %s %d status %d unchanged (%d), skip notification to fsmcore", kHead, kind.word, n, status,
                  row.Status_Byte);
        } else {
            report_status(kind.request, kind.failure, row.*kind.number, row.*kind.id, row.Status_Byte, status);
        }
        verbose_info("TECG: %s extended new status calculated successfully", kind.title);
    }
}

void TecnoutFsm::output_changes(std::string_view datalength, std::string_view payload) {
    const std::optional<int> length = data_length(datalength, static_cast<size_t>(s_.currenttecnoutrequest.Gatewaytotecnout_Inx));
    if (!length) return;
    info("Output payload <%s>, min_exp %d, exp_offset %d", s(payload).c_str(), s_.first_expansion, s_.last_expansion);
    for (int e = s_.first_expansion; e <= s_.last_expansion; ++e) {
        // Guards the index computed below. It also covers a window never set, whose bounds of 0
        // end the loop at once.
        if (e < 1 || e > tecnout::kExpansionCount) return;
        for (int o = 1; o <= tecnout::kOutputsPerExpansion; ++o) {
            t_tecnoutoutput& output =
                tables_.outputs[static_cast<size_t>((e - 1) * tecnout::kOutputsPerExpansion + (o - 1))];
            // Outputs count as not loaded at id 0 as well as below, while zones and programs do so
            // only for negative ids. The test comes before decoding, so such outputs cost no work.
            if (output.Output_Id <= 0) continue;
            int status = 0;
            // As with zones, the first output that can't be decoded ends the reply.
            if (tecnoutoutput_decode_payload(*length, payload, e, s_.first_expansion, s_.last_expansion, o, status) !=
                0)
                return;
            if (status == output.Status_Byte) {
                // The number shown is the output's place within its expansion, so the same value
                // appears for several expansions. The report to the core uses Output_Number
                // instead.
                debug("%s output %d status %d unchanged (%d), skip notification to fsmcore", kHead, o, status,
                      output.Status_Byte);
                continue;
            }
            report_status(fsmreq::RECEIVETECNOUTOUTPUTCHANGE,
                          "TECNOUTGatewayutil->perform_TECNOUTGateway error notifying incoming output status change "
                          "to fsmcore",
                          output.Output_Number, output.Output_Id, output.Status_Byte, status);
            verbose_info("TECG: Output new status calculated successfully");
        }
    }
}

void TecnoutFsm::new_log_row(std::string_view datalength, std::string_view payload, size_t section) {
    // The length is read under two rules: this reading supplies the byte count, and the stricter
    // one below only decides whether an error line is logged. Unlike data_length, a bad length
    // does not end the work here.
    const NumberRead read = whole_number(datalength, NumberRule::LeadingLong);
    if (!whole_number(datalength, NumberRule::Strtol32NotEmpty))
        error("%s error: invalid numeric argument for datalength parameter '%s' coming from listener '%s'", kHead,
              s(datalength).c_str(), ports_.section_name(section).c_str());
    // The count is held to 0 to 255 before the cast to int, so neither a negative nor a huge
    // length can drive the loop.
    const int bytes = static_cast<int>(std::clamp<int64_t>(read.value, 0, 255));
    std::string row;
    for (int i = 0; i < bytes; ++i) {
        const size_t at = static_cast<size_t>(i) * 2;
        // Two hex digits make one byte: "4142" with length 2 gives 4 * 16 + 1 = 65 and then 66,
        // the text "AB". With length 3 the third pair would start at 4, past the end, and both
        // digits become -1.
        const int high = at + 2 <= payload.size() ? hextext::digit(payload[at]) : -1;
        const int low = at + 2 <= payload.size() ? hextext::digit(payload[at + 1]) : -1;
        if (high < 0 || low < 0) {
            error("%s error: invalid numeric argument for log row payload parameter '%s' of row <%s> coming from "
                  "listener '%s'",
                  kHead, s(payload.substr(std::min(at, payload.size()), 2)).c_str(), s(payload).c_str(),
                  ports_.section_name(section).c_str());
            return;
        }
        row.push_back(static_cast<char>(high * 16 + low));
    }
    if (tecnoalarm_searchforlog(row, tables_.logrecords) != 16) return;
    int timestamp = 0;
    std::string message;
    const bool split = tecnoalarm_splitlogrow(row, timestamp, message) == 0;
    // The row joins the store once the core has its entry: a refused entry is
    // offered again by the next download of the same record.
    if (split && tell_core(fsmreq::RECEIVETECNOUTNEWLOGENTRY, {std::to_string(timestamp), message},
                           "TECNOUTGatewayutil->perform_TECNOUTGateway error notifying incoming new log entry to "
                           "fsmcore") != 0)
        return;
    // The insert works on local results, and the table's count and index take them over only on
    // success, so a failed insert leaves both as they were.
    int count = 0, index = 0;
    if (tecnoalarm_inserttolog(row, tables_.logrecords, tables_.logrecords_number, tables_.logrecords_index, count,
                               index) == 0) {
        tables_.logrecords_number = count;
        tables_.logrecords_index = index;
    }
}

// ---- The socket's commands ---------------------------------------------------------------------------

int TecnoutFsm::serve(size_t section, const std::string& usercode, const std::string& command,
                      const std::string& payload) {
    PanelTables& t = tables_;
    if (is(command, "ZONE_MANAGEMENT_REQUEST")) {
        const int zone = extract_tecnoutzonefrompayload(payload);
        // A payload that yields no zone number gives -1 without a lookup, so it ends the same way
        // as a zone that is not in the table: kNotLoaded, with nothing queued and the core not
        // told.
        const long id = zone < 0 ? -1 : retrieve_tecnoutzoneidfromzonenumber(zone, t.zones, t.zones_number);
        if (id < 0) return tecg::kNotLoaded;
        // A refusal by the core is only logged, and the command is still queued. The call bypasses
        // tell_core, so each refusal leaves its own line.
        if (ports_.to_core(fsmreq::UPDATETECNOUTZONEIDSTATUS, {std::to_string(id), "2"}) != 0)
            error("%s error notifying zone status_id change to fsmcore", kHead);
    } else if (is(command, "PROGRAM_MANAGEMENT_REQUEST")) {
        const int program = extract_tecnoutprogramfrompayload(payload);
        const long id =
            program < 0 ? -1 : retrieve_tecnoutprogramidfromprogramnumber(program, t.programs, t.programs_number);
        if (id < 0) return tecg::kNotLoaded;
        const int code = ports_.to_core(fsmreq::UPDATETECNOUTPROGRAMIDSTATUS, {std::to_string(id), "2"});
        if (code != 0)
            error("%s error notifying program status_id change to fsmcore, return code is %d", kHead, code);
    }
    t_tecnoutcommand queued;
    // The socket tag sends the panel's later answer to socket_reply, which reads this payload
    // again to learn the number and status.
    tecnoutcommandstaticinit(queued, static_cast<int>(section), usercode, command, payload, kSocketSource);
    if (tecnoutqueue_enqueueelement(queue_, queued) != 0) return tecg::kQueueFull;
    debug("No operation to perform");
    // Says only that the command is waiting in the queue. It is written to the speaker by a later
    // idle step, and the panel's answer is not part of this result.
    return tecg::kQueued;
}

}  // namespace tecnoutgw
