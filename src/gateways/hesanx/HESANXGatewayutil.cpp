// The HESA NX gateway process (see HESANXGatewayutil.h): its traits on the
// gateway skeleton, its command handler, its idle step over the three
// message lists and the polling phases, and the panel's messages turned into
// acknowledgements and reports.
#include "HESANXGatewayutil.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "HESANXModules.h"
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

using namespace hnxcodec;

namespace {

constexpr const char* kHead = "HESANXGatewayutil->perform_HESANXGateway";
constexpr std::string_view kPoll = "HESANXGW";
constexpr std::string_view kSocket = "HESANXGWSOCKET";
constexpr std::string_view kListener = "HESANXLISTENER";

// The family's table of section properties has a fixed name; no setting moves it.
const std::string kPropertyTable = "HVRA_HESANX_CONFIGURATION";

// The one TCP connection of every Ethernet section: 3 attempts, 5 s apart.
constexpr int kNoListenPort = 0;
constexpr gwskel::SharedLink kEthernetLink{.way = gwskel::SharedLink::Way::Connect,
                                           .address_property = "HVRA_HESANX_ETHERNET_ADDRESS",
                                           .port_property = "HVRA_HESANX_ETHERNET_PORT",
                                           .least_port = 1024,
                                           .attempts = 3,
                                           .pause = std::chrono::microseconds(5000000),
                                           .listen_port = &kNoListenPort};

constexpr gwskel::LinkKind kLinkKinds[] = {
    {"HESANXSERIAL", &bus_child_launcher("start_HESANXListenerSERIAL"), perform_module_hesanxlistener_serial,
     &bus_child_launcher("start_HESANXSpeakerSERIAL"), perform_module_hesanxspeaker_serial, 0},
    {"HESANXETHERNET", &bus_child_launcher("start_HESANXListenerETHERNET"), perform_module_hesanxlistener_ethernet,
     &bus_child_launcher("start_HESANXSpeakerETHERNET"), perform_module_hesanxspeaker_ethernet, 0, {},
     &kEthernetLink},
};
constexpr std::string_view kCounters[] = {"HESANX"};

// ---- Process state --------------------------------------------------------------------------------

enum class Table : uint8_t { Zone, Area, Warning };

struct State {
    t_hesanxlists lists = make_hesanxlists();
    std::vector<t_hesanxzone> zones;
    std::vector<t_hesanxpartition> areas;
    std::vector<t_hesanxcentralwarning> warnings;
    int zone_first = kMostZone, zone_last = 0, area_first = kMostArea, area_last = 0;
    int warning_first = kMostWarning, warning_last = 0;
    size_t zone_next = 0, area_next = 0;
    std::vector<gwskel::ReportOnChange<uint8_t>> zone_reports, area_reports, warning_reports;
    msggw::PendingReports<Table> pending;
    std::vector<communication_section> names;  // section name to id
};

State& state() {
    static State s;
    return s;
}

// ---- Reports to the core ------------------------------------------------------------------------------

// A zone's, an area's or a warning's report, sent when it is due; one the
// core has not taken yet is kept to be tried again by later idle steps.
void send_report(Table table, size_t index) {
    State& s = state();
    const auto deliver = [&](gwskel::ReportOnChange<uint8_t>& r, int number, long id, std::string_view request,
                             const char* word) {
        if (!msggw::deliver(r, request, number, id, true, kHead, word)) s.pending.keep(table, index);
    };
    switch (table) {
        case Table::Zone:
            deliver(s.zone_reports[index], s.zones[index].Zone_Number, s.zones[index].Zone_Id,
                    fsmreq::RECEIVEHESANXZONECHANGE, "zone");
            break;
        case Table::Area:
            deliver(s.area_reports[index], s.areas[index].Partition_Number, s.areas[index].Partition_Id,
                    fsmreq::RECEIVEHESANXPARTITIONCHANGE, "partition");
            break;
        case Table::Warning:
            deliver(s.warning_reports[index], s.warnings[index].Warning_Number, s.warnings[index].Warning_Id,
                    fsmreq::RECEIVEHESANXCENTRALWARNINGCHANGE, "central warning");
            break;
    }
}

// The reports the core refused, tried again at their pace.
void retry_pending() { state().pending.retry(send_report); }

// ---- Command protocol -----------------------------------------------------------------------------------

constexpr std::string_view kSendCommand = gwreq::SENDHESANXCOMMANDDATAGRAM;

constexpr gwrequest::TagRow kTags[] = {
    {"SectionName: ", "Section"},      {"UserCode: ", "UserCode", true}, {"Command: ", "Command"},
    {"ObjectID: ", "PartitionID"},     {"Payload: ", "Payload"},
};
enum Tag : size_t { kSection, kUserCode, kCommand, kObjectId, kPayload };

int queue_command(const t_hesanxcommand& record) {
    return state().lists.enqueue_priority(record) == 0 ? hnxg::kQueued : hnxg::kListRefused;
}

int serve_command(gwskel::Gateway&, const gwrequest::Request& request, size_t section) {
    State& s = state();

    const std::string& command = request.values[kCommand];
    const int section_id = retrieve_hesanxcommunicationsectionidfromname(request.values[kSection], s.names);
    // An id that is not a number is 0, which names no object.
    const NumberRead read_id = whole_number(request.values[kObjectId], NumberRule::LeadingLong);
    const long object_id = read_id ? static_cast<long>(read_id.value) : 0;
    const bool with_code = lineproto::equals_nocase(command, "3C");
    const bool with_number = lineproto::equals_nocase(command, "3D");
    if (with_code || with_number || lineproto::equals_nocase(command, "3E")) {
        const int area = retrieve_hesanxpartitionnumberfrompartitionid(object_id, s.areas);
        if (section_id < 0 || object_id < 0 || area < 0) return hnxg::kUnresolved;
        const NumberRead function = whole_number(request.values[kPayload], NumberRule::StrtolLong, 16);
        std::vector<uint8_t> payload;
        // A payload that cannot be built is a request the panel could not take: nothing is queued.
        if (buildhesanxpartitionmanagementdatagrampayload(request.values[kUserCode], area & 0xFF, command,
                                                          static_cast<uint8_t>((function ? function.value : 0) & 0xFF),
                                                          0, 0, payload) != 0)
            return hnxg::kMalformed;
        const uint8_t number = with_code ? kAreaWithCode : with_number ? kAreaWithNumber : kArea;
        t_hesanxcommand record;
        hesanxcommandstaticinit(record, static_cast<int>(section), number, to_hex(payload), kSocket, section_id);
        return queue_command(record);
    }
    if (lineproto::equals_nocase(command, "3F")) {
        const int zone = retrieve_hesanxzonenumberfromzoneid(object_id, s.zones);
        if (section_id < 0 || object_id < 0 || zone < 0) return hnxg::kUnresolved;
        t_hesanxcommand record;
        hesanxcommandstaticinit(record, static_cast<int>(section), kZoneBypass, std::to_string(zone), kSocket,
                                section_id);
        return queue_command(record);
    }
    if (!command.empty() && (command[0] == '$' || command[0] == '&')) return hnxg::kMalformed;
    return hnxg::kUnsupported;
}

// ---- Panel messages -------------------------------------------------------------------------------------

constexpr std::string_view kFields[] = {"Request", "AckRequired", "MessageNumber", "DataLength", "Payload"};

constexpr msggw::StatusStep<t_hesanxzone> kZoneStep{
    &t_hesanxzone::Zone_Number, "%s error decoding zone status datagram <%s>",
    "%s zone %d status %d unchanged(%d), skip notification to fsmcore",
    "HNXG: Zone status read new status byte calculated successfully for zone %d"};
constexpr msggw::StatusStep<t_hesanxpartition> kAreaStep{
    &t_hesanxpartition::Partition_Number, "%s error decoding partition status datagram <%s>",
    "%s partition %d status %d unchanged(%d), skip notification to fsmcore",
    "HNXG: Partition new status calculated successfully for partition %d"};

void zone_step(const t_hesanxcommand& message, std::string_view length, const gwskel::Section& section) {
    State& s = state();
    verbose_info("HNXG: Zone status read response received(polling), calculate new status bytes");
    if (!msggw::length_read(kHead, length, section)) return;
    msggw::status_step(
        kZoneStep, kHead, s.zones, first_byte(message.Payload), message.CommunicationSectionId, message.Payload,
        [&](const t_hesanxzone& zone, uint8_t& status) {
            return hesanxzonestatus_decode_payload(length, message.Payload, zone.Zone_Number, s.zone_first,
                                                   s.zone_last, status) == 0;
        },
        [&](size_t i, uint8_t status) {
            s.zone_reports[i].observe(status);
            send_report(Table::Zone, i);
        });
}

void area_step(const t_hesanxcommand& message, std::string_view length, const gwskel::Section& section) {
    State& s = state();
    verbose_info("HNXG: Partition status response received(polling), calculate new status byte");
    if (!msggw::length_read(kHead, length, section)) return;
    msggw::status_step(
        kAreaStep, kHead, s.areas, first_byte(message.Payload), message.CommunicationSectionId, message.Payload,
        [&](const t_hesanxpartition& area, uint8_t& status) {
            return hesanxpartition_decode_payload(length, message.Payload, area.Partition_Number, s.area_first,
                                                  s.area_last, status) == 0;
        },
        [&](size_t i, uint8_t status) {
            s.area_reports[i].observe(status);
            send_report(Table::Area, i);
        });
}

void warning_step(const t_hesanxcommand& message, std::string_view length, const gwskel::Section& section) {
    State& s = state();
    verbose_info("HNXG: Central Warning response received(polling), calculate new status byte");
    if (!msggw::length_read(kHead, length, section)) return;
    for (size_t i = 0; i < s.warnings.size(); ++i) {
        t_hesanxcentralwarning& w = s.warnings[i];
        if (w.Warning_Number < 0 || w.CommunicationSection_Id != message.CommunicationSectionId) continue;
        uint8_t value = 0;
        if (hesanxwarning_decode_payload(length, message.Payload, w.Warning_Number, s.warning_first, s.warning_last,
                                         value) != 0) {
            error("%s error decoding central warning status datagram <%s>", kHead, message.Payload.c_str());
            return;
        }
        if (value == w.Status_Byte || w.Warning_Id < 1) {
            debug("%s central warning %d status %d unchanged(%d), skip notification to fsmcore", kHead,
                  w.Warning_Number, value, w.Status_Byte);
            verbose_info("%s central warning %d status %d unchanged(%d), skip notification to fsmcore", kHead,
                         w.Warning_Number, value, w.Status_Byte);
        } else {
            debug("Status changed %d", static_cast<int>(i));
            w.Status_Byte = value;
            s.warning_reports[i].observe(value);
            send_report(Table::Warning, i);
        }
        verbose_info("HNXG: Central Warning new status calculated successfully for warning %d", static_cast<int>(i));
    }
}

// A positive acknowledgement straight to the section's speaker: outside the
// lists, so that the wait for a request is neither started nor ended by it.
void acknowledge(gwskel::Gateway& gateway, size_t index) {
    hesanx_ejectCommandToSpeaker(gateway, index, kPositiveAck, "");
}

void ack_line(uint8_t number, const t_hesanxcommand* socket_match) {
    const char* what = number == kPositiveAck   ? "POSITIVE ACK"
                       : number == kNegativeAck ? "NEGATIVE ACK"
                                                : "MESSAGE REJECTED";
    if (socket_match != nullptr)
        info("%s %s received - source '%s'", kHead, what, socket_match->Source.c_str());
    else
        info("%s %s received", kHead, what);
}

void message_line(gwskel::Gateway& gateway, size_t index, std::span<const std::string_view> fields) {
    State& s = state();
    const NumberRead number = whole_number(fields[2], NumberRule::Digits32);
    if (!number || number.value == 0 || number.value > 0x7F) {
        error("%s strtok failed parsing 'MessageNumber' tag", kHead);
        s.lists.message_handled();
        return;
    }
    const gwskel::Section& section = gateway.low(index).Gateway;
    const int i = static_cast<int>(index);
    bool ack = fields[1] == "1";
    t_hesanxcommand message;
    hesanxcommandstaticinit(message, i, static_cast<uint8_t>(number.value), fields[4], kListener,
                            section.Section_Id);
    t_hesanxcommand match;
    if (const auto found = s.lists.take_answer(message))
        match = *found;
    else
        // A message nobody asked for is taken as the answer to a poll.
        hesanxcommandstaticinit(match, i, message.Command, "MISSING REQUEST", kPoll, section.Section_Id);
    // A 0x3C request's payload carries the user code.
    info("REQUEST - %d - %X - %s - %s", match.CommunicationSectionId, static_cast<unsigned>(match.Command),
         match.Command == kAreaWithCode ? "" : match.Payload.c_str(), match.Source.c_str());
    info("RESPONSE - %d - %X - %s - %s", message.CommunicationSectionId, static_cast<unsigned>(message.Command),
         message.Payload.c_str(), message.Source.c_str());
    if (match.Source == kPoll) {
        if (match.Gatewaytohesanx_Inx == i) {
            switch (message.Command) {
                case kZoneStatus: zone_step(message, fields[3], section); break;
                case kAreaStatus: area_step(message, fields[3], section); break;
                case kSystemStatus: warning_step(message, fields[3], section); break;
                case kZoneSnapshot:
                case kAreaSnapshot: break;
                case kPositiveAck:
                case kNegativeAck:
                case kRejected: ack_line(message.Command, nullptr); break;
                default:
                    // The panel waits for its acknowledgement whatever the gateway makes of the message.
                    error("%s error: HESANX command '%X' unsupported, discard them and proceed with FSM evaluation 1",
                          kHead, static_cast<unsigned>(message.Command));
                    acknowledge(gateway, index);
                    ack = false;
                    break;
            }
            if (ack) {
                verbose_info("HNXG: Central Warning response received(polling), sending the ack datagram");
                acknowledge(gateway, index);
            }
        }
    } else if (match.Source == kSocket) {
        switch (message.Command) {
            case '<':
            case '=':
            case '>':
                verbose_info("HNXG: Partition management response received, notifying new status byte to FSMCore if "
                             "needed");
                break;
            case kPositiveAck:
            case kNegativeAck:
            case kRejected: ack_line(message.Command, &match); break;
            default:
                error("%s error: HESANX command '%c' unsupported, discard them and proceed with FSM evaluation 2 - "
                      "source %s ",
                      kHead, static_cast<char>(message.Command), match.Source.c_str());
                break;
        }
    }
    s.lists.message_handled();
}

constexpr gwskel::ListenerKind kListenerKinds[] = {
    {"RECDGRAM", kFields, message_line},
};

// Any read from a listener ends the wait, also a line that could not be read.
void unhandled_line(gwskel::Gateway&, size_t) { state().lists.message_handled(); }

// ---- The idle step ---------------------------------------------------------------------------------

bool loaded(size_t phase) {
    const State& s = state();
    if (phase == hnxg::kWarningPhase) return true;  // the system status is read whether or not warnings are loaded
    if (phase == hnxg::kZonePhase) return !s.zones.empty();
    if (phase == hnxg::kAreaPhase) return !s.areas.empty();
    return false;
}

void queue_poll(gwskel::Gateway& gateway, size_t phase) {
    State& s = state();
    const std::optional<size_t> target = msggw::poll_section(gateway);
    if (!target) return;
    uint8_t number = kSystemRequest;
    std::string payload;
    const char* failure = "a Warning Read Polling request, waiting for the next one to update central status";
    if (phase == hnxg::kZonePhase) {
        number = kZoneRequest;
        payload = std::to_string(s.zones[s.zone_next].Zone_Number);
        s.zone_next = (s.zone_next + 1) % s.zones.size();
        failure = "a Read Status Polling request, waiting for the next one to update zone status";
    } else if (phase == hnxg::kAreaPhase) {
        number = kAreaRequest;
        payload = std::to_string(s.areas[s.area_next].Partition_Number);
        s.area_next = (s.area_next + 1) % s.areas.size();
        failure = "a Read Status Polling request, waiting for the next one to update partition status";
    }
    t_hesanxcommand record;
    hesanxcommandstaticinit(record, static_cast<int>(*target), number, payload, kPoll,
                            gateway.low(*target).Gateway.Section_Id);
    if (s.lists.enqueue_polling(record) != 0) error("%s error enqueueing %s", kHead, failure);
}

void idle_step(gwskel::Gateway& gateway) {
    retry_pending();
    msggw::idle_step(
        state().lists, loaded,
        [&](const t_hesanxcommand& r) {
            if (const auto section = msggw::section_at(gateway, r.Gatewaytohesanx_Inx))
                hesanx_ejectCommandToSpeaker(gateway, *section, r.Command, r.Payload);
        },
        [&](size_t phase) { queue_poll(gateway, phase); });
}

// ---- Start and stop -------------------------------------------------------------------------------

void started(gwskel::Gateway& gateway) {
    State& s = state();
    const std::vector<t_hesanxgateway> sections = msggw::section_records(gateway);
    int count = 0;
    retrive_hesanx_zones(kHesanxZonesView, s.zones, count, s.zone_first, s.zone_last, sections);
    debug("Zones number:%d min:%d max:%d", count, s.zone_first, s.zone_last);
    count = 0;
    retrive_hesanx_partitions(kHesanxAreasView, s.areas, count, s.area_first, s.area_last, sections);
    debug("Partitions number:%d min:%d max:%d", count, s.area_first, s.area_last);
    count = 0;
    retrive_hesanx_centralwarnings(kHesanxCentralWarningsView, s.warnings, count, s.warning_first, s.warning_last,
                                   sections);
    debug("Central warning number:%d min:%d max:%d", count, s.warning_first, s.warning_last);

    const int names = msggw::section_names(gateway, "HESANX", kHesanxSectionsRoom, s.names);
    debug("Communication sections number:%d", names);

    // A zone's byte starts as the core holds it; areas and warnings start at
    // 0xFF, so that their first answers are reported.
    const auto known = [](auto& reports, const auto& table) {
        reports.assign(table.size(), gwskel::ReportOnChange<uint8_t>(msggw::kReportPace));
        for (size_t i = 0; i < table.size(); ++i) reports[i].known(table[i].Status_Byte);
    };
    known(s.zone_reports, s.zones);
    known(s.area_reports, s.areas);
    known(s.warning_reports, s.warnings);
    out_map_hesanx();
}

// The lists go before the children do.
void stopping(gwskel::Gateway&) {
    State& s = state();
    s.lists = make_hesanxlists();
}

constexpr msggw::Names kNames{"HESANXGateway", "HESANXGatewayutil", "hesanx", "HESANX", "HESANX device",
                               "listen/speak with HESANX intrusion system, restart it... ", "HESANX bus listener",
                               "HESANXGateway->hesanxgateway_sigkeep_handler", "HNXG", "parse_hesanx_table"};

gwskel::Traits make_traits() {
    gwskel::Traits t = msggw::traits(kNames, hnxg::kPassFloorUs);
    t.read_settings = parse_hesanxconf_table;
    t.socket_file = &ghvra_hesanxcommand_socket_file;
    t.loop_timeout = &ghvra_hesanxloop_timeout;
    t.polling = idle_step;
    t.property_table = &kPropertyTable;
    t.started = started;
    t.kinds = kLinkKinds;
    t.restart_counters = kCounters;
    t.code_base = hnxg::kBase;
    t.grammar.tags = kTags;
    t.malformed_code = hnxg::kMalformed;
    t.section_request = gwskel::Traits::SectionRequest{.served_word = kSendCommand, .serve = serve_command};
    t.listener_kinds = kListenerKinds;
    t.unhandled_line = unhandled_line;
    t.stopping = stopping;
    return t;
}

const gwskel::Traits kTraits = make_traits();

}  // namespace

