// The gateway process of the panels that answer every command (Securforce,
// Technolife security), on the gateway skeleton: the command socket's
// partition commands, the two answer-checked rings (answered_ring.h) and
// the polling cycle (polling_cycle.h) run by the idle step, the panel's
// answers turned into zone, partition and warning reports to the core, and
// the panel tables loaded at start.
//
// What differs per family is a record `F`: its types (zone, partition,
// warning, command, ring, section record), its texts and request names, its
// answer codes, its codec functions, and the few steps where the panels
// differ (how a zone answer is logged, which warning bytes flag a
// partition, what a poll asks for). The family's named functions call the
// members of PanelGateway<F>.
#pragma once

#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "answered_ring.h"
#include "command_request.h"
#include "communication_sections.h"
#include "dbsettings_core.h"
#include "fsmcore_client.h"
#include "gateway_skeleton.h"
#include "line_protocol.h"
#include "logging.h"
#include "polling_cycle.h"
#include "report_on_change.h"
#include "whole_number.h"

namespace panelgw {

// The value is also the row number in F::kReportRows, so the enum and that table must keep the
// same order. StatusId has no table of its own: its index is that of a partition.
enum class Table : uint8_t { Radio, Wired, Partition, Warning, StatusId };

// The family's report rows: the request and its refusal line ("%d": the
// code, when the line has it).
struct ReportRow {
    std::string_view request;
    // When with_code is true this is the printf format itself and receives the core's code, so it
    // must hold one "%d". Otherwise it is printed through "%s" and its text is taken as it is.
    const char* refused;
    bool with_code;
};

// The texts of the six polls: what is sent, and why it could not be queued.
struct PollText {
    const char* sending;
    const char* refused;
};
// Indexed by the row number the polling cycle returns, the same number that picks the command
// letter from gwskel::kPanelPollCycle. Moving a row here without moving it there would log the
// wrong text for a poll.
inline constexpr PollText kPollTexts[] = {
    {"sending Central Warning polling",
     "error enqueueing a Warning Read Polling request, waiting for the next one to update central status"},
    {"sending Zone R status polling",
     "error enqueueing a Read Status Polling request, waiting for the next one to update zone R status"},
    {"sending Zone R memory alarm polling",
     "error enqueueing a Read Status Polling request, waiting for the next one to update zone R status"},
    {"sending Zone F status polling",
     "error enqueueing a Read Status Polling request, waiting for the next one to update zone F status"},
    {"sending Zone F memory alarm polling",
     "error enqueueing a Read Status Polling request, waiting for the next one to update zone F status"},
    {"sending Partition status polling",
     "error enqueueing a Read Status Polling request, waiting for the next one to update partition status"},
};

// The order is that of the Tag enum below, which serve_command uses to index the request's values.
// A row added or moved here needs the same change there.
inline constexpr gwrequest::TagRow kTags[] = {
    {"SectionName: ", "Section"},
    {"Command: ", "Command"},
    {"PartitionID: ", "PartitionID"},
    {"Payload: ", "Payload"},
};

// The position is the meaning: answer_line reads type, command, length and payload by number, and
// fields_present looks up the name here for its error line. All three listener kinds share this
// list.
inline constexpr std::string_view kFields[] = {"Request", "MessageType", "Type", "Command", "DataLength", "Payload"};

// A report the core has not taken yet is tried again this often at most.
inline constexpr std::chrono::seconds kReportPace{1};
// After each send and each change report, as the panel's pace asks.
inline constexpr std::chrono::milliseconds kAfterSend{5};

// Milliseconds since the epoch: the rings' time (answered_ring.h).
inline int64_t now_ms() {
    // This is wall-clock time, not a steady clock. The ring calls that take a time (clean,
    // next_to_send and mark_sent) get it from here, so their values can be compared with each
    // other.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

inline std::string hex_byte(unsigned value) {
    // Lower-case digits without leading zero or prefix: 0x4A gives "4a", 5 gives "5" and 0 gives
    // "0". The mask keeps the text to two digits, well inside the buffer.
    char text[8];
    std::snprintf(text, sizeof text, "%x", value & 0xFFu);
    return text;
}

// A request list the gateways do not use: the first element matching as an
// answer does (type, section, command, 'A' for '1', '2' and 'T') taken out,
// or `none` when none matches.
template <class Command>
struct RequestList {
    std::list<Command> elements;
};
template <class Command>
Command take_answered(RequestList<Command>& list, char type, char command, int cs_id, const Command& none) {
    for (auto it = list.elements.begin(); it != list.elements.end(); ++it) {
        // An answer 'A' stands for three queued commands, so it takes out the first '1', '2' or
        // 'T' of the same type and section. An answer 'F' matches a queued 'F' and nothing else.
        const bool partition = it->Command == '1' || it->Command == '2' || it->Command == 'T';
        if (it->MessageType != type || it->CommunicationSectionId != cs_id) continue;
        if (it->Command != command && !(command == 'A' && partition)) continue;
        // Copied before the erase, which destroys the element and makes the iterator unusable; the
        // loop ends here for that reason too.
        Command found = *it;
        list.elements.erase(it);
        return found;
    }
    return none;
}

// All members are static and work on the one State of the family. The skeleton drives them through
// the traits: started fills the tables, serve_command puts socket commands in the priority ring,
// and answer_line decodes listener lines and settles the rings. idle_step retries reports, sends
// one ring record or, when no ring has one to send, queues the next poll. A changed status is
// stored in its table entry first, then observed by the report with the same index, then sent.
template <class F>
class PanelGateway {
public:
    using Zone = typename F::Zone;
    using Partition = typename F::Partition;
    using Warning = typename F::Warning;
    using Command = typename F::Command;
    using Ring = typename F::Ring;
    using Report = gwskel::ReportOnChange<uint8_t>;

    // Names a report by position, not by pointer. The position holds because the tables and their
    // reports are sized in started and keep that size afterwards.
    struct Pending {
        Table table;
        size_t index;
    };

    struct State {
        // The priority ring holds partition commands from the socket, the polling ring the cyclic
        // status requests. Answers are matched against one or the other by message type, so a
        // record put in the wrong ring would not meet its answer.
        Ring priority{F::kRingNames, gwskel::kAnswerWaitMilliseconds};
        Ring polling{F::kRingNames, gwskel::kAnswerWaitMilliseconds};
        gwskel::PollingCycle cycle;

        std::vector<Zone> radio, wired;
        std::vector<Partition> partitions;
        std::vector<Warning> warnings;
        // Each low and high pair is handed to the family's loader by reference at start, and later
        // to the decoders and poll_payload. The zone numbers in an answer are read against these
        // bounds, so they must belong to the loaded tables.
        int radio_low = F::kZoneLowStart, radio_high = 0, wired_low = F::kZoneLowStart, wired_high = 0;
        int partition_low = 8, partition_high = 0, warning_low = F::kWarningLowStart, warning_high = 0;
        // Each vector runs parallel to its table: radio_reports[i] belongs to radio[i], and so on.
        // Sorting or shortening one without the other would send a status under another entry's
        // number and id.
        std::vector<Report> radio_reports, wired_reports, partition_reports, warning_reports;
        // Parallel to partitions, not to a table of its own. The values are plain ints, since a
        // status id is sent in decimal and not as a hex byte.
        std::vector<gwskel::ReportOnChange<int>> statusid_reports;
        // Entries whose view the core has not taken yet. send_report lists an entry at most once.
        std::vector<Pending> pending;

        std::vector<communication_section> names;  // section name to id
        std::vector<bool> polling_enabled;         // per low entry
    };

    // Built on the first call and kept until the process ends. Every member reaches the tables
    // through here, so nothing depends on the order in which globals are constructed.
    static State& state() {
        static State s;
        return s;
    }

    static const gwskel::Traits& traits() {
        static const gwskel::Traits t = make_traits();
        return t;
    }

    [[noreturn]] static void perform(int custom_process_id) {
        debug("entering %s", F::kHead);
        // Static, so the gateway outlives this frame and is built once, with the traits, before
        // run takes over. Control does not come back to the caller.
        static gwskel::Gateway gateway(traits());
        gateway.run(custom_process_id);
    }

    // The sections of the family's type of the process-table row, with their polling flags.
    template <class SectionRecord>
    static void parse_table(const std::string& tablename, std::vector<SectionRecord>& out, int& count,
                            int process_id) {
        std::vector<gwskel::Section> sections;
        count = gwskel::load_sections(gwskel::SectionQuery{F::kSectionType, F::kLoader, 5, process_id}, tablename,
                                      sections);
        out.clear();
        for (const gwskel::Section& section : sections) {
            SectionRecord g;
            // Copies just the base part of the record. PollingEnabled keeps the value the record
            // type gives it unless the property below is present.
            static_cast<gwskel::Section&>(g) = section;
            const char* flag = gwskel::property_byname(section, F::kPollingProperty);
            if (flag != nullptr) {
                const NumberRead value = whole_number(flag, NumberRule::Strtol32NotEmpty);
                if (!value)
                    error("%s->%s error: value '%s' for property '%s' of gateway '%s' is not numeric", F::kUtilFile,
                          F::kLoader, flag, F::kPollingProperty, section.Name.c_str());
                // A value that cannot be read is logged and leaves polling on; a readable 0 turns
                // it off and any other number turns it on.
                g.PollingEnabled = !value || value.value != 0;
            }
            out.push_back(g);
        }
    }

    // The warning answer's partition flags onto the partitions of `section_id`, each change reported.
    static int check_warning_flags(std::string_view payload, int section_id) {
        // Returns -1 for an empty payload or when no partitions are loaded, and 0 otherwise, also
        // when nothing changed. Both callers ignore the result, so the log line is the trace of a
        // failure.
        State& s = state();
        if (payload.empty()) {
            error("%s->check_%s_centralwarningaffectpartition null payload", F::kFile, F::kLower);
            return -1;
        }
        if (s.partitions.empty()) {
            error("%s->check_%s_centralwarningaffectpartition partition number is (%d)", F::kFile, F::kLower, 0);
            return -1;
        }
        // An answer without the flag bytes changes nothing.
        if (payload.size() < F::kWarningFlagsPayload) return 0;
        const std::string head = std::string(F::kFile) + " -> check_" + F::kLower + "_centralwarningaffectpartition";
        for (size_t i = 0; i < s.partitions.size(); ++i) {
            Partition& p = s.partitions[i];
            // Numbers outside 1 to 8 are skipped before the family function sees them, so it can
            // rely on that range.
            if (p.CommunicationSection_Id != section_id || p.Partition_Number < 1 || p.Partition_Number > 8) continue;
            // The family function starts from the current byte and changes it in place, so bits it
            // does not touch keep their value and the comparison below sees just the flags that
            // moved.
            uint8_t status = p.Status_Byte;
            F::warning_flags(payload, head.c_str(), p.Partition_Number, status);
            if (status == p.Status_Byte) continue;
            // Stored before the report goes out, so a refusal by the core does not undo the
            // change. The report keeps the new view and is retried from the pending list.
            p.Status_Byte = status;
            s.partition_reports[i].observe(status);
            send_report(Table::Partition, i);
        }
        return 0;
    }

    // Logs which table entry has which database id. Zones with a negative id are left out, and
    // each list stops at its cap, so a long table is shown in part.
    static void out_map() {
        const State& s = state();
        for (size_t i = 0; i < s.radio.size() && i < F::kRadioMapped; ++i)
            if (s.radio[i].Zone_Id >= 0)
                info("Zone Radio %d, ZoneNum %ld", s.radio[i].Zone_Number, s.radio[i].Zone_Id);
        for (size_t i = 0; i < s.wired.size() && i < F::kWiredMapped; ++i)
            if (s.wired[i].Zone_Id >= 0) info("Zone Filo %d, ZoneNum %ld", s.wired[i].Zone_Number, s.wired[i].Zone_Id);
        for (size_t i = 0; i < s.partitions.size() && i < 8; ++i)
            info("Area %d, AreaNum %ld", s.partitions[i].Partition_Number, s.partitions[i].Partition_Id);
    }

private:
    static constexpr const char* kHead = F::kHead;

    // ---- Reports to the core ----------------------------------------------------------------------

    // Whether the entry's view still waits for the core to take it.
    static bool waiting(Table table, size_t index) {
        const State& s = state();
        // A generic lambda, because status id reports hold an int and the others a byte. An entry
        // waits as long as what was last observed differs from what the core has accepted.
        const auto differs = [](const auto& r) { return r.view() != r.delivered(); };
        switch (table) {
            case Table::Radio: return differs(s.radio_reports[index]);
            case Table::Wired: return differs(s.wired_reports[index]);
            case Table::Partition: return differs(s.partition_reports[index]);
            case Table::Warning: return differs(s.warning_reports[index]);
            case Table::StatusId: return differs(s.statusid_reports[index]);
        }
        return false;
    }

    // Sends the entry's report when it is due; false when the core refused it,
    // and the entry is then tried again by later idle steps.
    static bool send_report(Table table, size_t index) {
        // Builds the parameters from the table entry and its report, sends them if the report is
        // due, and passes the core's code back to the report. The status value comes from the
        // report's view, not from the table, so observe must be called before this.
        State& s = state();
        std::array<hvrad_fsmparam, 3> params;
        size_t count = 3;
        bool due = false;
        const auto fill = [&](int number, long id, const Report& r) {
            due = r.due();
            params[0].assign(std::to_string(number));
            params[1].assign(std::to_string(id));
            // Without an observed value the third parameter stays as constructed; reading an empty
            // optional here would be undefined.
            if (r.view()) params[2].assign(hex_byte(*r.view()));
        };
        switch (table) {
            case Table::Radio: fill(s.radio[index].Zone_Number, s.radio[index].Zone_Id, s.radio_reports[index]); break;
            case Table::Wired: fill(s.wired[index].Zone_Number, s.wired[index].Zone_Id, s.wired_reports[index]); break;
            case Table::Partition:
                fill(s.partitions[index].Partition_Number, s.partitions[index].Partition_Id,
                     s.partition_reports[index]);
                break;
            case Table::Warning:
                fill(s.warnings[index].Warning_Number, s.warnings[index].Warning_Id, s.warning_reports[index]);
                break;
            case Table::StatusId: {
                const auto& r = s.statusid_reports[index];
                due = r.due();
                // This request takes two parameters, the partition id and the status id in
                // decimal, and not the panel's partition number. The count of 2 cuts the array
                // down to them.
                params[0].assign(std::to_string(s.partitions[index].Partition_Id));
                if (r.view()) params[1].assign(std::to_string(*r.view()));
                count = 2;
                break;
            }
        }
        // Stays 0 when nothing is due, so the function returns true without contacting the core.
        int code = 0;
        if (due) {
            const ReportRow& row = F::kReportRows[static_cast<size_t>(table)];
            code = fsmcore_requeststatic(ghvra_fsmcommand_socket_file, row.request, std::span(params).first(count),
                                         nullptr, FSMCORE_WAITTIME);
            bool changed = false;
            switch (table) {
                case Table::Radio: changed = s.radio_reports[index].answered(code); break;
                case Table::Wired: changed = s.wired_reports[index].answered(code); break;
                case Table::Partition: changed = s.partition_reports[index].answered(code); break;
                case Table::Warning: changed = s.warning_reports[index].answered(code); break;
                case Table::StatusId: changed = s.statusid_reports[index].answered(code); break;
            }
            // Whether a refusal is logged depends on what answered() returns for it, not on the
            // code alone, so a pending report that is tried again need not write an error line
            // each time.
            if (changed && code != 0) {
                if (row.with_code) error(row.refused, code);
                else error("%s", row.refused);
            }
            if (table != Table::StatusId) std::this_thread::sleep_for(kAfterSend);
        }
        // Checked even when nothing was sent. A report held back by its pace is not due yet but
        // still differs from the delivered value, and without this step a change made within that
        // second would be forgotten.
        if (waiting(table, index)) {
            bool listed = false;
            // A second change of an entry already listed adds nothing: the retry reads the view at
            // that moment, so one listing sends the newest value.
            for (const Pending& p : s.pending) listed = listed || (p.table == table && p.index == index);
            if (!listed) s.pending.push_back({table, index});
        }
        return code == 0;
    }

    // The reports the core refused, tried again at their pace.
    static void retry_pending() {
        State& s = state();
        if (s.pending.empty()) return;
        // The list is moved out first because send_report appends to s.pending, which could
        // invalidate the loop's iterators. With three entries tried and one accepted, the other
        // two are back in the list afterwards, ready for the next idle step.
        const std::vector<Pending> tried = std::move(s.pending);
        s.pending.clear();
        for (const Pending& p : tried) send_report(p.table, p.index);
    }

    // ---- Command protocol ------------------------------------------------------------------------------

    enum Tag : size_t { kSection, kCommand, kPartitionId, kPayload };

    static int serve_command(gwskel::Gateway&, const gwrequest::Request& request, size_t section) {
        State& s = state();
        const std::string& command = request.values[kCommand];
        // The core sends the upper-case letter; a lower-case "t" means the same
        // command and would otherwise be queued with an empty payload that no
        // speaker sends.
        const bool partition_command = command == "1" || command == "2" || lineproto::equals_nocase(command, "T");
        // Everything but "1", "2", "T" and "t" is turned away here, before the section or the
        // partition is looked up.
        if (!partition_command) return F::kCommandNotServed;
        const std::string letter = command == "t" ? "T" : command;

        const int section_id = F::section_id_from_name(request.values[kSection], s.names);
        // An id that cannot be read becomes -1 and is then refused with the unresolved code, the
        // same way as an unknown section or partition.
        const NumberRead id = whole_number(request.values[kPartitionId], NumberRule::StrtolLong);
        const long partition_id = id ? static_cast<long>(id.value) : -1;
        const int number = F::partition_number_from_id(partition_id, s.partitions);
        // All three lookups must succeed before any state changes, so a request refused here
        // leaves the partition's status id and the ring as they were.
        if (section_id < 0 || partition_id < 0 || number < 0) return F::kUnresolved;

        // Only the low byte goes into the payload: a request value of 300 arrives at the family
        // function as 300 & 0xFF = 44.
        const NumberRead value = whole_number(request.values[kPayload], NumberRule::LeadingLong);
        const std::string payload = F::partition_payload(number, letter, static_cast<int>(value.value & 0xFF));

        // Marks the partition with status id 2 and tells the core before the command is queued. A
        // refused report does not stop the command; it stays pending. The id changes again when a
        // later partition answer decodes a different one.
        for (size_t i = 0; i < s.partitions.size(); ++i) {
            if (s.partitions[i].Partition_Id != partition_id) continue;
            s.partitions[i].StatusId = 2;
            s.statusid_reports[i].observe(2);
            if (!send_report(Table::StatusId, i))
                error("%s error notifying partition status_id change to fsmcore", kHead);
            break;
        }
        Command record;
        // Message type '!' marks a command, where poll_step uses '?'. The first number is the
        // section's position in the gateway and the last its database id, in the same order as in
        // poll_step; the two must not be swapped.
        F::init_command(record, static_cast<int>(section), F::kRequestIndicator, '!', letter[0], payload,
                        F::kSocketSource, section_id);
        return F::enqueue(s.priority, record) == 0 ? F::kQueued : F::kRingFull;
    }

    // ---- Panel answers ---------------------------------------------------------------------------------

    static bool fields_present(std::span<const std::string_view> fields) {
        // Stops at the first empty field. Callers rely on this check when they read the first
        // character of a field, which would not exist in an empty one. An empty payload passes if
        // the length field is exactly "0"; with "4" the line is dropped.
        for (size_t i = 0; i < fields.size(); ++i) {
            if (!fields[i].empty()) continue;
            // An answer without payload bytes (the panel's '!' answer) has an empty payload field.
            if (i == 5 && fields[4] == "0") continue;
            error("%s strtok failed parsing '%s' tag", kHead, std::string(kFields[i]).c_str());
            return false;
        }
        return true;
    }

    // The zones of one family and section: each decoded, a change reported.
    static void zone_answer(Table table, bool memory, int section_id, int length, const std::string& payload) {
        // Walks the loaded zones, not the payload: each zone of the section asks the family
        // decoder for its own status by zone number. memory tells a memory alarm answer from a
        // plain status answer, and both update the same status byte.
        State& s = state();
        const bool radio = table == Table::Radio;
        std::vector<Zone>& zones = radio ? s.radio : s.wired;
        std::vector<Report>& reports = radio ? s.radio_reports : s.wired_reports;
        const int low = radio ? s.radio_low : s.wired_low;
        const int high = radio ? s.radio_high : s.wired_high;
        for (size_t i = 0; i < zones.size(); ++i) {
            Zone& zone = zones[i];
            if (zone.CommunicationSection_Id != section_id) continue;
            // The decoder starts from the stored byte, so it can replace some bits and leave the
            // others, and a decoder that leaves it alone counts as no change.
            uint8_t status = zone.Status_Byte;
            uint8_t alarm = 0;
            const int rc = F::decode_zone(radio, memory, length, payload, zone.Zone_Number, low, high, status, alarm);
            // The family decides whether a failed zone ends the whole answer. If it does not, the
            // loop goes on with this zone and compares whatever status the decoder left.
            if (rc != 0 && F::zone_failure_ends(radio, memory)) {
                F::log_zone_failure(kHead, radio, memory, payload, rc);
                return;
            }
            if (status == zone.Status_Byte) {
                F::log_zone_unchanged(kHead, radio, memory, zone.Zone_Number, status, zone.Status_Byte);
            } else {
                // The table is updated before the report, so the same answer arriving again counts
                // as unchanged even if the core refused the first report.
                zone.Status_Byte = status;
                reports[i].observe(status);
                send_report(table, i);
            }
            F::log_zone_calculated(radio, memory, zone.Zone_Number);
        }
    }

    static void partition_answer(int section_id, int length, const std::string& payload) {
        State& s = state();
        verbose_info("%s: Partition status response received (polling), calculate new status byte", F::kTag);
        for (size_t i = 0; i < s.partitions.size(); ++i) {
            Partition& p = s.partitions[i];
            if (p.CommunicationSection_Id != section_id) continue;
            // Both values start from what is stored, so a decoder that leaves one of them alone
            // causes no change for it.
            uint8_t status = p.Status_Byte;
            int status_id = p.StatusId;
            const int rc = F::decode_partition(length, payload, p.Partition_Number, s.partition_low,
                                               s.partition_high, &status, &status_id);
            // One failure ends the answer for the remaining partitions. Those handled earlier in
            // the loop keep their new status and their reports.
            if (rc != 0) {
                error("%s error decoding incoming partition status payload '%s' - exit code %d", kHead,
                      payload.c_str(), rc);
                return;
            }
            static constexpr std::pair<uint8_t, const char*> kBits[] = {
                {0x01, "PARTITION 1 ARMED"}, {0x02, "PARTITION 2 ARMED"}, {0x04, "TOTAL ARMED"},
                {0x08, "IN ALARM"},          {0x40, "MEMORY ALARM"}};
            // One line for each set bit: status 0x41 logs "PARTITION 1 ARMED" and "MEMORY ALARM".
            for (const auto& [bit, text] : kBits)
                if (status & bit) debug("%s partition %d - %s", kHead, p.Partition_Number, text);
            if (status != p.Status_Byte) {
                p.Status_Byte = status;
                s.partition_reports[i].observe(status);
                send_report(Table::Partition, i);
            } else {
                debug("%s partition %d status %d unchanged (%d), skip notification to fsmcore", kHead,
                      p.Partition_Number, status, p.Status_Byte);
            }
            if (status_id != p.StatusId) {
                p.StatusId = status_id;
                s.statusid_reports[i].observe(status_id);
            }
            // Called for each decoded partition, even when the id did not change.
            // reset_all_status_ids observes ids again without sending them, and this call is where
            // they go out. When nothing is due it costs no request.
            send_report(Table::StatusId, i);
            verbose_info("%s: Partition new status calculated successfully for partition %d", F::kTag,
                         p.Partition_Number);
        }
    }

    static void warning_answer(int section_id, int length, const std::string& payload) {
        State& s = state();
        verbose_info("%s: Central Warning response received (polling), calculate new status byte", F::kTag);
        // Cuts the payload to the length the panel declared, so trailing characters are not read
        // as flags: ten characters with length 4 leave four. substr accepts a length beyond the
        // end, and max keeps a negative one from turning into a huge size.
        const std::string_view flags = std::string_view(payload).substr(0, static_cast<size_t>(std::max(0, length)));
        // The family's constant picks one of two moments for the partition flags: here, once for
        // each answer, or further down, when a warning of the section has changed.
        if (!F::kWarningFlagsOnChange) check_warning_flags(flags, section_id);
        for (size_t i = 0; i < s.warnings.size(); ++i) {
            Warning& w = s.warnings[i];
            if (w.CommunicationSection_Id != section_id || w.Warning_Number < 0) continue;
            uint8_t state_now = w.Status_Byte;
            const int rc = F::decode_warning(length, payload, w.Warning_Number, s.warning_low, s.warning_high,
                                             state_now);
            if (rc != 0) {
                error("%s error decoding incoming central warning status payload '%s' - exit code %d", kHead,
                      payload.c_str(), rc);
                return;
            }
            // A warning with an id below 1 takes this branch even if its byte changed; the new
            // byte is then neither stored nor reported.
            if (state_now == w.Status_Byte || w.Warning_Id < 1) {
                debug("%s central warning %d status %d unchanged (%d), skip notification to fsmcore", kHead,
                      w.Warning_Number, state_now, w.Status_Byte);
            } else {
                // Runs before the warning's own report, so partition changes reach the core ahead
                // of the warning that caused them. With several changed warnings it runs for each,
                // and partitions whose byte is already up to date are skipped.
                if (F::kWarningFlagsOnChange) check_warning_flags(flags, section_id);
                debug("Central Warning Status changed %d", static_cast<int>(i));
                w.Status_Byte = state_now;
                s.warning_reports[i].observe(state_now);
                send_report(Table::Warning, i);
            }
            verbose_info("%s: Central Warning new status calculated successfully for warning %d", F::kTag,
                         w.Warning_Number);
        }
    }

    // Sorts a panel line by its type: '?' answers carry statuses and settle the polling ring,
    // other types settle the priority ring. Lines with a missing field, another indicator or a bad
    // length return early and settle neither, so their request still counts as unanswered.
    static void answer_line(gwskel::Gateway& gateway, size_t index, std::span<const std::string_view> fields) {
        if (!fields_present(fields)) return;
        State& s = state();
        const uint8_t indicator = static_cast<uint8_t>(fields[1][0]);
        if (indicator != F::kAnswerIndicator) {
            warning("%s Message type '%X' isn't a response message (type '%X') -> skip", kHead, indicator,
                    F::kAnswerIndicator);
            return;
        }
        const gwskel::Section& section = gateway.low(index).Gateway;
        const char type = fields[2][0];
        const char command = fields[3][0];
        const std::string payload(fields[5]);
        if (type == '?') {
            // Just '?' answers have their length read, since no payload is decoded for the other
            // types.
            const NumberRead length = whole_number(fields[4], NumberRule::Digits32);
            if (!length || length.value < 0) {
                error("%s error: invalid numeric argument for datalength parameter '%s' coming from listener '%s'",
                      kHead, std::string(fields[4]).c_str(), section.Name.c_str());
                return;
            }
            const int n = static_cast<int>(length.value);
            // The letter's case matters: 'R' and 'F' are the zones' status, 'r' and 'f' their
            // memory alarm, as in the poll texts. 'A' carries the partitions and 'D' the central
            // warnings.
            switch (command) {
                case 'R':
                    verbose_info("%s", F::kZoneAnswerTexts[0]);
                    zone_answer(Table::Radio, false, section.Section_Id, n, payload);
                    break;
                case 'r':
                    verbose_info("%s", F::kZoneAnswerTexts[1]);
                    zone_answer(Table::Radio, true, section.Section_Id, n, payload);
                    break;
                case 'F':
                    verbose_info("%s", F::kZoneAnswerTexts[2]);
                    zone_answer(Table::Wired, false, section.Section_Id, n, payload);
                    break;
                case 'f':
                    verbose_info("%s", F::kZoneAnswerTexts[3]);
                    zone_answer(Table::Wired, true, section.Section_Id, n, payload);
                    break;
                case 'A': partition_answer(section.Section_Id, n, payload); break;
                case 'D': warning_answer(section.Section_Id, n, payload); break;
                default:
                    error("%s error: %s command '%c' unsupported, discard them and proceed with FSM evaluation 1",
                          kHead, F::kUpper, command);
            }
            // Reached after unsupported letters and failed decoding too: the panel did answer, so
            // the ring is told, whatever the payload was worth. The ring comes last, when the
            // statuses are already stored.
            F::check_response(s.polling, '?', command, section.Section_Id);
            return;
        }
        if (command == 'A')
            verbose_info("%s: Partition management response received, notifying new status byte to FSMCore if needed",
                         F::kTag);
        else
            error("%s error: %s command '%c' unsupported, discard them and proceed with FSM evaluation 2", kHead,
                  F::kUpper, command);
        // The answer to a command changes no partition here. The new status arrives with the next
        // '?' answer for the partitions; this call just matches the answer to the queued command.
        F::check_response(s.priority, type, command, section.Section_Id);
    }

    static void link_line(gwskel::Gateway&, size_t, std::span<const std::string_view> fields) {
        if (!fields_present(fields)) return;
        // COMMOK and COMMERROR lines share this handler, and the first field tells them apart.
        // Both need the full set of fields, or they are dropped above.
        if (lineproto::equals_nocase(fields[0], "COMMOK")) {
            logged_info("%s Gateway communication is OK!", F::kUpper);
            info("%s Gateway communication is OK!", F::kUpper);
        } else {
            error("%s Gateway communication is KO! Gateway will retry to connect...", F::kUpper);
        }
    }

    static constexpr gwskel::ListenerKind kListenerKinds[] = {
        {"RECDGRAM", kFields, answer_line},
        {"COMMOK", kFields, link_line},
        {"COMMERROR", kFields, link_line},
    };

    // ---- The idle step -------------------------------------------------------------------------------

    static bool loaded(gwskel::PollNeeds needs) {
        // Handed to the polling cycle, which asks it whether a row's table has entries. A poll for
        // an empty table would bring an answer that updates nothing.
        const State& s = state();
        switch (needs) {
            case gwskel::PollNeeds::Nothing: return true;
            case gwskel::PollNeeds::RadioZones: return !s.radio.empty();
            case gwskel::PollNeeds::WiredZones: return !s.wired.empty();
            case gwskel::PollNeeds::Partitions: return !s.partitions.empty();
        }
        return false;
    }

    static void poll_step(gwskel::Gateway& gateway) {
        State& s = state();
        const std::optional<size_t> row = s.cycle.step(loaded);
        if (!row) return;
        std::optional<size_t> target;
        // Finds the first section that is running, not due for a restart and has polling on; the
        // others get no poll in this step. The size check keeps the index within the flags, which
        // are sized in started.
        for (size_t i = 0; i < gateway.sections() && !target; ++i)
            if (gateway.low(i).Gateway.Running && !gateway.low(i).restart_due && i < s.polling_enabled.size() &&
                s.polling_enabled[i])
                target = i;
        if (!target) return;
        const char command = gwskel::kPanelPollCycle[*row].command;
        const std::string payload = F::poll_payload(command, s.radio_low, s.radio_high, s.wired_low, s.wired_high);
        F::log_poll(kHead, kPollTexts[*row].sending, command, payload);
        Command record;
        F::init_command(record, static_cast<int>(*target), F::kRequestIndicator, '?', command, payload,
                        F::kPollSource, gateway.low(*target).Gateway.Section_Id);
        // The ring is cleaned before the new record goes in, so that slots freed by it can be used
        // at once. A poll that still finds no room is logged and dropped.
        F::clean(s.polling, now_ms());
        if (F::enqueue(s.polling, record) != 0) error("%s %s", kHead, kPollTexts[*row].refused);
    }

    // Sends no parameters, as the request covers all partitions. The result is the core's code,
    // with 0 for accepted.
    static int reset_request() {
        return fsmcore_requeststatic(ghvra_fsmcommand_socket_file, F::kResetStatusIds, {}, nullptr, FSMCORE_WAITTIME);
    }

    static void reset_all_status_ids() {
        const int code = reset_request();
        // After a refused reset the reports are left alone, because the core's values have not
        // been set to 1.
        if (code != 0) {
            error("%s error resetting all partition status_id to fsmcore - return code %d", kHead, code);
            return;
        }
        // The core now holds 1 for every partition: a status id decoded later is reported again.
        State& s = state();
        for (auto& r : s.statusid_reports) {
            // The view is saved before known(1) sets the new baseline. A view of 2 is then
            // observed again and differs from 1, so it will be sent; a view of 1 matches and stays
            // quiet.
            const std::optional<int> view = r.view();
            r.known(1);
            if (view) r.observe(*view);
        }
    }

    static void idle_step(gwskel::Gateway& gateway) {
        State& s = state();
        // Retries come first, so refused reports get their turn even while the rings are busy. The
        // clock is read after them, because they may wait for the core and pause after sending.
        retry_pending();
        const int64_t now = now_ms();
        const auto choice = gwskel::next_to_send(s.priority, s.polling, now);
        // A poll is queued only when neither ring has a record to send, and it goes out in a later
        // step. Commands therefore do not wait behind a growing row of polls.
        if (!choice) {
            poll_step(gateway);
            return;
        }
        const Command& r = choice->taken.record;
        // The line format the speaker gets: type '?', command 'A' and payload "x" give
        // "RECDGRAM|?|A|x" and a line feed.
        const std::string line = std::string("RECDGRAM|") + r.MessageType + "|" + r.Command + "|" + r.Payload + "\n";
        const int inx = r.*F::kIndex;
        // An index outside the gateway's sections posts nothing, yet the slot below is still
        // marked as sent. The sign is tested before the cast, which would turn a negative index
        // into a huge one.
        if (inx >= 0 && static_cast<size_t>(inx) < gateway.sections())
            gateway.post_to_speaker(static_cast<size_t>(inx), line);
        // A record sent again means an earlier send got no matching answer, so the status ids are
        // reset in the core and those that differ from 1 will be reported anew.
        if (r.Retry > 0) reset_all_status_ids();
        // Uses the same time as the choice above, so the answer wait counts from the moment the
        // record was picked.
        choice->ring->mark_sent(choice->taken.slot, now);
        std::this_thread::sleep_for(kAfterSend);
    }

    // ---- Start -----------------------------------------------------------------------------------------

    static void started(gwskel::Gateway& gateway) {
        // The order matters: the loaders need the section list, the reports need the loaded tables
        // for their size and first values, and the status id reports need the partitions.
        State& s = state();
        std::vector<gwskel::Section> sections;
        s.polling_enabled.assign(gateway.sections(), true);
        for (size_t i = 0; i < gateway.sections(); ++i) {
            const gwskel::Section& section = gateway.low(i).Gateway;
            sections.push_back(section);
            const char* flag = gwskel::property_byname(section, F::kPollingProperty);
            if (flag != nullptr) {
                const NumberRead value = whole_number(flag, NumberRule::Strtol32NotEmpty);
                if (!value)
                    error("%s->%sgatewaylowstaticinit error: value '%s' for property '%s' of gateway '%s' is not "
                          "numeric",
                          F::kFile, F::kLower, flag, F::kPollingProperty, section.Name.c_str());
                // Sections without the property keep the true set above. A value that cannot be
                // read also leaves polling on, the same rule as in parse_table.
                s.polling_enabled[i] = !value || value.value != 0;
            }
            verbose_info("%s->%sgatewaylowstaticinit --- polling flag for gateway '%s' = %d ", F::kFile, F::kLower,
                         section.Name.c_str(), s.polling_enabled[i] ? 1 : 0);
        }
        int count = 0;
        F::load_zones(F::kZonesRView, s.radio, count, s.radio_low, s.radio_high, sections);
        info("Zones R number:%d min:%d max:%d", static_cast<int>(s.radio.size()), s.radio_low, s.radio_high);
        F::load_zones(F::kZonesFView, s.wired, count, s.wired_low, s.wired_high, sections);
        info("Zones F number:%d min:%d max:%d", static_cast<int>(s.wired.size()), s.wired_low, s.wired_high);
        F::load_partitions(F::kAreasView, s.partitions, count, s.partition_low, s.partition_high, sections);
        debug("Partitions number:%d min:%d max:%d", static_cast<int>(s.partitions.size()), s.partition_low,
              s.partition_high);
        F::load_warnings(F::kWarningsView, s.warnings, count, s.warning_low, s.warning_high, sections);
        debug("Central warning number:%d min:%d max:%d", static_cast<int>(s.warnings.size()), s.warning_low,
              s.warning_high);
        // Takes each loaded status byte as already known to the core, so starting up sends no
        // reports and just later changes do. Assigning to the table's size is what keeps both
        // vectors parallel.
        const auto known = [](auto& reports, const auto& table) {
            reports.assign(table.size(), Report(kReportPace));
            for (size_t i = 0; i < table.size(); ++i) reports[i].known(table[i].Status_Byte);
        };
        known(s.radio_reports, s.radio);
        known(s.wired_reports, s.wired);
        known(s.partition_reports, s.partitions);
        known(s.warning_reports, s.warnings);

        // The list gets its full size before the call, which fills it in place and returns the
        // number used. The resize then drops the blank entries, so a name lookup cannot match one;
        // a negative count leaves the list empty.
        s.names.assign(gwskel::kMaxSectionsAnyGateway, communication_section{});
        int names = 0;
        retrive_communication_sections_custom(F::kSectionType, s.names, names, gateway.process_id().value_or(-1));
        s.names.resize(static_cast<size_t>(std::max(0, names)));
        debug("Communication sections number:%d", names);
        if (names <= 0) error("%s error: no %s communication sections defined", kHead, F::kSectionType);

        const int code = reset_request();
        if (code != 0) error("%s error resetting all partition status_id to fsmcore - return code %d", kHead, code);
        // Partition and report both start at 1, the value the reset gives, so nothing is sent
        // until another id is observed, such as the 2 set by serve_command.
        s.statusid_reports.assign(s.partitions.size(), gwskel::ReportOnChange<int>(kReportPace));
        for (size_t i = 0; i < s.partitions.size(); ++i) {
            s.partitions[i].StatusId = 1;
            s.statusid_reports[i].known(1);
        }
    }

    // ---- The traits --------------------------------------------------------------------------------

    static gwskel::Traits make_traits() {
        gwskel::Traits t;
        // The family's texts go in first, so a field set below wins if the family sets it as well.
        F::texts(t);
        t.timeout_unit = gwskel::TimeoutUnit::Microseconds;
        t.idle_tag = F::kTag;
        t.idle_tail = ", proceed with polling FSM evaluation";
        t.polling = idle_step;
        t.section_type = F::kSectionType;
        // The same limit of five is passed to load_sections in parse_table; change both together.
        t.max_sections = 5;
        t.loader = F::kLoader;
        t.started = started;
        t.section_restart_delay = std::chrono::seconds(10);
        t.restart_rule = gwskel::RestartRule::Unlimited;
        t.prefix = F::kTag;
        t.digits = 4;
        t.code_base = F::kBase;
        t.grammar.tags = kTags;
        t.section_request = gwskel::Traits::SectionRequest{.served_word = F::kSendCommand, .serve = serve_command};
        // This array and kTags are constants with static lifetime, so the traits can refer to them
        // for as long as the process runs.
        t.listener_kinds = kListenerKinds;
        t.reassembly_bytes = 16384;
        // With SA_RESTART, many system calls interrupted by the child signal resume by themselves
        // instead of failing with EINTR.
        t.child_signal_flags = SA_RESTART;
        return t;
    }
};

}  // namespace panelgw
