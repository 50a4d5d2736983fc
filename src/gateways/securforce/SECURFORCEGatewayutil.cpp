// The Securforce gateway process (see SECURFORCEGatewayutil.h): the shared panel gateway
// (panel_gateway.h) with this family's record (its types, texts, answer codes,
// codec functions and the steps where the panels differ), its link kinds,
// and the family's named functions over the rings and the running gateway.
#include "SECURFORCEGatewayutil.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>

#include "SECURFORCEModules.h"
#include "bus_child_launchers.h"
#include "communication_sections.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "gateway_requests.h"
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
const std::string kPropertyTable = "HVRA_SECURFORCE_CONFIGURATION";

// ---- Link kinds -----------------------------------------------------------------------------------

const int kNoListenPort = 0;
constexpr gwskel::SharedLink kEthernetLink{.way = gwskel::SharedLink::Way::Connect,
                                           .address_property = "HVRA_SECURFORCE_ETHERNET_ADDRESS",
                                           .port_property = "HVRA_SECURFORCE_ETHERNET_PORT",
                                           .least_port = 1024,
                                           .attempts = 1,
                                           .pause = std::chrono::microseconds(0),
                                           .keepalive = true,
                                           .retry_after = std::chrono::microseconds(5000000),
                                           .listen_port = &kNoListenPort};

constexpr gwskel::LinkKind kLinkKinds[] = {
    {"SECURFORCESERIAL", &bus_child_launcher("start_SECURFORCEListenerSERIAL"), perform_module_securforcelistener_serial,
     &bus_child_launcher("start_SECURFORCESpeakerSERIAL"), perform_module_securforcespeaker_serial, 0},
    {"SECURFORCEETHERNET", &bus_child_launcher("start_SECURFORCEListenerETHERNET"),
     perform_module_securforcelistener_ethernet, &bus_child_launcher("start_SECURFORCESpeakerETHERNET"),
     perform_module_securforcespeaker_ethernet, 0, {}, &kEthernetLink},
};

// ---- The family on the shared panel gateway ------------------------------------------------------------

struct SecurforceFamily {
    using Zone = t_securforcezone;
    using Partition = t_securforcepartition;
    using Warning = t_securforcecentralwarning;
    using Command = t_securforcecommand;
    using Ring = t_securforcecommandqueue;
    static constexpr int Command::*kIndex = &Command::Gatewaytosecurforce_Inx;

    static constexpr const char* kHead = "SECURFORCEGatewayutil->perform_SECURFORCEGateway";
    static constexpr const char* kFile = "SECURFORCEGatewayutil";
    static constexpr const char* kUtilFile = "SECURFORCEutil";
    static constexpr const char* kLower = "securforce";
    static constexpr const char* kUpper = "SECURFORCE";
    static constexpr const char* kTag = "SFG";
    static constexpr const char* kSectionType = "SECURFORCE";
    static constexpr const char* kLoader = "parse_securforce_table";
    static constexpr const char* kPollingProperty = "HVRA_SECURFORCE_ENABLEPOLLING";
    static constexpr std::string_view kSendCommand = gwreq::SENDSECURFORCECOMMANDDATAGRAM;
    static constexpr const char* kSocketSource = "SECURFORCEGWSOCKET";
    static constexpr const char* kPollSource = "SECURFORCEGW";
    static constexpr gwskel::RingNames kRingNames{"SECURFORCEGatewayutil", "securforce"};
    static constexpr const char* kZonesRView = kSecurforceZonesRView;
    static constexpr const char* kZonesFView = kSecurforceZonesFView;
    static constexpr const char* kAreasView = kSecurforceAreasView;
    static constexpr const char* kWarningsView = kSecurforceWarningsView;

    static constexpr int kZoneLowStart = 248;
    static constexpr int kWarningLowStart = 98;
    static constexpr size_t kRadioMapped = 64;
    static constexpr size_t kWiredMapped = 248;

    static constexpr int kBase = sfg::kBase;
    static constexpr int kQueued = sfg::kQueued;
    static constexpr int kRequestNotServed = sfg::kRequestNotServed;
    static constexpr int kNoSection = sfg::kNoSection;
    static constexpr int kUnresolved = sfg::kUnresolved;
    static constexpr int kCommandNotServed = sfg::kCommandNotServed;
    static constexpr int kRingFull = sfg::kRingFull;
    static constexpr uint8_t kRequestIndicator = sfcodec::kRequest;
    static constexpr uint8_t kAnswerIndicator = sfcodec::kAnswer;