const gwskel::Traits& hesanx_gateway_traits() { return kTraits; }

void perform_HESANXGateway(pid_t /*watchdog_process*/, int custom_process_id) {
    debug("entering HESANXGatewayutil->perform_HESANXGateway");
    static gwskel::Gateway gateway(kTraits);
    gateway.run(custom_process_id);
}

int hesanxcommandstaticinit(t_hesanxcommand& record, int gateway_index, uint8_t messagenumber,
                            std::string_view payload, std::string_view source, int communicationsection) {
    record = {gateway_index, messagenumber, std::string(payload), std::string(source), communicationsection};
    return 0;
}

int hesanxcommandstaticfree(t_hesanxcommand* record) {
    if (record == nullptr) return -1;
    *record = {-1, 0, {}, {}, -1};
    return 0;
}

bool hesanxcommand_same(const t_hesanxcommand& a, const t_hesanxcommand& b) {
    return msggw::same_command(a, b, &t_hesanxcommand::Gatewaytohesanx_Inx);
}

bool hesanxcommand_answers(const t_hesanxcommand& request, const t_hesanxcommand& message) {
    return request.CommunicationSectionId == message.CommunicationSectionId &&
           request.Command == message.Command + kAnswerOffset;
}

t_hesanxlists make_hesanxlists() {
    return t_hesanxlists({hesanxcommand_same, hesanxcommand_answers, true}, hnxg::kPhases, hnxg::kWarningPhase);
}

