// The HESA EVO gateway process (see HESAEVOGatewayutil.h): its traits on the
// gateway skeleton, its command handler, its idle step over the three
// message lists and the polling phases, and the panel's messages turned
// into reports.
#include "HESAEVOGatewayutil.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "HESAEVOModules.h"
#include "bus_child_launchers.h"
#include "communication_sections.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "gateway_requests.h"
#include "line_protocol.h"
#include "logging.h"
#include "message_gateway.h"
#include "whole_number.h"

namespace {

constexpr const char* kHead = "HESAEVOGatewayutil->perform_HESAEVOGateway";
constexpr std::string_view kPoll = "HESAEVOGW";
constexpr std::string_view kSocket = "HESAEVOGWSOCKET";
constexpr std::string_view kListener = "HESAEVOLISTENER";

// The family's table of section properties has a fixed name; no setting moves it.
const std::string kPropertyTable = "HVRA_HESAEVO_CONFIGURATION";

constexpr gwskel::LinkKind kLinkKinds[] = {
    {"HESAEVOSERIAL", &bus_child_launcher("start_HESAEVOListenerSERIAL"), perform_module_hesaevolistener_serial,
     &bus_child_launcher("start_HESAEVOSpeakerSERIAL"), perform_module_hesaevospeaker_serial, 0},
};
constexpr std::string_view kCounters[] = {"HESAEVO"};

// ---- Process state --------------------------------------------------------------------------------

using msggw::kAfterReport;
using msggw::kReportPace;

enum class Table : uint8_t { Zone, Area, Warning };

// A warning has no state of its own: every matching event is one
// notification, and the events the core refused wait for their turn.
struct WarningEvents {
    uint32_t undelivered = 0;
    std::optional<std::chrono::steady_clock::time_point> refused_at;
    gwskel::AnswerLog<> answers;
};

struct State {
    t_hesaevolists lists = make_hesaevolists();
    std::vector<t_hesaevocentral> centrals;
    std::vector<t_hesaevozone> zones;
    std::vector<t_hesaevopartition> areas;
    std::vector<t_hesaevocentralwarning> warnings;
    std::vector<t_hesaevoutilitykey> keys;
    int zone_first = hevocodec::kMostZone, zone_last = 0, area_first = hevocodec::kMostArea, area_last = 0;
    size_t zone_next = 0, area_next = 0;
    std::vector<gwskel::ReportOnChange<uint8_t>> zone_reports, area_reports;
    std::vector<WarningEvents> warning_events;
    msggw::PendingReports<Table> pending;
    std::vector<communication_section> names;  // section name to id
};

State& state() {
    static State s;
    return s;
}

// ---- Reports to the core ------------------------------------------------------------------------------

// A zone's or an area's report, sent when it is due; one the core has not
// taken yet is kept to be tried again by later idle steps.
void send_report(Table table, size_t index) {
    State& s = state();
    const bool zone = table == Table::Zone;
    if (!msggw::deliver(zone ? s.zone_reports[index] : s.area_reports[index],
                        zone ? fsmreq::RECEIVEHESAEVOZONECHANGE : fsmreq::RECEIVEHESAEVOPARTITIONCHANGE,
                        zone ? s.zones[index].Zone_Number : s.areas[index].Partition_Number,
                        zone ? s.zones[index].Zone_Id : s.areas[index].Partition_Id, false, kHead,
                        zone ? "zone" : "partition"))
        s.pending.keep(table, index);
}

// A warning's events, one notification each; after a refusal the rest wait
// for the pace.
void send_events(size_t index) {
    State& s = state();
    WarningEvents& w = s.warning_events[index];
    const auto now = std::chrono::steady_clock::now();
    while (w.undelivered > 0 && (!w.refused_at || now - *w.refused_at >= kReportPace)) {
        std::array<hvrad_fsmparam, 3> params;
        params[0].assign(std::to_string(s.warnings[index].Warning_Number));
        params[1].assign(std::to_string(s.warnings[index].Warning_Id));
        params[2].assign("1");
        const int code = fsmcore_requeststatic(ghvra_fsmcommand_socket_file,
                                               fsmreq::RECEIVEHESAEVOCENTRALWARNINGCHANGE, params, nullptr,
                                               FSMCORE_WAITTIME);
        if (w.answers.changed(code) && code != 0)
            error("%s error notifying incoming central warning status change to fsmcore - exit code %d", kHead, code);
        std::this_thread::sleep_for(kAfterReport);
        if (code != 0) {
            w.refused_at = now;
            break;
        }
        w.refused_at.reset();
        --w.undelivered;
    }
    if (w.undelivered > 0) s.pending.keep(Table::Warning, index);
}

// The reports the core refused, tried again at their pace.
void retry_pending() {
    state().pending.retry([](Table table, size_t index) {
        if (table == Table::Warning)
            send_events(index);
        else
            send_report(table, index);
    });
}

// ---- Command protocol -----------------------------------------------------------------------------------

constexpr std::string_view kSendCommand = gwreq::SENDHESAEVOCOMMANDDATAGRAM;

constexpr gwrequest::TagRow kTags[] = {
    {"SectionName: ", "Section"},   {"UserCode: ", "UserCode", true}, {"Header: ", "Header"},
    {"Command: ", "Command"},       {"ObjectID: ", "PartitionID"},    {"Payload: ", "Payload"},
};
enum Tag : size_t { kSection, kUserCode, kHeader, kCommand, kObjectId, kPayload };

int serve_command(gwskel::Gateway&, const gwrequest::Request& request, size_t section) {
    State& s = state();

    const int section_id = retrieve_hesaevocommunicationsectionidfromname(request.values[kSection], s.names);
    // An id that is not a number is 0, which names no object.
    const NumberRead id = whole_number(request.values[kObjectId], NumberRule::LeadingLong);
    const long object_id = id ? static_cast<long>(id.value) : 0;
    const std::string& header = request.values[kHeader];
    const int number = lineproto::equals_nocase(header, "U")
                           ? retrieve_hesaevoutilitykeynumberfromutilitykeyid(object_id, s.keys)
                           : retrieve_hesaevopartitionnumberfrompartitionid(object_id, s.areas);
    if (section_id < 0 || object_id < 0 || number < 0) return hevog::kUnresolved;

    std::string payload;
    if (buildhesaevodatagrampayload(request.values[kUserCode], number % 256, header, request.values[kCommand],
                                    request.values[kPayload], payload) != 0) {
        error("%s error: buildhesaevodatagrampayload failed with header '%s', command '%s' and payload '%s'", kHead,
              header.c_str(), request.values[kCommand].c_str(), request.values[kPayload].c_str());
        return hevog::kPayloadNotBuilt;
    }
    t_hesaevocommand record;
    hesaevocommandstaticinit(record, static_cast<int>(section), header[0], request.values[kCommand][0], payload,
                             kSocket, section_id);
    return s.lists.enqueue_priority(record) == 0 ? hevog::kQueued : hevog::kListRefused;
}

// ---- Panel messages -------------------------------------------------------------------------------------

constexpr std::string_view kFields[] = {"Request", "Header", "Command", "DataLength", "Payload"};

constexpr msggw::StatusStep<t_hesaevozone> kZoneStep{
    &t_hesaevozone::Zone_Number, "%s error decoding payload %s as zone status",
    "%s zone %d status %d unchanged (%d), skip notification to fsmcore",
    "HEVOG: Zone status read new status byte calculated successfully for zone %d"};
constexpr msggw::StatusStep<t_hesaevopartition> kAreaStep{
    &t_hesaevopartition::Partition_Number, "%s error decoding payload %s as partition status",
    "%s partition %d status %d unchanged (%d), skip notification to fsmcore",
    "HEVOG: Partition new status calculated successfully for partition %d"};

void zone_step(const t_hesaevocommand& match, std::string_view length, const std::string& payload,
               const gwskel::Section& section) {
    State& s = state();
    verbose_info("HEVOG: Zone status read response received (polling), calculate new status bytes");
    if (!msggw::length_read(kHead, length, section)) return;
    msggw::status_step(
        kZoneStep, kHead, s.zones, hevocodec::number_of(payload), match.CommunicationSectionId, payload,
        [&](const t_hesaevozone& zone, uint8_t& status) {
            return hesaevozonestatus_decode_payload(length, payload, zone.Zone_Number, s.zone_first, s.zone_last,
                                                    status) == 0;
        },
        [&](size_t i, uint8_t status) {
            s.zone_reports[i].observe(status);
            send_report(Table::Zone, i);
        });
}

void area_step(const t_hesaevocommand& match, std::string_view length, const std::string& payload,
               const gwskel::Section& section) {
    State& s = state();
    verbose_info("HEVOG: Partition status response received (polling), calculate new status byte");
    if (!msggw::length_read(kHead, length, section)) return;
    msggw::status_step(
        kAreaStep, kHead, s.areas, hevocodec::number_of(payload), match.CommunicationSectionId, payload,
        [&](const t_hesaevopartition& area, uint8_t& status) {
            return hesaevopartition_decode_payload(length, payload, area.Partition_Number, s.area_first, s.area_last,
                                                   status) == 0;
        },
        [&](size_t i, uint8_t status) {
            s.area_reports[i].observe(status);
            send_report(Table::Area, i);
        });
}

void warning_step(const t_hesaevocommand& match, std::string_view length, const std::string& payload,
                  const gwskel::Section& section) {
    State& s = state();
    verbose_info("HEVOG: Central Warning response received (polling), calculate new status byte");
    if (!msggw::length_read(kHead, length, section)) return;
    int group = 0, number = 0, area = 0;
    if (hesaevowarning_decode_payload(length, payload, group, number, area) != 0) {
        error("%s error decoding payload %s as central warning status", kHead, payload.c_str());
        return;
    }
    for (size_t i = 0; i < s.warnings.size(); ++i) {
        const t_hesaevocentralwarning& w = s.warnings[i];
        if (w.CommunicationSection_Id != match.CommunicationSectionId || w.Event_Group != group ||
            (w.Event_Number != number && w.Event_Number != -1))
            continue;
        if (w.Warning_Id < 1) {
            debug("%s central warning %d , skip notification to fsmcore", kHead, w.Warning_Number);
        } else {
            debug("Status changed %d", w.Warning_Number);
            ++s.warning_events[i].undelivered;
            send_events(i);
        }
        verbose_info("HEVOG: Central Warning new status calculated successfully for warning %d", w.Warning_Number);
    }
}

void ack_line(const t_hesaevocommand& message, bool with_source, const t_hesaevocommand& match) {
    if (message.Command == 'O') {
        if (with_source)
            info("%s POSITIVE ACK received - source '%s'", kHead, match.Source.c_str());
        else
            info("%s POSITIVE ACK received", kHead);
    } else if (message.Command == 'F') {
        if (with_source)
            info("%s NEGATIVE ACK received - source '%s'", kHead, match.Source.c_str());
        else
            info("%s NEGATIVE ACK received", kHead);
    } else {
        error("%s error: HESAEVO header '%c' unsupported, discard them and proceed with FSM evaluation 1", kHead,
              message.Header);
    }
}

void message_line(gwskel::Gateway& gateway, size_t index, std::span<const std::string_view> fields) {
    State& s = state();
    // Every field but the command (empty for an event) must be there.
    for (const size_t f : {size_t{1}, size_t{3}, size_t{4}}) {
        if (!fields[f].empty()) continue;
        error("%s strtok failed parsing '%s' tag", kHead, std::string(kFields[f]).c_str());
        return;
    }
    const gwskel::Section& section = gateway.low(index).Gateway;
    const int i = static_cast<int>(index);
    t_hesaevocommand message;
    hesaevocommandstaticinit(message, i, fields[1][0], fields[2].empty() ? '\0' : fields[2][0], fields[4], kListener,
                             section.Section_Id);
    t_hesaevocommand match;
    if (const auto found = s.lists.take_answer(message))
        match = *found;
    else
        // A message nobody asked for is taken as the answer to a poll.
        hesaevocommandstaticinit(match, i, message.Header, message.Command, "MISSING REQUEST", kPoll,
                                 section.Section_Id);
    const std::string payload(fields[4]);
    if (match.Source == kPoll) {
        if (match.Gatewaytohesaevo_Inx == i) {
            switch (message.Header) {
                case 'R':
                    if (message.Command == 'Z')
                        zone_step(match, fields[3], payload, section);
                    else if (message.Command == 'A')
                        area_step(match, fields[3], payload, section);
                    else
                        error("%s error: HESAEVO command '%X' unsupported, discard them and proceed with FSM evaluation "
                              "1",
                              kHead, static_cast<unsigned>(static_cast<unsigned char>(message.Command)));
                    break;
                case 'A':
                case 'P':
                case 'S': break;
                case 'G': warning_step(match, fields[3], payload, section); break;
                default: ack_line(message, false, match); break;
            }
        }
    } else if (match.Source == kSocket) {
        const char h = message.Header;
        const char c = message.Command;
        if (h == 'A' && (c == 'A' || c == 'D'))
            verbose_info("HEVOG: Partition management response received, notifying new status byte to FSMCore if "
                         "needed");
        else if (h == 'P' && c == 'E')
            verbose_info("HEVOG: Emergency Panic received");
        else if (h == 'P' && c == 'F')
            verbose_info("HEVOG: Fire Panic received");
        else if (h == 'P' && c == 'M')
            verbose_info("HEVOG: Medical Panic received");
        else if (h == 'S' && c == 'R')
            verbose_info("HEVOG: Smoke Reset received");
        else if (h == 'A' || h == 'P' || h == 'S')
            error("%s error: HESAEVO command '%c' unsupported, discard them and proceed with FSM evaluation 1", kHead,
                  c);
        else if (h != 'R')
            ack_line(message, true, match);
    }
    s.lists.message_handled();
}

constexpr gwskel::ListenerKind kListenerKinds[] = {
    {"RECDGRAM", kFields, message_line},
};

// ---- The idle step ---------------------------------------------------------------------------------

bool loaded(size_t phase) {
    const State& s = state();
    if (phase == hevog::kZonePhase) return !s.zones.empty();
    if (phase == hevog::kAreaPhase) return !s.areas.empty();
    return false;
}

void queue_poll(gwskel::Gateway& gateway, size_t phase) {
    State& s = state();
    const std::optional<size_t> target = msggw::poll_section(gateway);
    if (!target) return;
    const bool zones = phase == hevog::kZonePhase;
    size_t& next = zones ? s.zone_next : s.area_next;
    const int number = zones ? s.zones[next].Zone_Number : s.areas[next].Partition_Number;
    char text[16];
    std::snprintf(text, sizeof text, "%03d", number);
    t_hesaevocommand record;
    hesaevocommandstaticinit(record, static_cast<int>(*target), 'R', zones ? 'Z' : 'A', text, kPoll,
                             gateway.low(*target).Gateway.Section_Id);
    if (s.lists.enqueue_polling(record) != 0)
        error("%s error enqueueing a Read Status Polling request, waiting for the next one to update %s status", kHead,
              zones ? "zone" : "partition");
    next = (next + 1) % (zones ? s.zones.size() : s.areas.size());
}

void idle_step(gwskel::Gateway& gateway) {
    retry_pending();
    msggw::idle_step(
        state().lists, loaded,
        [&](const t_hesaevocommand& r) {
            if (const auto section = msggw::section_at(gateway, r.Gatewaytohesaevo_Inx))
                hesaevo_ejectCommandToSpeaker(gateway, *section, r.Header, r.Command, r.Payload);
            // An area command's payload ends with the user code.
            const bool secret = hevocodec::carries_user_code(r.Header);
            verbose_info("%s  Add request: %d - %c - %c - %s -- index:%d", kHead, r.CommunicationSectionId, r.Header,
                         r.Command, secret ? "" : r.Payload.c_str(), r.Gatewaytohesaevo_Inx);
        },
        [&](size_t phase) { queue_poll(gateway, phase); });
}

// ---- Start ----------------------------------------------------------------------------------------

void started(gwskel::Gateway& gateway) {
    State& s = state();
    const std::vector<t_hesaevogateway> sections = msggw::section_records(gateway);
    int count = 0;
    retrive_hesaevo_centrals(s.centrals, count, sections);
    debug("%s Centrals number:%d", kHead, count);
    info("%s Centrals number:%d", kHead, count);
    count = 0;
    retrive_hesaevo_zones(ghvra_hesaevozones_view_name, s.zones, count, s.zone_first, s.zone_last, sections);
    debug("%s Zones number:%d min:%d max:%d", kHead, count, s.zone_first, s.zone_last);
    info("%s Zones number:%d min:%d max:%d", kHead, count, s.zone_first, s.zone_last);
    count = 0;
    retrive_hesaevo_partitions(ghvra_hesaevopartitions_view_name, s.areas, count, s.area_first, s.area_last,
                               sections);
    debug("%s Partitions number:%d min:%d max:%d", kHead, count, s.area_first, s.area_last);
    info("%s Partitions number:%d min:%d max:%d", kHead, count, s.area_first, s.area_last);
    count = 0;
    int first = 10, last = 0;
    retrive_hesaevo_centralwarnings(ghvra_hesaevocentralwarnings_view_name, s.warnings, count, first, last, sections);
    debug("%s Central warning number:%d min:%d max:%d", kHead, count, first, last);
    info("%s Central warning number:%d min:%d max:%d", kHead, count, first, last);
    count = 0;
    first = 251;
    last = 0;
    retrive_hesaevo_utilitykeys(ghvra_hesaevoutilitykeys_view_name, s.keys, count, first, last, sections);
    debug("%s UtilityKeys number:%d min:%d max:%d", kHead, count, first, last);
    info("%s UtilityKeys number:%d min:%d max:%d", kHead, count, first, last);

    const int names = msggw::section_names(gateway, "HESAEVO", gwskel::kMaxSectionsAnyGateway, s.names);
    debug("%s Communication sections number:%d", kHead, names);
    info("%s Communication sections number:%d", kHead, names);

    // Every stored byte starts at 0, which the core is taken to hold.
    s.zone_reports.assign(s.zones.size(), gwskel::ReportOnChange<uint8_t>(kReportPace));
    for (auto& r : s.zone_reports) r.known(0);
    s.area_reports.assign(s.areas.size(), gwskel::ReportOnChange<uint8_t>(kReportPace));
    for (auto& r : s.area_reports) r.known(0);
    s.warning_events.assign(s.warnings.size(), WarningEvents{});
    out_map_hesaevo();
}

// ---- The traits ----------------------------------------------------------------------------------

constexpr msggw::Names kNames{"HESAEVOGateway", "HESAEVOGatewayutil", "hesaevo", "HESAEVO", "HESAEVO device",
                               "listen/speak with HESAEVO intrusion system, restart it... ", "HESAEVO listener",
                               "HESAEVOGateway->hesaevogateway_sigkeep_handler", "HEVOG", "parse_hesaevo_table"};

gwskel::Traits make_traits() {
    gwskel::Traits t = msggw::traits(kNames, hevog::kPassFloorUs);
    t.read_settings = parse_hesaevoconf_table;
    t.socket_file = &ghvra_hesaevocommand_socket_file;
    t.loop_timeout = &ghvra_hesaevoloop_timeout;
    t.polling = idle_step;
    t.property_table = &kPropertyTable;
    t.started = started;
    t.kinds = kLinkKinds;
    t.restart_counters = kCounters;
    t.code_base = hevog::kBase;
    t.grammar.tags = kTags;
    t.malformed_code = hevog::kMalformed;
    t.section_request = gwskel::Traits::SectionRequest{.served_word = kSendCommand, .serve = serve_command, .no_section_error = true};
    t.listener_kinds = kListenerKinds;
    t.child_signal_flags = SA_RESTART;
    return t;
}

const gwskel::Traits kTraits = make_traits();

}  // namespace

