// The Technolife security gateway process (see TECHNOLIFEsecGatewayutil.h): its traits on
// the gateway skeleton, its command handler, its idle step over the two
// rings and the polling cycle, and the panel's answers turned into reports.
#include "TECHNOLIFEsecGatewayutil.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "TECHNOLIFEsecModules.h"
#include "bus_child_launchers.h"
#include "communication_sections.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "keepalive_answer.h"
#include "line_protocol.h"
#include "logging.h"
#include "report_on_change.h"
#include "whole_number.h"

namespace {

constexpr const char* kHead = "TECHNOLIFEsecGatewayutil->perform_TECHNOLIFEsecGateway";
constexpr gwskel::RingNames kRingNames{"TECHNOLIFEsecGatewayutil", "technolifesec"};

// The family's table of section properties has a fixed name; no setting moves it.
const std::string kPropertyTable = "HVRA_TECHNOLIFEsec_CONFIGURATION";

// ---- Link kinds -----------------------------------------------------------------------------------

const int kNoListenPort = 0;
constexpr gwskel::SharedLink kEthernetLink{.way = gwskel::SharedLink::Way::Connect,
                                           .address_property = "HVRA_TECHNOLIFEsec_ETHERNET_ADDRESS",
                                           .port_property = "HVRA_TECHNOLIFEsec_ETHERNET_PORT",
                                           .least_port = 1024,
                                           .attempts = 1,
                                           .pause = std::chrono::microseconds(0),
                                           .keepalive = true,
                                           .retry_after = std::chrono::microseconds(5000000),
                                           .listen_port = &kNoListenPort};

constexpr gwskel::LinkKind kLinkKinds[] = {
    {"TECHNOLIFEsecSERIAL", &bus_child_launcher("start_TECHNOLIFEsecListenerSERIAL"), perform_module_technolifeseclistener_serial,
     &bus_child_launcher("start_TECHNOLIFEsecSpeakerSERIAL"), perform_module_technolifesecspeaker_serial, 0},
    {"TECHNOLIFEsecETHERNET", &bus_child_launcher("start_TECHNOLIFEsecListenerETHERNET"),
     perform_module_technolifeseclistener_ethernet, &bus_child_launcher("start_TECHNOLIFEsecSpeakerETHERNET"),
     perform_module_technolifesecspeaker_ethernet, 0, {}, &kEthernetLink},
};

// ---- Process state --------------------------------------------------------------------------------

// A report the core has not taken yet is tried again this often at most.
constexpr std::chrono::seconds kReportPace{1};
// After each send and each change report, as the panel's pace asks.
constexpr std::chrono::milliseconds kAfterSend{5};

using Report = gwskel::ReportOnChange<uint8_t>;

enum class Table : uint8_t { Radio, Wired, Partition, Warning, StatusId };

struct Pending {
    Table table;
    size_t index;
};

struct State {
    t_technolifeseccommandqueue priority{kRingNames, gwskel::kAnswerWaitMilliseconds};
    t_technolifeseccommandqueue polling{kRingNames, gwskel::kAnswerWaitMilliseconds};
    gwskel::PollingCycle cycle;

    std::vector<t_technolifeseczone> radio, wired;
    std::vector<t_technolifesecpartition> partitions;
    std::vector<t_technolifeseccentralwarning> warnings;
    int radio_low = 136, radio_high = 0, wired_low = 136, wired_high = 0;
    int partition_low = 8, partition_high = 0, warning_low = 64, warning_high = 0;
    std::vector<Report> radio_reports, wired_reports, partition_reports, warning_reports;
    std::vector<gwskel::ReportOnChange<int>> statusid_reports;
    std::vector<Pending> pending;

    std::vector<communication_section> names;  // section name to id
    std::vector<bool> polling_enabled;         // per low entry
};

State& state() {
    static State s;
    return s;
}

// Milliseconds since the epoch: the rings' time (answered_ring.h).
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string hex_byte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%x", value & 0xFFu);
    return text;
}

// ---- Reports to the core ------------------------------------------------------------------------------

struct ReportRow {
    std::string_view request;
    const char* refused;  // the error line of a refusal ("%d": the code, when the line has it)
    bool with_code;
};