int hesanxqueue_enqueueelement(std::list<t_hesanxcommand>& list, const t_hesanxcommand& record) {
    return msggw::enqueue_element(list, record);
}

int hesanxqueue_dequeueelement(std::list<t_hesanxcommand>& list, t_hesanxcommand* out) {
    return msggw::dequeue_element(list, out, hesanxcommand_same);
}

int hesanxlist_addelement(t_hesanxlists& lists, const t_hesanxcommand& record) {
    return msggw::add_element(lists, record);
}

t_hesanxcommand hesanxlist_getelement(t_hesanxlists& lists, uint8_t messagenumber, int communicationsection) {
    t_hesanxcommand message;
    hesanxcommandstaticinit(message, -1, messagenumber, "", kListener, communicationsection);
    t_hesanxcommand none;
    hesanxcommandstaticfree(&none);
    return msggw::answered_or(lists, message, none);
}

int hesanx_ejectCommandToSpeaker(gwskel::Gateway& gateway, size_t section, uint8_t messagenumber,
                                 std::string_view payload) {
    std::string line = "RECDGRAM|";
    line += static_cast<char>(messagenumber);
    line += '|';
    // The payload of 0x3C carries the user code.
    const bool secret = messagenumber == kAreaWithCode;
    info("Sending command to speaker <%s%s>", line.c_str(), secret ? "" : std::string(payload).c_str());
    line.append(payload).append("\n");
    return gateway.post_to_speaker(section, line);
}

