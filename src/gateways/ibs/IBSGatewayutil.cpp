// The IBS gateway process (see IBSGatewayutil.h): its traits on the gateway
// skeleton, its command handler and the values its listeners report.
#include "IBSGatewayutil.h"

#include <unistd.h>

#include <array>
#include <optional>
#include <string>

#include "IBSModules.h"
#include "bus_child_launchers.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "gateway_requests.h"
#include "logging.h"
#include "unsupported_body.h"
#include "process_kit.h"

namespace {

constexpr const char* kHead = "IBSGatewayutil->perform_IBSGateway";

// ---- Listener lines -----------------------------------------------------------------------------

// Sends the channel's view when the core still owes it an answer; a channel
// waiting for a command's effect is unlocked once the core took its report.
void deliver(ibschannel& channel, const IbsReport& report) {
    if (!channel.report.due()) return;
    const int code = report(channel.ObjectId, *channel.report.view());
    // A core that keeps refusing leaves one line per change of its answer.
    if (channel.report.answered(code) && code != 0)
        error("IBSGateway->perform_IBSGateway error notifying incoming datagram to fsmcore");
    if (code == 0 && channel.Status == 2) channel.Status = 1;
}

// One channel's value from the line's data: reported when it changed, or
// when the channel still waits for the effect of a command.
void update_channel(ibschannel& channel, const ibsmodule& module, int32_t record_type,
                    std::span<const uint8_t, ibs::kDataBytes> data, const IbsReport& report) {
    ibs::Notes notes;
    const ibs::Decoded decoded = ibs::ibs_decode_payload(channel.ChannelNum, channel.DataType, record_type, data, &notes);
    log_notes(notes);
    if (decoded.result != 0 || !decoded.value) return;
    const std::string& value = *decoded.value;
    // The value the plant was loaded with is the core's own.
    if (!channel.report.delivered()) channel.report.known(channel.CurrentValue);
    if (value != channel.CurrentValue) {
        channel.CurrentValue = value;
        channel.report.observe(value);
        deliver(channel, report);
        return;
    }
    verbose_debug("Current payload value '%s' equal to stored one '%s' for module %s, channel %d, no notification to "
                  "FSMCore needed",
                  value.c_str(), channel.CurrentValue.c_str(), module.ModuleNum.c_str(), channel.ChannelNum);
    if (channel.Status != 2) return;
    info("Current object's status id is %d (waiting), notify incoming datagram to unlock the object", channel.Status);
    // Owed although the core holds the value: the report is what unlocks the object.
    channel.report = gwskel::ReportOnChange<std::string>(std::chrono::seconds(1));
    channel.report.observe(value);
    deliver(channel, report);
}

void remote_controller(ibsmodule& module, const ibs::Address& source, std::span<const uint8_t, ibs::kDataBytes> data,
                       const IbsReport& report) {
    if (!module.RemoteControllerEnabled || module.RemoteController.empty()) {
        warning("Module branch %d, node %d not loaded into IBS! plant configuration to support  remote controller, "
                "skip incoming datagram",
                source.branch, source.node);
        return;
    }
    ibschannel& channel = module.RemoteController.front();
    switch (data[0]) {
        case 1:  // pressed: every press is reported, also of the key stored
            channel.Status = 2;
            update_channel(channel, module, 0, data, report);
            return;
        case 0:  // released: an event of its own, not a value owed (README)
            channel.Status = 1;
            if (report(channel.ObjectId, "0") != 0)
                error("IBSGateway->perform_IBSGateway error notifying incoming datagram to fsmcore");
            return;
        case 2:
            debug("%s EventState field of IBS/CAN bus payload %d (repeat) is unsupported for marovex supervision "
                  "protocol, skip",
                  kHead, data[0]);
            return;
        default:
            warning("%s EventState field of IBS/CAN bus payload %d is unsupported for IBS! protocol, skip", kHead,
                    data[0]);
    }
}

}  // namespace