const ReportRow& report_row(Table table) {
    static const ReportRow kRows[] = {
        {fsmreq::RECEIVETECHNOLIFEsecZONERCHANGE,
         "TECHNOLIFEsecGatewayutil->perform_TECHNOLIFEsecGateway error notifying incoming zoneR status change to fsmcore - "
         "exit code %d",
         true},
        {fsmreq::RECEIVETECHNOLIFEsecZONEFCHANGE,
         "TECHNOLIFEsecGatewayutil->perform_TECHNOLIFEsecGateway error notifying incoming zoneF status change to fsmcore",
         false},
        {fsmreq::RECEIVETECHNOLIFEsecPARTITIONCHANGE,
         "TECHNOLIFEsecGatewayutil->perform_TECHNOLIFEsecGateway error notifying incoming partition status change to "
         "fsmcore",
         false},
        {fsmreq::RECEIVETECHNOLIFEsecCENTRALWARNINGCHANGE,
         "TECHNOLIFEsecGatewayutil->perform_TECHNOLIFEsecGateway error notifying incoming central warning status change to "
         "fsmcore",
         false},
        {fsmreq::UPDATETECHNOLIFEsecPARTITIONIDSTATUSID,
         "TECHNOLIFEsecGatewayutil->perform_TECHNOLIFEsecGateway error setting partition status_id to fsmcore", false},
    };
    return kRows[static_cast<size_t>(table)];
}

// Whether the entry's view still waits for the core to take it.
bool waiting(Table table, size_t index) {
    const State& s = state();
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
bool send_report(Table table, size_t index) {
    State& s = state();
    std::array<hvrad_fsmparam, 3> params;
    size_t count = 3;
    bool due = false;
    const auto fill = [&](int number, long id, const Report& r) {
        due = r.due();
        params[0].assign(std::to_string(number));
        params[1].assign(std::to_string(id));
        if (r.view()) params[2].assign(hex_byte(*r.view()));
    };
    switch (table) {
        case Table::Radio: fill(s.radio[index].Zone_Number, s.radio[index].Zone_Id, s.radio_reports[index]); break;
        case Table::Wired: fill(s.wired[index].Zone_Number, s.wired[index].Zone_Id, s.wired_reports[index]); break;
        case Table::Partition:
            fill(s.partitions[index].Partition_Number, s.partitions[index].Partition_Id, s.partition_reports[index]);
            break;
        case Table::Warning:
            fill(s.warnings[index].Warning_Number, s.warnings[index].Warning_Id, s.warning_reports[index]);
            break;
        case Table::StatusId: {
            const auto& r = s.statusid_reports[index];
            due = r.due();
            params[0].assign(std::to_string(s.partitions[index].Partition_Id));
            if (r.view()) params[1].assign(std::to_string(*r.view()));
            count = 2;
            break;
        }
    }
    int code = 0;
    if (due) {
        const ReportRow& row = report_row(table);
        code = fsmcore_requeststatic(ghvra_fsmcommand_socket_file, row.request, std::span(params).first(count), nullptr,
                                     FSMCORE_WAITTIME);
        bool changed = false;
        switch (table) {
            case Table::Radio: changed = s.radio_reports[index].answered(code); break;
            case Table::Wired: changed = s.wired_reports[index].answered(code); break;
            case Table::Partition: changed = s.partition_reports[index].answered(code); break;
            case Table::Warning: changed = s.warning_reports[index].answered(code); break;
            case Table::StatusId: changed = s.statusid_reports[index].answered(code); break;
        }
        if (changed && code != 0) {
            if (row.with_code) error(row.refused, code);
            else error("%s", row.refused);
        }
        if (table != Table::StatusId) std::this_thread::sleep_for(kAfterSend);
    }
    if (waiting(table, index)) {
        bool listed = false;
        for (const Pending& p : s.pending) listed = listed || (p.table == table && p.index == index);
        if (!listed) s.pending.push_back({table, index});
    }
    return code == 0;
}

// The reports the core refused, tried again at their pace.
void retry_pending() {
    State& s = state();
    if (s.pending.empty()) return;
    const std::vector<Pending> tried = std::move(s.pending);
    s.pending.clear();
    for (const Pending& p : tried) send_report(p.table, p.index);
}

// ---- Command protocol -----------------------------------------------------------------------------------

constexpr std::string_view kSendCommand = "SENDTECHNOLIFEsecCOMMANDDATAGRAM";

constexpr gwrequest::TagRow kTags[] = {
    {"SectionName: ", "Section"},
    {"Command: ", "Command"},
    {"PartitionID: ", "PartitionID"},
    {"Payload: ", "Payload"},
};
enum Tag : size_t { kSection, kCommand, kPartitionId, kPayload };

int serve_command(gwskel::Gateway& gateway, const gwrequest::Request& request, int connection) {
    State& s = state();
    gateway.log_request(connection, request, kTags);
    const auto section = gateway.find_section(request.values[kSection]);
    if (!section) {
        warning("No communication section named '%s' found", request.values[kSection].c_str());
        return tlsg::kNoSection;
    }
    if (!lineproto::equals_nocase(request.name, kSendCommand)) return tlsg::kRequestNotServed;
    const std::string& command = request.values[kCommand];
    // The core sends the upper-case letter; a lower-case "t" means the same
    // command and would otherwise be queued with an empty payload that no
    // speaker sends.
    const bool partition_command = command == "1" || command == "2" || lineproto::equals_nocase(command, "T");
    if (!partition_command) return tlsg::kCommandNotServed;
    const std::string letter = command == "t" ? "T" : command;

    const int section_id = retrieve_technolifeseccommunicationsectionidfromname(request.values[kSection], s.names);
    const NumberRead id = whole_number(request.values[kPartitionId], NumberRule::StrtolLong);
    const long partition_id = id ? static_cast<long>(id.value) : -1;
    const int number = retrieve_technolifesecpartitionnumberfrompartitionid(partition_id, s.partitions);
    if (section_id < 0 || partition_id < 0 || number < 0) return tlsg::kUnresolved;

    const NumberRead value = whole_number(request.values[kPayload], NumberRule::LeadingLong);
    const uint8_t byte =
        buildtechnolifesecpartitionmanagementdatagrampayload(number, letter, static_cast<int>(value.value & 0xFF), 0, 1);
    const std::string payload = tlscodec::to_hex(std::span(&byte, 1));

    for (size_t i = 0; i < s.partitions.size(); ++i) {
        if (s.partitions[i].Partition_Id != partition_id) continue;
        s.partitions[i].StatusId = 2;
        s.statusid_reports[i].observe(2);
        if (!send_report(Table::StatusId, i))
            error("%s error notifying partition status_id change to fsmcore", kHead);
        break;
    }
    t_technolifeseccommand record;
    technolifeseccommandstaticinit(record, static_cast<int>(*section), tlscodec::kShort, '!', letter[0], payload,
                                "TECHNOLIFEsecGWSOCKET", section_id, false, -1);
    return technolifesecqueue_enqueueelement(s.priority, record) == 0 ? tlsg::kQueued : tlsg::kRingFull;
}

// ---- Panel answers -------------------------------------------------------------------------------------

constexpr std::string_view kFields[] = {"Request", "MessageType", "Type", "Command", "DataLength", "Payload"};

bool fields_present(std::span<const std::string_view> fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i].empty()) continue;
        // An answer without payload bytes (the panel's '!' answer) has an empty payload field.
        if (i == 5 && fields[4] == "0") continue;
        error("%s strtok failed parsing '%s' tag", kHead, std::string(kFields[i]).c_str());
        return false;
    }
    return true;
}

