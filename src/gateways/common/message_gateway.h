// What the gateway processes of the panels that take one request at a time
// (HESA EVO, HESA NX) do alike around their three message lists
// (message_lists.h): the traits they share on the skeleton, the section every
// poll goes through, the idle step's dispatch, the lists' operations under
// the families' names, a status report to the core and the reports the core
// refused, kept for the next idle steps. What differs per family (its
// records, payloads, answers and texts) stays in the family's Gatewayutil.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "communication_sections.h"
#include "gateway_skeleton.h"
#include "line_protocol.h"
#include "logging.h"
#include "message_lists.h"
#include "report_on_change.h"

namespace msggw {

// A report the core has not taken yet is tried again this often at most.
inline constexpr std::chrono::seconds kReportPace{1};
// After each report, as the panel gateways have always paused.
inline constexpr std::chrono::milliseconds kAfterReport{5};

// The names a family gives the skeleton's lines.
struct Names {
    std::string_view process_name;    // "HESAEVOGateway"
    std::string_view file;            // "HESAEVOGatewayutil"
    std::string_view bus;             // "hesaevo"
    std::string_view bus_upper;       // "HESAEVO": also the sections' type
    std::string_view device;          // "HESAEVO device": the lines about communication ways
    std::string_view children_of;     // "listen/speak with HESAEVO intrusion system, restart it... "
    std::string_view listener_label;  // "HESAEVO listener"
    std::string_view keepalive_head;  // "HESAEVOGateway->hesaevogateway_sigkeep_handler"
    std::string_view tag;             // "HEVOG": the idle line and the answers' prefix
    std::string_view loader;          // "parse_hesaevo_table"
};

// The traits both families set alike, with the family's names: the loop in
// microseconds with the family's floor, the idle line, five sections of the
// process row, restarts counted on every restart, four-digit answers and the
// optional closing line of the command socket. The family adds its tables
// and hooks.
gwskel::Traits traits(const Names& names, long timeout_floor_us);

// Every poll goes through the first running section, whatever the section of
// the polled entry; none while every section waits for its restart.
std::optional<size_t> poll_section(gwskel::Gateway& gateway);
// The gateway's section of a record's index, when it names one.
std::optional<size_t> section_at(const gwskel::Gateway& gateway, int index);
// The running sections' records, for the table loaders.
std::vector<gwskel::Section> section_records(gwskel::Gateway& gateway);
// The ids and names of the family's communication sections of this process
// (at most `room`); their count.
int section_names(gwskel::Gateway& gateway, const char* type, size_t room, std::vector<communication_section>& names);

// `report`'s value sent to the core as `request` (number, id, the value in
// decimal, or in hexadecimal digits with `hex`) when it is due; a refusal is logged once per answer as
// "<head> error notifying incoming <word> status change to fsmcore - exit
// code <code>". True once the core holds the value the gateway holds.
bool deliver(gwskel::ReportOnChange<uint8_t>& report, std::string_view request, int number, long id, bool hex,
             const char* head, const char* word);

// The reports the core refused, by table and entry, each kept once until a
// later idle step tries it again.
template <class Table>
class PendingReports {
public:
    void keep(Table table, size_t index) {
        for (const Entry& e : entries_)
            if (e.table == table && e.index == index) return;
        entries_.push_back({table, index});
    }
    // `send(table, index)` for every kept report, which keeps it again if
    // the core still refuses it.
    template <class Send>
    void retry(Send send) {
        if (entries_.empty()) return;
        const std::vector<Entry> tried = std::move(entries_);
        entries_.clear();
        for (const Entry& e : tried) send(e.table, e.index);
    }

private:
    struct Entry {
        Table table;
        size_t index;
    };
    std::vector<Entry> entries_;
};

// One idle tick of the lists: a request due is handed to `write`, a poll due
// to `poll` with its phase; waits and idle ticks do nothing here.
template <class Record, class Loaded, class Write, class Poll>
void idle_step(gwskel::MessageLists<Record>& lists, Loaded loaded, Write write, Poll poll) {
    using Step = typename gwskel::MessageLists<Record>::Step;
    const typename gwskel::MessageLists<Record>::Tick tick = lists.idle_tick(loaded);
    if (tick.step == Step::Send)
        write(tick.record);
    else if (tick.step == Step::Poll)
        poll(tick.phase);
}

// A message's data length read as a number, else false after "<head>
// error: invalid numeric argument for datalength parameter ..." naming the
// section's listener.
bool length_read(const char* head, std::string_view length, const gwskel::Section& section);

// The texts of a status answer's step and the entry's number field.
template <class Entry>
struct StatusStep {
    int Entry::*number;     // &t_hesaevozone::Zone_Number
    const char* undecoded;  // "%s error decoding payload %s as zone status": head, payload
    const char* unchanged;  // "%s zone %d status %d unchanged (%d), ...": head, number, new, old
    const char* done;       // "HEVOG: Zone status read ... for zone %d": number
};

// A status answer for the entry numbered `number` on section `section_id`
// (the first such entry only): its status byte read by `decode(entry,
// status)` (false: the payload did not read), a change stored and handed to
// `changed(index, status)`.
template <class Entry, class Decode, class Changed>
void status_step(const StatusStep<Entry>& step, const char* head, std::vector<Entry>& entries, int number,
                 int section_id, std::string_view payload, Decode decode, Changed changed) {
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        if (e.*step.number != number || e.CommunicationSection_Id != section_id) continue;
        uint8_t status = e.Status_Byte;
        if (!decode(e, status)) {
            error(step.undecoded, head, std::string(payload).c_str());
            return;
        }
        if (status == e.Status_Byte) {
            debug(step.unchanged, head, e.*step.number, status, e.Status_Byte);
        } else {
            e.Status_Byte = status;
            changed(i, status);
        }
        verbose_info(step.done, e.*step.number);
        return;
    }
}

// ---- The lists' operations under the families' names ----------------------------------------------

// 0: no list refuses.
template <class Record>
int enqueue_element(std::list<Record>& list, const Record& record) {
    list.push_back(record);
    return 0;
}
// The oldest element, removed with every element `same` as it; -1 when empty.
template <class Record>
int dequeue_element(std::list<Record>& list, Record* out, bool (*same)(const Record&, const Record&)) {
    if (list.empty() || out == nullptr) return -1;
    *out = list.front();
    list.remove_if([&](const Record& r) { return same(r, *out); });
    return 0;
}
template <class Record>
int add_element(gwskel::MessageLists<Record>& lists, const Record& record) {
    lists.add_awaiting(record);
    return 0;
}
// Two records are the same request when command, section and child index
// match and source and payload match but for case; `index` names the
// family's child-index member.
template <class Record, class Index>
bool same_command(const Record& a, const Record& b, Index Record::*index) {
    return a.Command == b.Command && a.CommunicationSectionId == b.CommunicationSectionId &&
           a.*index == b.*index && lineproto::equals_nocase(a.Source, b.Source) &&
           lineproto::equals_nocase(a.Payload, b.Payload);
}
// The awaiting request `message` answers, or `none`.
template <class Record>
Record answered_or(gwskel::MessageLists<Record>& lists, const Record& message, const Record& none) {
    if (auto found = lists.take_answer(message)) return *found;
    return none;
}

}  // namespace msggw