void ibs_listener_line(ibsplant& plant, std::span<const std::string_view> fields, const IbsReport& report) {
    ibs::Notes notes;
    const auto source = ibs::convert_hexstringtoibsaddress(fields[1], &notes);
    log_notes(notes);
    if (!source) {
        error("%s error converting source address of the current datagram from ibs listener", kHead);
        return;
    }
    ibsmodule& module = plant.at(source->branch, source->node);
    if (!module.Enabled) {
        warning("Module branch %d, node %d not loaded into IBS! plant configuration, skip incoming datagram",
                source->branch, source->node);
        return;
    }
    notes.clear();
    const int32_t length = ibs::convert_hexstringtoibsdatalength(fields[4], &notes);
    log_notes(notes);
    if (length < 0) {
        error("%s error converting data length of the current datagram from ibs listener", kHead);
        return;
    }
    notes.clear();
    const int32_t record_type = ibs::convert_hexstringtoibsdatarecordtype(fields[3], &notes);
    log_notes(notes);
    if (record_type < 0) {
        error("%s error converting record type of the current datagram from ibs listener", kHead);
        return;
    }
    notes.clear();
    const auto payload = ibs::convert_hexstringtoibspayload(fields[5], &notes);
    log_notes(notes);
    if (!payload) {
        error("%s error converting payload of the current datagram from ibs listener into byte array", kHead);
        return;
    }
    const std::span<const uint8_t, ibs::kDataBytes> data(payload->data(), ibs::kDataBytes);
    std::vector<ibschannel>* list = nullptr;
    switch (record_type) {
        case 25:
        case 26: list = &module.InputChannels; break;
        case 39:
        case 40: list = &module.OutputChannels; break;
        case 0:
            switch (data[1]) {
                case 11: list = &module.InputDigitalChannels; break;
                case 13:
                    if (data[0] != 1) {
                        error("%s error managing events: event code %d must be in the 'StartEvent (1)' status not in "
                              "the current %d",
                              kHead, data[1], data[0]);
                        return;
                    }
                    list = &module.InputAnalogChannels;
                    break;
                case 14: list = &module.OutputDigitalChannels; break;
                case 15: remote_controller(module, *source, data, report); return;
                case 16: list = &module.OutputAnalogChannels; break;
                case 0:
                case 12:
                case 20:
                case 30:
                    warning("%s EventType field of IBS/CAN bus payload %d is unsupported for marovex supervision, skip",
                            kHead, data[1]);
                    return;
                default: return;
            }
            break;
        default:
            error("IBSGateway->perform_IBSGateway error: RecordType '%s' is not among the IBS! protocol supported ones",
                  std::string(fields[3]).c_str());
            return;
    }
    for (ibschannel& channel : *list) update_channel(channel, module, record_type, data, report);
}

void ibs_owed_reports(ibsplant& plant, const IbsReport& report) {
    for (ibsmodule& module : plant.modules())
        for (auto* list : {&module.InputChannels, &module.OutputChannels, &module.InputDigitalChannels,
                           &module.OutputDigitalChannels, &module.InputAnalogChannels, &module.OutputAnalogChannels})
            for (ibschannel& channel : *list) deliver(channel, report);
}

namespace {

// The process's plant, filled once when the children of every section run.
ibsplant& plant() {
    static ibsplant table;
    return table;
}

void load_plant(gwskel::Gateway& gateway) {
    if (gateway.sections() == 0) return;
    if (load_ibsplant_configuration(gateway.low(0).Gateway.Section_Id, plant()) != 0)
        error("%s error loading IBS! plant configuration", kHead);
    else
        info("[hvrad] IBSGateway plant configuration load successfully from database");
}

constexpr std::string_view kValueFields[] = {"Request", "Source", "Destination", "RecordType", "DataLength", "Payload"};

int report_to_core(int64_t object_id, const std::string& value) {
    std::array<hvrad_fsmparam, 2> params;
    params[0].assign(std::to_string(object_id));
    params[1].assign(value);
    const int code =
        fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::RECEIVEIBSDATAGRAM, params, nullptr, FSMCORE_WAITTIME);
    prockit::short_pause(std::chrono::microseconds{5});
    return code;
}

void received_values(gwskel::Gateway& /*gateway*/, size_t /*section*/, std::span<const std::string_view> fields) {
    ibs_listener_line(plant(), fields, report_to_core);
}

void owed_reports(gwskel::Gateway& /*gateway*/) { ibs_owed_reports(plant(), report_to_core); }

constexpr gwskel::ListenerKind kListenerKinds[] = {
    {"RECDGRAM", kValueFields, received_values},
};

constexpr std::string_view kCounters[] = {"SERIAL"};
constexpr gwskel::LinkKind kLinkKinds[] = {
    {kIbsCanSerial, &bus_child_launcher("start_IBSListenerSERIAL"), perform_module_ibslistener_CAN_SERIAL,
     &bus_child_launcher("start_IBSSpeakerSERIAL"), perform_module_ibsspeaker_CAN_SERIAL, 0},
};