// The zones of one family and section, found by number and section: each
// decoded, a change reported. A radio zone that does not decode keeps its
// byte; a wired one ends the answer, as the panel's wired answers are whole
// or useless.
void zone_answer(Table table, bool memory, int section_id, int length, const std::string& payload) {
    State& s = state();
    std::vector<t_technolifeseczone>& zones = table == Table::Radio ? s.radio : s.wired;
    std::vector<Report>& reports = table == Table::Radio ? s.radio_reports : s.wired_reports;
    const int low = table == Table::Radio ? s.radio_low : s.wired_low;
    const int high = table == Table::Radio ? s.radio_high : s.wired_high;
    const bool radio = table == Table::Radio;
    for (size_t i = 0; i < zones.size(); ++i) {
        t_technolifeseczone& zone = zones[i];
        if (zone.CommunicationSection_Id != section_id) continue;
        uint8_t status = zone.Status_Byte;
        uint8_t alarm = 0;
        int rc = 0;
        if (!memory)
            rc = radio ? technolifeseczonestatusR_decode_payload(length, payload, zone.Zone_Number, low, high, status)
                       : technolifeseczonestatusF_decode_payload(length, payload, zone.Zone_Number, low, high, status);
        else
            rc = radio ? technolifeseczoneRmemalarm_decode_payload(length, payload, zone.Zone_Number, low, high, status,
                                                                   alarm)
                       : technolifeseczoneFmemalarm_decode_payload(length, payload, zone.Zone_Number, low, high, status,
                                                                   alarm);
        if (rc != 0 && !radio) {
            error("%s error decoding incoming zoneF %sstatus payload '%s' - exit code %d", kHead,
                  memory ? "alarm " : "", payload.c_str(), rc);
            return;
        }
        if (status == zone.Status_Byte) {
            if (radio && !memory)
                debug("%s zoneR %d status R %d unchanged (%d), skip notification to fsmcore", kHead, zone.Zone_Number,
                      status, zone.Status_Byte);
            else
                debug("%s zone%c %d status %d unchanged (%d), skip notification to fsmcore", kHead, radio ? 'R' : 'F',
                      zone.Zone_Number, status, zone.Status_Byte);
        } else {
            zone.Status_Byte = status;
            reports[i].observe(status);
            send_report(table, i);
        }
        if (radio && !memory)
            verbose_info("TLSG: Zone status read R new status byte calculated successfully for zoneR %d",
                         zone.Zone_Number);
        else if (radio)
            verbose_info("TLSG: Zone mem alarm read new status byte calculated successfully for zoneR %d",
                         zone.Zone_Number);
        else if (!memory)
            verbose_info("TLSG: ZoneF status read new status byte calculated successfully for zone %d",
                         zone.Zone_Number);
        else
            verbose_info("TLSG: ZoneF mem alarm read new status byte calculated successfully for zone %d",
                         zone.Zone_Number);
    }
}

