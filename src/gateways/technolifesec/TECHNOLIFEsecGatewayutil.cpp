// The Technolife security gateway process (see TECHNOLIFEsecGatewayutil.h): the shared panel gateway
// (panel_gateway.h) with this family's record (its types, texts, answer codes,
// codec functions and the steps where the panels differ), its link kinds,
// and the family's named functions over the rings and the running gateway.
#include "TECHNOLIFEsecGatewayutil.h"

#include <unistd.h>

#include <array>
#include <chrono>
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
#include "panel_gateway.h"
#include "report_on_change.h"
#include "securforce_command_records.h"
#include "securforce_partition_flags.h"
#include "whole_number.h"

namespace {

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

// ---- The family on the shared panel gateway ------------------------------------------------------------

struct TechnolifesecFamily {
    using Zone = t_technolifeseczone;
    using Partition = t_technolifesecpartition;
    using Warning = t_technolifeseccentralwarning;
    using Command = t_technolifeseccommand;
    using Ring = t_technolifeseccommandqueue;
    static constexpr int Command::*kIndex = &Command::Gatewaytotechnolifesec_Inx;

    static constexpr const char* kHead = "TECHNOLIFEsecGatewayutil->perform_TECHNOLIFEsecGateway";
    static constexpr const char* kFile = "TECHNOLIFEsecGatewayutil";
    static constexpr const char* kUtilFile = "TECHNOLIFEsecutil";
    static constexpr const char* kLower = "technolifesec";
    static constexpr const char* kUpper = "TECHNOLIFEsec";
    static constexpr const char* kTag = "TLSG";
    static constexpr const char* kSectionType = "TECHNOLIFEsec";
    static constexpr const char* kLoader = "parse_technolifesec_table";
    static constexpr const char* kPollingProperty = "HVRA_TECHNOLIFEsec_ENABLEPOLLING";
    static constexpr std::string_view kSendCommand = "SENDTECHNOLIFEsecCOMMANDDATAGRAM";
    static constexpr const char* kSocketSource = "TECHNOLIFEsecGWSOCKET";
    static constexpr const char* kPollSource = "TECHNOLIFEsecGW";
    static constexpr gwskel::RingNames kRingNames{"TECHNOLIFEsecGatewayutil", "technolifesec"};
    static constexpr const char* kZonesRView = kTechnolifesecZonesRView;
    static constexpr const char* kZonesFView = kTechnolifesecZonesFView;
    static constexpr const char* kAreasView = kTechnolifesecAreasView;
    static constexpr const char* kWarningsView = kTechnolifesecWarningsView;

    static constexpr int kZoneLowStart = 136;
    static constexpr int kWarningLowStart = 64;
    static constexpr size_t kRadioMapped = 72;
    static constexpr size_t kWiredMapped = 136;

    static constexpr int kBase = tlsg::kBase;
    static constexpr int kQueued = tlsg::kQueued;
    static constexpr int kRequestNotServed = tlsg::kRequestNotServed;
    static constexpr int kNoSection = tlsg::kNoSection;
    static constexpr int kUnresolved = tlsg::kUnresolved;
    static constexpr int kCommandNotServed = tlsg::kCommandNotServed;
    static constexpr int kRingFull = tlsg::kRingFull;
    static constexpr uint8_t kRequestIndicator = tlscodec::kShort;
    static constexpr uint8_t kAnswerIndicator = tlscodec::kLong;