    static constexpr std::string_view kResetStatusIds = fsmreq::RESETALLSECURFORCEPARTITIONIDSTATUSID;
    static constexpr panelgw::ReportRow kReportRows[] = {
        {fsmreq::RECEIVESECURFORCEZONERCHANGE,
         "SECURFORCEGatewayutil->perform_SECURFORCEGateway error notifying incoming zoneR status change to fsmcore - "
         "exit code %d",
         true},
        {fsmreq::RECEIVESECURFORCEZONEFCHANGE,
         "SECURFORCEGatewayutil->perform_SECURFORCEGateway error notifying incoming zoneF status change to fsmcore - "
         "exit code %d",
         true},
        {fsmreq::RECEIVESECURFORCEPARTITIONCHANGE,
         "SECURFORCEGatewayutil->perform_SECURFORCEGateway error notifying incoming partition status change to "
         "fsmcore",
         false},
        {fsmreq::RECEIVESECURFORCECENTRALWARNINGCHANGE,
         "SECURFORCEGatewayutil->perform_SECURFORCEGateway error notifying incoming central warning status change to "
         "fsmcore",
         false},
        {fsmreq::UPDATESECURFORCEPARTITIONIDSTATUSID,
         "SECURFORCEGatewayutil->perform_SECURFORCEGateway error setting partition status_id to fsmcore", false},
    };
    static constexpr const char* kZoneAnswerTexts[] = {
        "SFG: Zone status read R response received (polling), calculate new status bytes",
        "SFG: ZoneR status alarm read R response received (polling), calculate new status bytes",
        "SFG: Zone status read F response received (polling), calculate new status bytes",
        "SFG: ZoneF status alarm read F response received (polling), calculate new status bytes",
    };

    static void texts(gwskel::Traits& t) {
        t.process_name = "SECURFORCEGateway";
        t.file = "SECURFORCEGatewayutil";
        t.bus = "securforce";
        t.bus_upper = "SECURFORCE";
        t.ways_of = "SECURFORCE device";
        t.ways_for = "SECURFORCE device";
        t.children_of = "listen/speak with SFGO ALARM intrusion system, restart it... ";
        t.listener_label = "SECURFORCE listener";
        t.lines_from = "securforce";
        t.keepalive_head = "SECURFORCEGateway->securforcegateway_sigkeep_handler";
        t.read_settings = parse_securforceconf_table;
        t.socket_file = &ghvra_securforcecommand_socket_file;
        t.loop_timeout = &ghvra_securforceloop_timeout;
        t.property_table = &kPropertyTable;
        t.kinds = kLinkKinds;
    }

    static void init_command(Command& record, int index, uint8_t address, char type, char command,
                             std::string_view payload, std::string_view source, int section_id) {
        securforcecommandstaticinit(record, index, address, type, command, payload, source, section_id, false, -1);
    }
    static int enqueue(Ring& q, const Command& record) { return securforcequeue_enqueueelement(q, record); }
    static void clean(Ring& q, int64_t now) { securforcequeue_cleanqueue(q, now); }
    static void check_response(Ring& q, char type, char command, int cs_id) {
        securforcequeue_checkresponsearrived(q, type, command, cs_id);
    }
    static int section_id_from_name(std::string_view name, std::span<const communication_section> sections) {
        return retrieve_securforcecommunicationsectionidfromname(name, sections);
    }
    static int partition_number_from_id(long id, std::span<const Partition> partitions) {
        return retrieve_securforcepartitionnumberfrompartitionid(id, partitions);
    }
    static std::string partition_payload(int number, const std::string& letter, int value) {
        std::array<uint8_t, 2> bytes{};
        buildsecurforcepartitionmanagementdatagrampayload(number, letter, value, 0, 1, bytes);
        return sfcodec::to_hex(bytes);
    }

    static void load_zones(const char* view, std::vector<Zone>& table, int& count, int& low, int& high,
                           std::span<const gwskel::Section> sections) {
        retrive_securforce_zones(view, table, count, low, high, sections);
    }
    static void load_partitions(const char* view, std::vector<Partition>& table, int& count, int& low, int& high,
                                std::span<const gwskel::Section> sections) {
        retrive_securforce_partitions(view, table, count, low, high, sections);
    }
    static void load_warnings(const char* view, std::vector<Warning>& table, int& count, int& low, int& high,
                              std::span<const gwskel::Section> sections) {
        retrive_securforce_centralwarnings(view, table, count, low, high, sections);
    }