void partition_answer(int section_id, int length, const std::string& payload) {
    State& s = state();
    verbose_info("TLSG: Partition status response received (polling), calculate new status byte");
    for (size_t i = 0; i < s.partitions.size(); ++i) {
        t_technolifesecpartition& p = s.partitions[i];
        if (p.CommunicationSection_Id != section_id) continue;
        uint8_t status = p.Status_Byte;
        int status_id = p.StatusId;
        const int rc = technolifesecpartition_decode_payload(length, payload, p.Partition_Number, s.partition_low,
                                                          s.partition_high, &status, &status_id);
        if (rc != 0) {
            error("%s error decoding incoming partition status payload '%s' - exit code %d", kHead, payload.c_str(),
                  rc);
            return;
        }
        static constexpr std::pair<uint8_t, const char*> kBits[] = {
            {0x01, "PARTITION 1 ARMED"}, {0x02, "PARTITION 2 ARMED"}, {0x04, "TOTAL ARMED"},
            {0x08, "IN ALARM"},          {0x40, "MEMORY ALARM"}};
        for (const auto& [bit, text] : kBits)
            if (status & bit) debug("%s partition %d - %s", kHead, p.Partition_Number, text);
        if (status != p.Status_Byte) {
            p.Status_Byte = status;
            s.partition_reports[i].observe(status);
            send_report(Table::Partition, i);
        } else {
            debug("%s partition %d status %d unchanged (%d), skip notification to fsmcore", kHead, p.Partition_Number,
                  status, p.Status_Byte);
        }
        if (status_id != p.StatusId) {
            p.StatusId = status_id;
            s.statusid_reports[i].observe(status_id);
        }
        send_report(Table::StatusId, i);
        verbose_info("TLSG: Partition new status calculated successfully for partition %d", p.Partition_Number);
    }
}

void warning_answer(int section_id, int length, const std::string& payload) {
    State& s = state();
    verbose_info("TLSG: Central Warning response received (polling), calculate new status byte");
    for (size_t i = 0; i < s.warnings.size(); ++i) {
        t_technolifeseccentralwarning& w = s.warnings[i];
        if (w.CommunicationSection_Id != section_id || w.Warning_Number < 0) continue;
        uint8_t state_now = w.Status_Byte;
        const int rc = technolifesecwarning_decode_payload(length, payload, w.Warning_Number, s.warning_low,
                                                        s.warning_high, state_now);
        if (rc != 0) {
            error("%s error decoding incoming central warning status payload '%s' - exit code %d", kHead,
                  payload.c_str(), rc);
            return;
        }
        if (state_now == w.Status_Byte || w.Warning_Id < 1) {
            debug("%s central warning %d status %d unchanged (%d), skip notification to fsmcore", kHead,
                  w.Warning_Number, state_now, w.Status_Byte);
        } else {
            check_technolifesec_centralwarningaffectpartition(
                std::string_view(payload).substr(0, static_cast<size_t>(std::max(0, length))), section_id);
            debug("Central Warning Status changed %d", static_cast<int>(i));
            w.Status_Byte = state_now;
            s.warning_reports[i].observe(state_now);
            send_report(Table::Warning, i);
        }
        verbose_info("TLSG: Central Warning new status calculated successfully for warning %d", w.Warning_Number);
    }
}