int hesanx_communication_level_startup(const std::string& name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(name, static_cast<size_t>(inx), startup_kind);
}
void hesanxsuitecheck() { gwskel::running().suitecheck(); }
void hesanxsuiteterminate() { gwskel::running().suiteterminate(); }
void hesanxsuitekill() { gwskel::running().suitekill(); }

long get_hesanx_request_id() {
    // The skeleton counts the passes; its readers see them fold back to 0 after 499999.
    return gwskel::running().requests_served() % 500000L;
}

void out_map_hesanx() {
    const State& s = state();
    info(" ---- Zone list -----");
    for (size_t i = 0; i < s.zones.size() && i < 192; ++i)
        info("Zone %d, ZoneNum %ld", s.zones[i].Zone_Number, s.zones[i].Zone_Id);
    info("\n ---- Area list -----");
    for (size_t i = 0; i < s.areas.size() && i < 8; ++i)
        info("Area %d, AreaNum %ld", s.areas[i].Partition_Number, s.areas[i].Partition_Id);
    info("\n ---- Centralwarning list -----");
    for (size_t i = 0; i < s.warnings.size() && i < 88; ++i)
        info("CentralWarning %d, CentralWarningNum %ld", s.warnings[i].Warning_Number, s.warnings[i].Warning_Id);
}