const gwskel::Traits& hesaevo_gateway_traits() { return kTraits; }

void perform_HESAEVOGateway(pid_t /*watchdog_process*/, int custom_process_id) {
    debug("entering HESAEVOGatewayutil->perform_HESAEVOGateway");
    static gwskel::Gateway gateway(kTraits);
    gateway.run(custom_process_id);
}

int hesaevocommandstaticinit(t_hesaevocommand& record, int gateway_index, char header, char command,
                             std::string_view payload, std::string_view source, int communicationsection) {
    record = {gateway_index, header, command, std::string(payload), std::string(source), communicationsection};
    return 0;
}

int hesaevocommandstaticfree(t_hesaevocommand* record) {
    if (record == nullptr) return -1;
    *record = {-1, 0, 0, {}, {}, -1};
    return 0;
}

bool hesaevocommand_same(const t_hesaevocommand& a, const t_hesaevocommand& b) {
    return msggw::same_command(a, b, &t_hesaevocommand::Gatewaytohesaevo_Inx);
}

bool hesaevocommand_answers(const t_hesaevocommand& request, const t_hesaevocommand& message) {
    return request.CommunicationSectionId == message.CommunicationSectionId && request.Command == message.Command;
}

t_hesaevolists make_hesaevolists() {
    return t_hesaevolists({hesaevocommand_same, hesaevocommand_answers}, hevog::kPhases, hevog::kFirstPhase);
}