    static constexpr std::string_view kResetStatusIds = fsmreq::RESETALLTECHNOLIFEsecPARTITIONIDSTATUSID;
    static constexpr panelgw::ReportRow kReportRows[] = {
        {fsmreq::RECEIVETECHNOLIFEsecZONERCHANGE,
         "TECHNOLIFEsecGatewayutil->perform_TECHNOLIFEsecGateway error notifying incoming zoneR status change to fsmcore - "
         "exit code %d",
         true},
        {fsmreq::RECEIVETECHNOLIFEsecZONEFCHANGE,
         "TECHNOLIFEsecGatewayutil->perform_TECHNOLIFEsecGateway error notifying incoming zoneF status change to "
         "fsmcore",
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
    static constexpr const char* kZoneAnswerTexts[] = {
        "TLSG: Zone status read R response received (polling), calculate new status bytes",
        "TLSG: ZoneR status alarm read R response received (polling), calculate new status bytes",
        "TLSG: ZoneF status read response received (polling), calculate new status bytes",
        "TLSG: ZoneF mem alarm read response received (polling), calculate new status bytes",
    };

    static void texts(gwskel::Traits& t) {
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
        t.property_table = &kPropertyTable;
        t.kinds = kLinkKinds;
    }

    static void init_command(Command& record, int index, uint8_t address, char type, char command,
                             std::string_view payload, std::string_view source, int section_id) {
        technolifeseccommandstaticinit(record, index, address, type, command, payload, source, section_id, false, -1);
    }
    static int enqueue(Ring& q, const Command& record) { return technolifesecqueue_enqueueelement(q, record); }
    static void clean(Ring& q, int64_t now) { technolifesecqueue_cleanqueue(q, now); }
    static void check_response(Ring& q, char type, char command, int cs_id) {
        technolifesecqueue_checkresponsearrived(q, type, command, cs_id);
    }
    static int section_id_from_name(std::string_view name, std::span<const communication_section> sections) {
        return retrieve_technolifeseccommunicationsectionidfromname(name, sections);
    }
    static int partition_number_from_id(long id, std::span<const Partition> partitions) {
        return retrieve_technolifesecpartitionnumberfrompartitionid(id, partitions);
    }
    static std::string partition_payload(int number, const std::string& letter, int value) {
        const uint8_t byte = buildtechnolifesecpartitionmanagementdatagrampayload(number, letter, value, 0, 1);
        return tlscodec::to_hex(std::span(&byte, 1));
    }

    static void load_zones(const char* view, std::vector<Zone>& table, int& count, int& low, int& high,
                           std::span<const gwskel::Section> sections) {
        retrive_technolifesec_zones(view, table, count, low, high, sections);
    }
    static void load_partitions(const char* view, std::vector<Partition>& table, int& count, int& low, int& high,
                                std::span<const gwskel::Section> sections) {
        retrive_technolifesec_partitions(view, table, count, low, high, sections);
    }
    static void load_warnings(const char* view, std::vector<Warning>& table, int& count, int& low, int& high,
                              std::span<const gwskel::Section> sections) {
        retrive_technolifesec_centralwarnings(view, table, count, low, high, sections);
    }

    static int decode_zone(bool radio, bool memory, int length, const std::string& payload, int zone, int low,
                           int high, uint8_t& status, uint8_t& alarm) {
        if (!memory)
            return radio ? technolifeseczonestatusR_decode_payload(length, payload, zone, low, high, status)
                         : technolifeseczonestatusF_decode_payload(length, payload, zone, low, high, status);
        return radio ? technolifeseczoneRmemalarm_decode_payload(length, payload, zone, low, high, status, alarm)
                     : technolifeseczoneFmemalarm_decode_payload(length, payload, zone, low, high, status, alarm);
    }
    // A radio zone that does not decode keeps its byte; a wired one ends the
    // answer, as the panel's wired answers are whole or useless.
    static bool zone_failure_ends(bool radio, bool) { return !radio; }
    static void log_zone_failure(const char* head, bool, bool memory, const std::string& payload, int rc) {
        error("%s error decoding incoming zoneF %sstatus payload '%s' - exit code %d", head, memory ? "alarm " : "",
              payload.c_str(), rc);
    }
    static void log_zone_unchanged(const char* head, bool radio, bool memory, int zone, uint8_t status,
                                   uint8_t old) {
        if (radio && !memory)
            debug("%s zoneR %d status R %d unchanged (%d), skip notification to fsmcore", head, zone, status, old);
        else
            debug("%s zone%c %d status %d unchanged (%d), skip notification to fsmcore", head, radio ? 'R' : 'F',
                  zone, status, old);
    }
    static void log_zone_calculated(bool radio, bool memory, int zone) {
        if (radio && !memory)
            verbose_info("TLSG: Zone status read R new status byte calculated successfully for zoneR %d", zone);
        else if (radio)
            verbose_info("TLSG: Zone mem alarm read new status byte calculated successfully for zoneR %d", zone);
        else if (!memory)
            verbose_info("TLSG: ZoneF status read new status byte calculated successfully for zone %d", zone);
        else
            verbose_info("TLSG: ZoneF mem alarm read new status byte calculated successfully for zone %d", zone);
    }
    static int decode_partition(int length, const std::string& payload, int partition, int low, int high,
                                uint8_t* status, int* status_id) {
        return technolifesecpartition_decode_payload(length, payload, partition, low, high, status, status_id);
    }
    static int decode_warning(int length, const std::string& payload, int warning, int low, int high,
                              uint8_t& state) {
        return technolifesecwarning_decode_payload(length, payload, warning, low, high, state);
    }

    // Bytes 4 to 6 of the warning answer (warnings 25 to 48) flag the
    // partitions of the answering section by their number (bit number - 1),
    // when a warning changed.
    static constexpr size_t kWarningFlagsPayload = 14;
    static constexpr bool kWarningFlagsOnChange = true;
    static void warning_flags(std::string_view payload, const char* head, int number, uint8_t& status) {
        static constexpr paneldec::PartitionFlag kFlags[] = {
            {4, 0x10, "READY", "NOT READY"},
            {6, 0x20, "HAS ANOMALIES", "HAS NOT ANOMALIES"},
            {5, 0x80, "EXCLUDED", "NOT EXCLUDED"},
        };
        paneldec::take_partition_flags(payload, head, number, status, kFlags);
    }

    static std::string poll_payload(char command, int, int, int, int) {
        // The status reads ask for kind "A" (alarm) only; the list has that one letter.
        return command == 'R' || command == 'F' ? "A" : "00";
    }
    static void log_poll(const char* head, const char* sending, char command, const std::string& payload) {
        if (command == 'R' || command == 'F')
            verbose_info("%s: %s for '%s'", head, sending, payload.c_str());
        else
            verbose_info("%s: %s", head, sending);
    }
};

using Gateway = panelgw::PanelGateway<TechnolifesecFamily>;

}  // namespace

const gwskel::Traits& technolifesec_gateway_traits() { return Gateway::traits(); }

void perform_TECHNOLIFEsecGateway(pid_t /*watchdog_process*/, int custom_process_id) {
    Gateway::perform(custom_process_id);
}

void parse_technolifesec_table(const std::string& tablename,
                               std::vector<t_technolifesecgateway>& technolifesecgateways, int& count,
                               int custom_process_id) {
    Gateway::parse_table(tablename, technolifesecgateways, count, custom_process_id);
}

const char* get_technolifesecproperty_byname(const char* name, const gwskel::Section& gateway) {
    return gwskel::property_byname(gateway, name);
}

int technolifeseccommandstaticinit(t_technolifeseccommand& record, int index, uint8_t address, char type, char command,
                                std::string_view payload, std::string_view source, int section_id, bool sent,
                                int64_t timestamp) {
    return panelrecords::fill(record, index, address, type, command, payload, source, section_id, sent, timestamp);
}

int technolifeseccommandstaticfree(t_technolifeseccommand* record) {
    return panelrecords::release<t_technolifeseccommandqueue>(record);
}

int technolifesecqueue_enqueueelement(t_technolifeseccommandqueue& q, const t_technolifeseccommand& record) {
    return q.enqueue(record);
}

int technolifesecqueue_dequeueelement(t_technolifeseccommandqueue& q, t_technolifeseccommand* out, int64_t now) {
    return panelrecords::dequeue_copy(q, out, now);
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

t_technolifeseccommand technolifeseclist_getelement(t_technolifesecrequestlist& list, char type, char command,
                                                    int cs_id) {
    return panelgw::take_answered(list, type, command, cs_id, t_technolifeseccommandqueue::free_record());
}

int check_technolifesec_centralwarningaffectpartition(std::string_view payload, int section_id) {
    return Gateway::check_warning_flags(payload, section_id);
}

int technolifesec_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
void technolifesecsuitecheck() { gwskel::running().suitecheck(); }
void technolifesecsuiteterminate() { gwskel::running().suiteterminate(); }
void technolifesecsuitekill() { gwskel::running().suitekill(); }

long get_technolifesec_request_id() {
    return panelrecords::request_id();
}

void out_map_technolifesec() { Gateway::out_map(); }