void answer_line(gwskel::Gateway& gateway, size_t index, std::span<const std::string_view> fields) {
    if (!fields_present(fields)) return;
    State& s = state();
    const uint8_t indicator = static_cast<uint8_t>(fields[1][0]);
    if (indicator != tlscodec::kLong) {
        warning("%s Message type '%X' isn't a response message (type '%X') -> skip", kHead, indicator,
                tlscodec::kLong);
        return;
    }
    const gwskel::Section& section = gateway.low(index).Gateway;
    const char type = fields[2][0];
    const char command = fields[3][0];
    const std::string payload(fields[5]);
    if (type == '?') {
        const NumberRead length = whole_number(fields[4], NumberRule::Digits32);
        if (!length || length.value < 0) {
            error("%s error: invalid numeric argument for datalength parameter '%s' coming from listener '%s'", kHead,
                  std::string(fields[4]).c_str(), section.Name.c_str());
            return;
        }
        const int n = static_cast<int>(length.value);
        switch (command) {
            case 'R':
                verbose_info("TLSG: Zone status read R response received (polling), calculate new status bytes");
                zone_answer(Table::Radio, false, section.Section_Id, n, payload);
                break;
            case 'r':
                verbose_info("TLSG: ZoneR status alarm read R response received (polling), calculate new status bytes");
                zone_answer(Table::Radio, true, section.Section_Id, n, payload);
                break;
            case 'F':
                verbose_info("TLSG: ZoneF status read response received (polling), calculate new status bytes");
                zone_answer(Table::Wired, false, section.Section_Id, n, payload);
                break;
            case 'f':
                verbose_info("TLSG: ZoneF mem alarm read response received (polling), calculate new status bytes");
                zone_answer(Table::Wired, true, section.Section_Id, n, payload);
                break;
            case 'A': partition_answer(section.Section_Id, n, payload); break;
            case 'D': warning_answer(section.Section_Id, n, payload); break;
            default:
                error("%s error: TECHNOLIFEsec command '%c' unsupported, discard them and proceed with FSM evaluation 1",
                      kHead, command);
        }
        technolifesecqueue_checkresponsearrived(s.polling, '?', command, section.Section_Id);
        return;
    }
    if (command == 'A')
        verbose_info("TLSG: Partition management response received, notifying new status byte to FSMCore if needed");
    else
        error("%s error: TECHNOLIFEsec command '%c' unsupported, discard them and proceed with FSM evaluation 2", kHead,
              command);
    technolifesecqueue_checkresponsearrived(s.priority, type, command, section.Section_Id);
}

void link_line(gwskel::Gateway&, size_t, std::span<const std::string_view> fields) {
    if (!fields_present(fields)) return;
    if (lineproto::equals_nocase(fields[0], "COMMOK")) {
        logged_info("TECHNOLIFEsec Gateway communication is OK!");
        info("TECHNOLIFEsec Gateway communication is OK!");
    } else {
        error("TECHNOLIFEsec Gateway communication is KO! Gateway will retry to connect...");
    }
}

constexpr gwskel::ListenerKind kListenerKinds[] = {
    {"RECDGRAM", kFields, answer_line},
    {"COMMOK", kFields, link_line},
    {"COMMERROR", kFields, link_line},
};

// ---- The idle step ---------------------------------------------------------------------------------

bool loaded(gwskel::PollNeeds needs) {
    const State& s = state();
    switch (needs) {
        case gwskel::PollNeeds::Nothing: return true;
        case gwskel::PollNeeds::RadioZones: return !s.radio.empty();
        case gwskel::PollNeeds::WiredZones: return !s.wired.empty();
        case gwskel::PollNeeds::Partitions: return !s.partitions.empty();
    }
    return false;
}

struct PollText {
    const char* sending;
    const char* refused;
};
constexpr PollText kPollTexts[] = {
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

void poll_step(gwskel::Gateway& gateway) {
    State& s = state();
    const std::optional<size_t> row = s.cycle.step(loaded);
    if (!row) return;
    std::optional<size_t> target;
    for (size_t i = 0; i < gateway.sections() && !target; ++i)
        if (gateway.low(i).Gateway.Running && !gateway.low(i).restart_due && i < s.polling_enabled.size() &&
            s.polling_enabled[i])
            target = i;
    if (!target) return;
    const char command = gwskel::kPanelPollCycle[*row].command;
    std::string payload;
    switch (command) {
        // The status reads ask for kind "A" (alarm) only; the list has that one letter.
        case 'R':
        case 'F': payload = "A"; break;
        default: payload = "00"; break;
    }
    if (command == 'R' || command == 'F')
        verbose_info("%s: %s for '%s'", kHead, kPollTexts[*row].sending, payload.c_str());
    else
        verbose_info("%s: %s", kHead, kPollTexts[*row].sending);
    t_technolifeseccommand record;
    technolifeseccommandstaticinit(record, static_cast<int>(*target), tlscodec::kShort, '?', command, payload,
                                "TECHNOLIFEsecGW", gateway.low(*target).Gateway.Section_Id, false, -1);
    technolifesecqueue_cleanqueue(s.polling, now_ms());
    if (technolifesecqueue_enqueueelement(s.polling, record) != 0) error("%s %s", kHead, kPollTexts[*row].refused);
}

void reset_all_status_ids() {
    const int code = fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::RESETALLTECHNOLIFEsecPARTITIONIDSTATUSID,
                                           {}, nullptr, FSMCORE_WAITTIME);
    if (code != 0) {
        error("%s error resetting all partition status_id to fsmcore - return code %d", kHead, code);
        return;
    }
    // The core now holds 1 for every partition: a status id decoded later is reported again.
    State& s = state();
    for (auto& r : s.statusid_reports) {
        const std::optional<int> view = r.view();
        r.known(1);
        if (view) r.observe(*view);
    }
}