// ---- Command protocol ---------------------------------------------------------------------------
constexpr std::string_view kSendWord = gwreq::SENDIBSSETDATAGRAM;
constexpr gwrequest::TagRow kTags[] = {
    {"SectionName: ", "Section"},
    {"DestinationDevice: ", "DestinationDevice"},
    {"DestinationChannel: ", "DestinationChannel"},
    {"DestinationType: ", "DestinationType"},
    {"DataType: ", "DataType"},
    {"Payload: ", "Payload"},
};
enum Tag : size_t { kSection, kDevice, kChannel, kDeviceType, kDataType, kPayload };

// Logged by the skeleton; the address and the payload are checked before the section is looked up.
int serve_command(gwskel::Gateway& gateway, const gwrequest::Request& request) {
    const auto& v = request.values;
    ibs::Notes notes;
    const auto address = ibs::convert_hexstringtoibsaddress(v[kDevice], &notes);
    log_notes(notes);
    if (!address) {
        error("%s error: 'DestinationDevice' tag is not a valid Ibs Address", kHead);
        return ibsg::kBadAddress;
    }
    notes.clear();
    const auto encoded = ibs::ibs_encode_payload(v[kChannel], v[kDeviceType], v[kDataType], v[kPayload], &notes);
    log_notes(notes);
    if (!encoded) {
        error("%s error: 'Payload' tag is not valid for given Ibs Data Type", kHead);
        return ibsg::kBadPayload;
    }
    const gwskel::Gateway::OpenedSection opened = gateway.open_section(request);
    if (!opened.section) return opened.code;
    const std::string line = "SETVALUE|" + v[kDevice] + "|" + encoded->record_type + "|" + encoded->data_length + "|" +
                             encoded->payload + "\n";
    const int code = gateway.post_to_speaker(*opened.section, line);
    if (code == ibsg::kPosted)
        debug("%s datagram successfully posted onto speaker of the selected communication section", kHead);
    return code;
}

// ---- The traits ---------------------------------------------------------------------------------
const std::string kPropertyTable = "HVRA_IBS_CONFIGURATION";

gwskel::Traits make_traits() {
    gwskel::Traits t;
    t.process_name = "IBSGateway";
    t.file = "IBSGatewayutil";
    t.bus = "ibs";
    t.bus_upper = "IBS";
    t.ways_of = "IBS/CAN bus";
    t.ways_for = "IBS/CAN bus";
    t.children_of = "listen/speak with IBS/CAN bus, restart them if needed... ";
    t.listener_label = "IBS/CAN bus listener";
    t.select_head = "IBSGateway->perform_IBSGateway";
    t.keepalive_head = "IBSGateway->ibsgateway_sigkeep_handler";
    t.read_settings = parse_ibsconf_table;
    t.socket_file = &ghvra_ibscommand_socket_file;
    t.loop_timeout = &ghvra_ibslisteners_timeout;
    t.timeout_unit = gwskel::TimeoutUnit::Seconds;
    t.idle_tag = "IBSG";
    t.section_type = kIbsCanSerial;
    t.property_table = &kPropertyTable;
    t.max_sections = kIbsSections;
    t.loader = "parse_ibs_table";
    t.started = load_plant;
    t.each_pass = owed_reports;
    t.kinds = kLinkKinds;
    t.restart_rule = gwskel::RestartRule::ExactName;
    t.restart_counters = kCounters;
    t.prefix = "IBSG";
    t.digits = 4;
    t.code_base = ibsg::kBase;
    t.grammar.tags = kTags;
    t.section_request = gwskel::Traits::SectionRequest{.served_word = kSendWord, .serve_first = serve_command};
    t.listener_kinds = kListenerKinds;
    t.reassembly_bytes = 16384;
    return t;
}

const gwskel::Traits kTraits = make_traits();

}  // namespace

const gwskel::Traits& ibs_gateway_traits() { return kTraits; }

#ifndef HVRA_X86
// The x86 build's body is its loop (src/x86).
void perform_IBSGateway(pid_t /*watchdog_process*/) {
    gwskel::unsupported_in_this_version("IBSGatewayutil->perform_IBSGateway");
}
#endif

int ibs_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
void ibssuitecheck() { gwskel::running().suitecheck(); }
void ibssuiteterminate() { gwskel::running().suiteterminate(); }
void ibssuitekill() { gwskel::running().suitekill(); }
long get_ibs_request_id() {
    debug("entering IBSGatewayutil->get_ibs_request_id");
    const long id = gwskel::running().requests_served() % 2147483647L;
    debug("exiting IBSGatewayutil->get_ibs_request_id");
    return id;
}