int hesaevoqueue_enqueueelement(std::list<t_hesaevocommand>& list, const t_hesaevocommand& record) {
    return msggw::enqueue_element(list, record);
}

int hesaevoqueue_dequeueelement(std::list<t_hesaevocommand>& list, t_hesaevocommand* out) {
    return msggw::dequeue_element(list, out, hesaevocommand_same);
}

int hesaevolist_addelement(t_hesaevolists& lists, const t_hesaevocommand& record) {
    return msggw::add_element(lists, record);
}

t_hesaevocommand hesaevolist_getelement(t_hesaevolists& lists, char header, char command, int communicationsection,
                                        std::string_view payload) {
    t_hesaevocommand message;
    hesaevocommandstaticinit(message, -1, header, command, payload, kListener, communicationsection);
    t_hesaevocommand none;
    hesaevocommandstaticfree(&none);
    return msggw::answered_or(lists, message, none);
}

int hesaevo_ejectCommandToSpeaker(gwskel::Gateway& gateway, size_t section, char header, char command,
                                  std::string_view payload) {
    std::string line = "RECDGRAM|";
    line += header;
    line += '|';
    line += command;
    line.append("|").append(payload).append("\n");
    return gateway.post_to_speaker(section, line);
}

int hesaevo_communication_level_startup(const std::string& name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(name, static_cast<size_t>(inx), startup_kind);
}
void hesaevosuitecheck() { gwskel::running().suitecheck(); }
void hesaevosuiteterminate() { gwskel::running().suiteterminate(); }
void hesaevosuitekill() { gwskel::running().suitekill(); }

long get_hesaevo_request_id() {
    // The skeleton counts the passes; its readers see them fold back to 0 at 2147483647.
    return gwskel::running().requests_served() % 2147483647L;
}

void out_map_hesaevo() {
    const State& s = state();
    for (const t_hesaevozone& z : s.zones) info("Zone %d, ZoneNum %ld", z.Zone_Number, z.Zone_Id);
    for (const t_hesaevopartition& p : s.areas) info("Area %d, AreaNum %ld", p.Partition_Number, p.Partition_Id);
}