    static int decode_zone(bool radio, bool memory, int length, const std::string& payload, int zone, int low,
                           int high, uint8_t& status, uint8_t& alarm) {
        if (!memory)
            return radio ? securforcezonestatusR_decode_payload(length, payload, zone, low, high, status)
                         : securforcezonestatusF_decode_payload(length, payload, zone, low, high, status);
        return radio ? securforcezoneRmemalarm_decode_payload(length, payload, zone, low, high, status, alarm)
                     : securforcezoneFmemalarm_decode_payload(length, payload, zone, low, high, status, alarm);
    }
    // A memory-alarm answer that does not decode ends the answer; a status
    // answer leaves the zone as it was.
    static bool zone_failure_ends(bool, bool memory) { return memory; }
    static void log_zone_failure(const char* head, bool radio, bool, const std::string& payload, int rc) {
        error("%s error decoding incoming zone%c alarm status payload '%s' - exit code %d", head, radio ? 'R' : 'F',
              payload.c_str(), rc);
    }
    static void log_zone_unchanged(const char* head, bool radio, bool memory, int zone, uint8_t status,
                                   uint8_t old) {
        const char letter = radio ? 'R' : 'F';
        if (memory)
            debug("%s zone%c %d status %d unchanged (%d), skip notification to fsmcore", head, letter, zone, status,
                  old);
        else
            debug("%s zone%c %d status %c %d unchanged (%d), skip notification to fsmcore", head, letter, zone, letter,
                  status, old);
    }
    static void log_zone_calculated(bool radio, bool memory, int zone) {
        const char letter = radio ? 'R' : 'F';
        if (memory)
            verbose_info("SFG: Zone mem alarm read new status byte calculated successfully for zone%c %d", letter,
                         zone);
        else
            verbose_info("SFG: Zone status read %c new status byte calculated successfully for zone%c %d", letter,
                         letter, zone);
    }
    static int decode_partition(int length, const std::string& payload, int partition, int low, int high,
                                uint8_t* status, int* status_id) {
        return securforcepartition_decode_payload(length, payload, partition, low, high, status, status_id);
    }
    static int decode_warning(int length, const std::string& payload, int warning, int low, int high,
                              uint8_t& state) {
        return securforcewarning_decode_payload(length, payload, warning, low, high, state);
    }

    // Bytes 9 (not ready) and 10 (zones excluded) of the warning answer flag
    // the partitions of the section that answered, at every answer.
    static constexpr size_t kWarningFlagsPayload = 22;
    static constexpr bool kWarningFlagsOnChange = false;
    static void warning_flags(std::string_view payload, const char* head, int number, uint8_t& status) {
        static constexpr paneldec::PartitionFlag kFlags[] = {
            {9, 0x10, "NOT READY", "READY"},
            {10, 0x80, "EXCLUDED", "NOT EXCLUDED"},
        };
        paneldec::take_partition_flags(payload, head, number, status, kFlags);
    }

    static std::string poll_payload(char command, int radio_low, int radio_high, int wired_low, int wired_high) {
        switch (command) {
            case 'D': return "00";
            case 'R':
            case 'r': return build_securforcezonerangepayload(radio_low, radio_high);
            case 'F':
            case 'f': return build_securforcezonerangepayload(wired_low, wired_high);
            default: return build_securforcepartitionpollpayload();
        }
    }
    static void log_poll(const char* head, const char* sending, char, const std::string&) {
        verbose_info("%s: %s", head, sending);
    }
};

using Gateway = panelgw::PanelGateway<SecurforceFamily>;

}  // namespace

const gwskel::Traits& securforce_gateway_traits() { return Gateway::traits(); }

void perform_SECURFORCEGateway(pid_t /*watchdog_process*/, int custom_process_id) {
    Gateway::perform(custom_process_id);
}

void parse_securforce_table(const std::string& tablename, std::vector<t_securforcegateway>& securforcegateways,
                            int& count, int custom_process_id) {
    Gateway::parse_table(tablename, securforcegateways, count, custom_process_id);
}

const char* get_securforceproperty_byname(const char* name, const gwskel::Section& gateway) {
    return gwskel::property_byname(gateway, name);
}

int securforcecommandstaticinit(t_securforcecommand& record, int index, uint8_t address, char type, char command,
                                std::string_view payload, std::string_view source, int section_id, bool sent,
                                int64_t timestamp) {
    return panelrecords::fill(record, index, address, type, command, payload, source, section_id, sent, timestamp);
}

int securforcecommandstaticfree(t_securforcecommand* record) {
    return panelrecords::release<t_securforcecommandqueue>(record);
}

int securforcequeue_enqueueelement(t_securforcecommandqueue& q, const t_securforcecommand& record) {
    return q.enqueue(record);
}

int securforcequeue_dequeueelement(t_securforcecommandqueue& q, t_securforcecommand* out, int64_t now) {
    return panelrecords::dequeue_copy(q, out, now);
}

int securforcequeue_cleanqueue(t_securforcecommandqueue& q, int64_t now) { return q.clean(now); }

int securforcequeue_checkresponsearrived(t_securforcecommandqueue& q, char type, char command, int cs_id) {
    return q.check_response(type, command, cs_id);
}

void securforcequeue_print(const t_securforcecommandqueue& q) { q.print(); }

int securforcelist_addelement(t_securforcerequestlist& list, const t_securforcecommand& record) {
    list.elements.push_back(record);
    return 0;
}

t_securforcecommand securforcelist_getelement(t_securforcerequestlist& list, char type, char command, int cs_id) {
    return panelgw::take_answered(list, type, command, cs_id, t_securforcecommandqueue::free_record());
}

int check_securforce_centralwarningaffectpartition(std::string_view payload, int section_id) {
    return Gateway::check_warning_flags(payload, section_id);
}

int securforce_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
void securforcesuitecheck() { gwskel::running().suitecheck(); }
void securforcesuiteterminate() { gwskel::running().suiteterminate(); }
void securforcesuitekill() { gwskel::running().suitekill(); }

long get_securforce_request_id() {
    return panelrecords::request_id();
}

void out_map_securforce() { Gateway::out_map(); }