void idle_step(gwskel::Gateway& gateway) {
    State& s = state();
    retry_pending();
    const int64_t now = now_ms();
    const auto choice = gwskel::next_to_send(s.priority, s.polling, now);
    if (!choice) {
        poll_step(gateway);
        return;
    }
    const t_technolifeseccommand& r = choice->taken.record;
    const std::string line =
        std::string("RECDGRAM|") + r.MessageType + "|" + r.Command + "|" + r.Payload + "\n";
    if (r.Gatewaytotechnolifesec_Inx >= 0 && static_cast<size_t>(r.Gatewaytotechnolifesec_Inx) < gateway.sections())
        gateway.post_to_speaker(static_cast<size_t>(r.Gatewaytotechnolifesec_Inx), line);
    if (r.Retry > 0) reset_all_status_ids();
    choice->ring->mark_sent(choice->taken.slot, now);
    std::this_thread::sleep_for(kAfterSend);
}

// ---- Start ----------------------------------------------------------------------------------------

void started(gwskel::Gateway& gateway) {
    State& s = state();
    std::vector<gwskel::Section> sections;
    s.polling_enabled.assign(gateway.sections(), true);
    for (size_t i = 0; i < gateway.sections(); ++i) {
        const gwskel::Section& section = gateway.low(i).Gateway;
        sections.push_back(section);
        const char* flag = get_technolifesecproperty_byname("HVRA_TECHNOLIFEsec_ENABLEPOLLING", section);
        if (flag != nullptr) {
            const NumberRead value = whole_number(flag, NumberRule::Strtol32NotEmpty);
            if (!value)
                error("TECHNOLIFEsecGatewayutil->technolifesecgatewaylowstaticinit error: value '%s' for property '%s' of "
                      "gateway '%s' is not numeric",
                      flag, "HVRA_TECHNOLIFEsec_ENABLEPOLLING", section.Name.c_str());
            s.polling_enabled[i] = !value || value.value != 0;
        }
        verbose_info("TECHNOLIFEsecGatewayutil->technolifesecgatewaylowstaticinit --- polling flag for gateway '%s' = %d ",
                     section.Name.c_str(), s.polling_enabled[i] ? 1 : 0);
    }
    int count = 0;
    retrive_technolifesec_zones(kTechnolifesecZonesRView, s.radio, count, s.radio_low, s.radio_high, sections);
    info("Zones R number:%d min:%d max:%d", static_cast<int>(s.radio.size()), s.radio_low, s.radio_high);
    retrive_technolifesec_zones(kTechnolifesecZonesFView, s.wired, count, s.wired_low, s.wired_high, sections);
    info("Zones F number:%d min:%d max:%d", static_cast<int>(s.wired.size()), s.wired_low, s.wired_high);
    retrive_technolifesec_partitions(kTechnolifesecAreasView, s.partitions, count, s.partition_low, s.partition_high,
                                  sections);
    debug("Partitions number:%d min:%d max:%d", static_cast<int>(s.partitions.size()), s.partition_low,
          s.partition_high);
    retrive_technolifesec_centralwarnings(kTechnolifesecWarningsView, s.warnings, count, s.warning_low, s.warning_high,
                                       sections);
    debug("Central warning number:%d min:%d max:%d", static_cast<int>(s.warnings.size()), s.warning_low,
          s.warning_high);
    const auto known = [](auto& reports, const auto& table, auto value_of) {
        reports.assign(table.size(), Report(kReportPace));
        for (size_t i = 0; i < table.size(); ++i) reports[i].known(value_of(table[i]));
    };
    known(s.radio_reports, s.radio, [](const t_technolifeseczone& z) { return z.Status_Byte; });
    known(s.wired_reports, s.wired, [](const t_technolifeseczone& z) { return z.Status_Byte; });
    known(s.partition_reports, s.partitions, [](const t_technolifesecpartition& p) { return p.Status_Byte; });
    known(s.warning_reports, s.warnings, [](const t_technolifeseccentralwarning& w) { return w.Status_Byte; });

    s.names.assign(gwskel::kMaxSectionsAnyGateway, communication_section{});
    int names = 0;
    retrive_communication_sections_custom("TECHNOLIFEsec", s.names, names, gateway.process_id().value_or(-1));
    s.names.resize(static_cast<size_t>(std::max(0, names)));
    debug("Communication sections number:%d", names);
    if (names <= 0) error("%s error: no TECHNOLIFEsec communication sections defined", kHead);

    const int code = fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::RESETALLTECHNOLIFEsecPARTITIONIDSTATUSID,
                                           {}, nullptr, FSMCORE_WAITTIME);
    if (code != 0) error("%s error resetting all partition status_id to fsmcore - return code %d", kHead, code);
    s.statusid_reports.assign(s.partitions.size(), gwskel::ReportOnChange<int>(kReportPace));
    for (size_t i = 0; i < s.partitions.size(); ++i) {
        s.partitions[i].StatusId = 1;
        s.statusid_reports[i].known(1);
    }
}

// ---- The traits ----------------------------------------------------------------------------------

gwskel::Traits make_traits() {
    gwskel::Traits t;
    t.process_name = "TECHNOLIFEsecGateway";
    t.file = "TECHNOLIFEsecGatewayutil";
    t.bus = "technolifesec";
    t.bus_upper = "TECHNOLIFEsec";
    t.ways_of = "TECHNOLIFEsec device";
    t.ways_for = "TECHNOLIFEsec device";
    t.children_of = "listen/speak with TLSGO ALARM intrusion system, restart it... ";
    t.listener_label = "TECHNOLIFEsec listener";
    t.lines_from = "technolifesec";
    t.keepalive_head = "TECHNOLIFEsecGateway->technolifesecgateway_sigkeep_handler";
    t.read_settings = parse_technolifesecconf_table;
    t.socket_file = &ghvra_technolifeseccommand_socket_file;
    t.loop_timeout = &ghvra_technolifesecloop_timeout;
    t.timeout_unit = gwskel::TimeoutUnit::Microseconds;
    t.idle_tag = "TLSG";
    t.idle_tail = ", proceed with polling FSM evaluation";
    t.polling = idle_step;
    t.section_type = "TECHNOLIFEsec";
    t.property_table = &kPropertyTable;
    t.max_sections = 5;
    t.loader = "parse_technolifesec_table";
    t.started = started;
    t.kinds = kLinkKinds;
    t.section_restart_delay = std::chrono::seconds(10);
    t.restart_rule = gwskel::RestartRule::Unlimited;
    t.prefix = "TLSG";
    t.digits = 4;
    t.code_base = tlsg::kBase;
    t.grammar.tags = kTags;
    t.serve = serve_command;
    t.listener_kinds = kListenerKinds;
    t.reassembly_bytes = 16384;
    t.child_signal_flags = SA_RESTART;
    return t;
}

const gwskel::Traits kTraits = make_traits();

}  // namespace

const gwskel::Traits& technolifesec_gateway_traits() { return kTraits; }

void perform_TECHNOLIFEsecGateway(pid_t /*watchdog_process*/, int custom_process_id) {
    debug("entering TECHNOLIFEsecGatewayutil->perform_TECHNOLIFEsecGateway");
    static gwskel::Gateway gateway(kTraits);
    gateway.run(custom_process_id);
}

void parse_technolifesec_table(const std::string& tablename, std::vector<t_technolifesecgateway>& technolifesecgateways,
                            int& count, int custom_process_id) {
    std::vector<gwskel::Section> sections;
    count = gwskel::load_sections(gwskel::SectionQuery{"TECHNOLIFEsec", "parse_technolifesec_table", 5, custom_process_id},
                                  tablename, sections);
    technolifesecgateways.clear();
    for (const gwskel::Section& section : sections) {
        t_technolifesecgateway g;
        static_cast<gwskel::Section&>(g) = section;
        const char* flag = get_technolifesecproperty_byname("HVRA_TECHNOLIFEsec_ENABLEPOLLING", section);
        if (flag != nullptr) {
            const NumberRead value = whole_number(flag, NumberRule::Strtol32NotEmpty);
            if (!value)
                error("TECHNOLIFEsecutil->parse_technolifesec_table error: value '%s' for property '%s' of gateway '%s' is "
                      "not numeric",
                      flag, "HVRA_TECHNOLIFEsec_ENABLEPOLLING", section.Name.c_str());
            g.PollingEnabled = !value || value.value != 0;
        }
        technolifesecgateways.push_back(g);
    }
}

const char* get_technolifesecproperty_byname(const char* name, const gwskel::Section& gateway) {
    return gwskel::property_byname(gateway, name);
}

int technolifeseccommandstaticinit(t_technolifeseccommand& record, int index, uint8_t address, char type, char command,
                                std::string_view payload, std::string_view source, int section_id, bool sent,
                                int64_t timestamp) {
    record = {index, address, type, command, std::string(payload), std::string(source), section_id, sent, timestamp,
              false, 0};
    return 0;
}

int technolifeseccommandstaticfree(t_technolifeseccommand* record) {
    if (record == nullptr) return -1;
    *record = t_technolifeseccommandqueue::free_record();
    return 0;
}

int technolifesecqueue_enqueueelement(t_technolifeseccommandqueue& q, const t_technolifeseccommand& record) {
    return q.enqueue(record);
}

int technolifesecqueue_dequeueelement(t_technolifeseccommandqueue& q, t_technolifeseccommand* out, int64_t now) {
    t_technolifeseccommandqueue::Taken taken;
    const int rc = q.dequeue(now, out == nullptr ? nullptr : &taken);
    if (rc == 0) *out = taken.record;
    return rc;
}

int technolifesecqueue_cleanqueue(t_technolifeseccommandqueue& q, int64_t now) { return q.clean(now); }

int technolifesecqueue_checkresponsearrived(t_technolifeseccommandqueue& q, char type, char command, int cs_id) {
    return q.check_response(type, command, cs_id);
}

void technolifesecqueue_print(const t_technolifeseccommandqueue& q) { q.print(); }

int technolifeseclist_addelement(t_technolifesecrequestlist& list, const t_technolifeseccommand& record) {
    list.elements.push_back(record);
    return 0;
}

t_technolifeseccommand technolifeseclist_getelement(t_technolifesecrequestlist& list, char type, char command, int cs_id) {
    for (auto it = list.elements.begin(); it != list.elements.end(); ++it) {
        const bool partition = it->Command == '1' || it->Command == '2' || it->Command == 'T';
        if (it->MessageType != type || it->CommunicationSectionId != cs_id) continue;
        if (it->Command != command && !(command == 'A' && partition)) continue;
        t_technolifeseccommand found = *it;
        list.elements.erase(it);
        return found;
    }
    return t_technolifeseccommandqueue::free_record();
}

int check_technolifesec_centralwarningaffectpartition(std::string_view payload, int section_id) {
    State& s = state();
    if (payload.empty()) {
        error("TECHNOLIFEsecGatewayutil->check_technolifesec_centralwarningaffectpartition null payload");
        return -1;
    }
    if (s.partitions.empty()) {
        error("TECHNOLIFEsecGatewayutil->check_technolifesec_centralwarningaffectpartition partition number is (%d)", 0);
        return -1;
    }
    // Bytes 4 to 6 of the answer (warnings 25 to 48); an answer without them changes nothing.
    if (payload.size() < 14) return 0;
    struct Flag {
        size_t byte;
        uint8_t bit;
        const char* set;
        const char* cleared;
    };
    static constexpr Flag kFlags[] = {
        {4, 0x10, "READY", "NOT READY"},
        {6, 0x20, "HAS ANOMALIES", "HAS NOT ANOMALIES"},
        {5, 0x80, "EXCLUDED", "NOT EXCLUDED"},
    };
    const char* head = "TECHNOLIFEsecGatewayutil -> check_technolifesec_centralwarningaffectpartition";
    for (size_t i = 0; i < s.partitions.size(); ++i) {
        t_technolifesecpartition& p = s.partitions[i];
        if (p.CommunicationSection_Id != section_id || p.Partition_Number < 1 || p.Partition_Number > 8) continue;
        const uint8_t mask = static_cast<uint8_t>(1u << (p.Partition_Number - 1));
        uint8_t status = p.Status_Byte;
        for (const Flag& f : kFlags) {
            const bool on = (tlscodec::hex_byte(2, payload.substr(2 * f.byte, 2)) & mask) != 0;
            if (on == ((status & f.bit) != 0)) continue;
            status ^= f.bit;
            debug("%s partition %d %s", head, p.Partition_Number, on ? f.set : f.cleared);
        }
        if (status == p.Status_Byte) continue;
        p.Status_Byte = status;
        s.partition_reports[i].observe(status);
        send_report(Table::Partition, i);
    }
    return 0;
}

int technolifesec_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
void technolifesecsuitecheck() { gwskel::running().suitecheck(); }
void technolifesecsuiteterminate() { gwskel::running().suiteterminate(); }
void technolifesecsuitekill() { gwskel::running().suitekill(); }

long get_technolifesec_request_id() {
    // The skeleton counts the passes; its readers see them fold back to 0 at 2147483647.
    return gwskel::running().requests_served() % 2147483647L;
}

void out_map_technolifesec() {
    const State& s = state();
    for (size_t i = 0; i < s.radio.size() && i < 72; ++i)
        if (s.radio[i].Zone_Id >= 0) info("Zone Radio %d, ZoneNum %ld", s.radio[i].Zone_Number, s.radio[i].Zone_Id);
    for (size_t i = 0; i < s.wired.size() && i < 136; ++i)
        if (s.wired[i].Zone_Id >= 0) info("Zone Filo %d, ZoneNum %ld", s.wired[i].Zone_Number, s.wired[i].Zone_Id);
    for (size_t i = 0; i < s.partitions.size() && i < 8; ++i)
        info("Area %d, AreaNum %ld", s.partitions[i].Partition_Number, s.partitions[i].Partition_Id);
}
